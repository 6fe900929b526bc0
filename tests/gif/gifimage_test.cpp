// The GIF picture: model and copy rules, the stream reader's tolerance rules and messages, and
// the frame bitmaps.
#include "gif/gifimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include "platform/core/error.h"
#include "platform/core/rtti.h"
#include "platform/exchange/clipboard_formats.h"
#include "platform/gfx/picture.h"
#include "tests/support/gif_bytes.h"

namespace {

// Colours are written as 0xRRGGBB, the order that Header and Image take for table entries. TColor
// values such as clRed and clWhite are compared with them only after going through the picture, as
// TripleToColor's test below shows.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF;
const std::vector<uint32_t> kFourColors{kBlack, kWhite, kRed, kBlue};

// A 4x2 picture of one frame using all four global colours.
Bytes SimpleGif() {
  // Global table of 4 entries and an image filling the whole 4 x 2 screen, each index 0..3 used
  // twice; later tests compare decoded indices against this row-major list {0, 1, 2, 3, 3, 2, 1,
  // 0}.
  return Cat({Header(4, 2, kFourColors), Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}), kTrailer});
}

// decodeFirst is passed through to ReadGIFStream; tests pass false when they must see frames that
// have not been decoded yet, for example to check that BitmapCache stays null or that a budget is
// checked while reading rather than while decoding.
void Read(TGIFImage& picture, const Bytes& bytes, bool decodeFirst = true) {
  TMemoryStream stream(bytes);
  // The whole byte count is given as the size to read, cast to 32 bits; the test past 2 GiB calls
  // ReadGIFStream directly with stream.Size() instead.
  ReadGIFStream(picture, static_cast<int32_t>(bytes.size()), stream, decodeFirst);
}

// The message of the exception `action` raises (of kind E), or "" when it raises none.
template <typename E>
std::string ErrorOf(const std::function<void()>& action) {
  // Only exceptions of kind E are caught; any other kind propagates out of the test body and fails
  // it, so a wrong exception class is not mistaken for "no error".
  try {
    action();
  } catch (const E& error) {
    return error.what();
  }
  // An empty string means the action returned normally; the tests compare against "" for the
  // success cases of their tables.
  return "";
}

// "Kind: message" of the toolkit exception `action` raises, or "" when it raises none.
std::string KindAndErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& error) {
    // ClassName gives the toolkit's runtime class name, so the kind part tells EReadError from
    // EInvalidGraphicOperation even though both are caught as Exception.
    return std::string(error.ClassName()) + ": " + error.what();
  }
  return "";
}

// ---------------------------------------------------------------------------------------------
// Model

TEST(GIFImageModel, NewPictureIsEmpty) {
  TGIFImage picture;
  // A fresh picture has no frames and no palette; CurrentFrameIndex -1 means no frame is current,
  // and LoopCount starts at 1, not 0.
  EXPECT_TRUE(picture.IsEmpty());
  EXPECT_EQ(picture.FrameCount(), 0);
  EXPECT_EQ(picture.CurrentFrameIndex, -1);
  EXPECT_EQ(picture.LogicalScreenWidth(), 0);
  EXPECT_EQ(picture.PictureWidth(), 0);
  EXPECT_EQ(picture.PicturePalette(), nullptr);
  EXPECT_EQ(picture.BackgroundColor, clNone);
  EXPECT_EQ(picture.LoopCount, 1);
  EXPECT_FALSE(picture.IsTransparent());
  // FrameAt checks its index and raises a list error whose message carries the bad index.
  EXPECT_EQ(ErrorOf<EListError>([&] { picture.FrameAt(0); }), "List index out of bounds (0)");

  TBitmap target;
  target.SetSize(2, 2);
  target.Canvas().Brush.Color = clRed;
  target.Canvas().FillRect({0, 0, 2, 2});
  // Drawing an empty picture leaves the canvas untouched: the red fill is still there afterwards.
  picture.DrawPicture(target.Canvas(), {0, 0, 2, 2});
  EXPECT_EQ(target.Canvas().GetPixel(1, 1), clRed);
}

TEST(GIFImageModel, SizeCannotBeSet) {
  TGIFImage picture;
  Read(picture, SimpleGif());
  // Both setters are taken as member-function pointers so that one loop checks that width and
  // height each refuse a new value with the same message.
  for (auto set : {&TGIFImage::SetPictureWidth, &TGIFImage::SetPictureHeight})
    EXPECT_EQ(ErrorOf<EInvalidGraphicOperation>([&] { (picture.*set)(7); }),
              "Cannot change the Size of a GIF image");
}

TEST(GIFImageModel, SizesScreenAndWritingDecodeNothing) {
  TGIFImage picture;
  // Read without decoding: the second frame, 3 x 1 at (1, 1), has no bitmap yet, so its size must
  // come from the image descriptor.
  Read(picture,
       Cat({Header(4, 2, kFourColors), Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}),
            Image(1, 1, 3, 1, {1, 2, 3}), kTrailer}),
       false);
  TGIFFrame& second = picture.FrameAt(1);
  EXPECT_EQ(second.FrameWidth(), 3);
  EXPECT_EQ(second.FrameHeight(), 1);
  // Recomputing the screen size from frames that have no bitmap still yields the 4 x 2 from the
  // header without decoding.
  picture.UpdateScreenSize();
  EXPECT_EQ(picture.LogicalScreenWidth(), 4);
  EXPECT_EQ(picture.LogicalScreenHeight(), 2);
  TMemoryStream out;
  // Writing the picture back to a stream is one of the operations that must leave the bitmaps
  // undecoded.
  WriteGIFStream(picture, out, false);
  TGIFImage copy;
  copy.CopyContentsFrom(&picture);
  EXPECT_EQ(copy.LogicalScreenWidth(), 4);
  // After sizing, writing and copying, no frame of the original or of the copy has a cached
  // bitmap, so none of those steps decoded anything.
  for (TGIFImage* p : {&picture, &copy})
    for (int i = 0; i < p->FrameCount(); ++i) EXPECT_EQ(p->FrameAt(i).BitmapCache(), nullptr) << i;
  // A bitmap that is there gives its own size.
  second.FrameBitmap();
  EXPECT_EQ(second.FrameWidth(), 3);
}

TEST(GIFImageModel, CopiesShareDataAndSurviveTheirSource) {
  // Control(0x01, 5, 1) sets the transparent flag with key index 1 and a delay of 5 hundredths;
  // the second image brings a 4-entry local table {red, blue, white, black}.
  const Bytes bytes = Cat(
      {Header(4, 2, kFourColors), Control(0x01, 5, 1), Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}),
       Image(1, 0, 2, 2, {2, 2, 2, 2}, 2, {kRed, kBlue, kWhite, kBlack}), kTrailer});
  TGIFImage twin;
  Read(twin, bytes);
  TGIFImage copy;
  {
    TGIFImage source;
    Read(source, bytes);
    // SameDataAs is about shared items, not equal bytes: two reads of the same bytes give separate
    // data.
    EXPECT_FALSE(source.SameDataAs(&twin));  // identical bytes, separate reads

    int changes = 0;
    copy.OnChange = [&](TObject*) { ++changes; };
    copy.CopyContentsFrom(&source);
    // Copying a whole picture raises OnChange exactly once, not once per frame.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(copy.SameDataAs(&source));
    EXPECT_TRUE(source.SameDataAs(&copy));
    ASSERT_EQ(copy.FrameCount(), 2);
    EXPECT_EQ(copy.CurrentFrameIndex, source.CurrentFrameIndex);
    EXPECT_EQ(copy.LogicalScreenWidth(), 4);
    // Frames of a copied picture share their item (descriptor, table and compressed data) with the
    // source's frames instead of duplicating it.
    EXPECT_TRUE(copy.FrameAt(1).SharesItemWith(source.FrameAt(1)));
    EXPECT_FALSE(copy.FrameAt(0).OwnColorTable);
    EXPECT_TRUE(copy.FrameAt(1).OwnColorTable);
    // Index 1 of the global table is white, so the key index from the control block becomes
    // clWhite; a delay of 5 hundredths becomes 50 ms.
    EXPECT_EQ(copy.FrameAt(0).KeyColor, clWhite);
    EXPECT_EQ(copy.FrameAt(0).DelayMs, 50);
  }
  // The source is gone; the shared items still decode.
  EXPECT_EQ(Indices(copy.FrameAt(1).FrameBitmap()), (std::vector<uint8_t>{2, 2, 2, 2}));
  // Index 2 of the local table {red, blue, white, black} is white, read back as opaque 0xFFFFFFFF.
  EXPECT_EQ(copy.FrameAt(1).FrameBitmap().PixelAt(0, 0), 0xFFFFFFFFu);

  // Copying a picture onto itself must not clear its frames first, or the two frames would be lost
  // before they were copied.
  copy.CopyContentsFrom(&copy);  // assigning to itself changes nothing
  EXPECT_EQ(copy.FrameCount(), 2);
}

TEST(GIFImageModel, FrameCopiesDecideOwnColorTable) {
  TGIFImage first, second;
  Read(first, Cat({Header(4, 2, kFourColors), Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}),
                   Image(0, 0, 4, 2, {1, 1, 1, 1, 1, 1, 1, 1}), kTrailer}));
  Read(second, SimpleGif());
  TGIFFrame& frame = first.FrameAt(1);
  // Within one picture a frame copy keeps the source frame's OwnColorTable (false here, since both
  // use the global table).
  frame.CopyContentsFrom(&first.FrameAt(0));
  EXPECT_FALSE(frame.OwnColorTable);  // same picture: the source's value
  // From a frame of another picture, OwnColorTable becomes true, so the frame keeps its colours
  // even though its new owner's global table differs.
  frame.CopyContentsFrom(&second.FrameAt(0));
  EXPECT_TRUE(frame.OwnColorTable);  // another picture's frame brings its table along
  EXPECT_TRUE(frame.SharesItemWith(second.FrameAt(0)));
}

TEST(GIFImageModel, PictureFromFrameTakesTheOwnersGlobalTable) {
  TGIFImage source;
  Read(source, SimpleGif());
  TGIFImage picture;
  // Building a picture from a single frame yields one current frame and takes the owning picture's
  // global table as its own header table.
  picture.CopyContentsFrom(&source.FrameAt(0));
  ASSERT_EQ(picture.FrameCount(), 1);
  EXPECT_EQ(picture.CurrentFrameIndex, 0);
  // One frame with no animation needs only the 87a version.
  EXPECT_EQ(picture.StreamVersion, TGIFStreamVersion::sv87a);
  EXPECT_EQ(picture.HeaderData().ColorTable, source.HeaderData().ColorTable);
  // The header table is equal by value but the new picture does not share data with the source
  // picture.
  EXPECT_FALSE(picture.SameDataAs(&source));
  EXPECT_EQ(Indices(picture.CurrentBitmap()), (std::vector<uint8_t>{0, 1, 2, 3, 3, 2, 1, 0}));

  // A picture assigned one of its own frames keeps that frame alive through the reset.
  source.CopyContentsFrom(&source.FrameAt(0));
  // Copying a picture from one of its own frames resets the picture first; the frame's data must
  // stay alive through that reset, and the 4-entry global table is kept.
  ASSERT_EQ(source.FrameCount(), 1);
  EXPECT_EQ(source.HeaderData().ColorTable.EntryCount, 4);
  EXPECT_EQ(Indices(source.CurrentBitmap()), (std::vector<uint8_t>{0, 1, 2, 3, 3, 2, 1, 0}));
}

TEST(GIFImageModel, AppendFrameSetsVersionAndIndex) {
  TGIFImage picture;
  TBitmap empty;
  int changes = 0;
  picture.OnChange = [&](TObject*) { ++changes; };
  // AppendFrame returns the new frame's index; each appended frame becomes current.
  EXPECT_EQ(picture.AppendFrame(&empty), 0);
  EXPECT_EQ(picture.StreamVersion, TGIFStreamVersion::sv87a);
  EXPECT_EQ(picture.AppendFrame(&empty), 1);
  // A second frame makes the picture 89a.
  EXPECT_EQ(picture.StreamVersion, TGIFStreamVersion::sv89a);
  EXPECT_EQ(picture.CurrentFrameIndex, 1);
  // Appending frames raises no OnChange, unlike reading and copying.
  EXPECT_EQ(changes, 0);
  // Frames appended from an empty bitmap carry neither data nor a bitmap, so the picture still
  // counts as empty and the frame is 0 pixels wide.
  EXPECT_TRUE(picture.IsEmpty());  // frames without data or bitmap
  EXPECT_EQ(picture.FrameAt(0).FrameWidth(), 0);
}

TEST(GIFImageModel, TransparencyNeedsFlagAndKeyColor) {
  TGIFImage keyed, plain;
  // Transparent flag set with key index 2 (red); the plain picture has no control block at all.
  Read(keyed, Cat({Header(4, 2, kFourColors), Control(0x01, 0, 2),
                   Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}), kTrailer}));
  Read(plain, SimpleGif());
  EXPECT_TRUE(keyed.IsTransparent());
  EXPECT_FALSE(plain.IsTransparent());
  // Clearing the flag alone is enough to make the picture opaque, even though the frame still has
  // a key colour.
  keyed.SetTransparentFlag(false);
  EXPECT_FALSE(keyed.IsTransparent());
}

TEST(GIFImageModel, ColorRoutines) {
  TRGBTable table;
  table.EntryCount = 4;
  table.Entries[0] = {1, 2, 3};
  table.Entries[1] = {255, 0, 0};
  table.Entries[2] = {255, 0, 0};
  // clNone never matches a table entry, so it returns -1 rather than the index of some entry.
  EXPECT_EQ(IndexOfColor(table, clNone), -1);
  // Entries 1 and 2 are both red; the lower index is returned.
  EXPECT_EQ(IndexOfColor(table, clRed), 1);
  EXPECT_EQ(IndexOfColor(table, clBlue), -1);
  // Entry {1, 2, 3} becomes 0x030201: the first byte lands in the lowest byte of the TColor.
  EXPECT_EQ(TripleToColor(table.Entries[0]), 0x030201u);
  // Powers of two from 2 to 256 give their bit counts 1 to 8.
  for (int bits = 1; bits <= 8; ++bits) EXPECT_EQ(BitsForColorCount(1 << bits), bits);
  // Zero, one, non-powers of two and counts above 256 are all refused with the same message.
  for (int count : {0, 1, 3, 12, 512})
    EXPECT_EQ(ErrorOf<EInvalidGraphicOperation>([&] { BitsForColorCount(count); }),
              "Wrong number of colors; must be a power of 2");
}

TEST(GIFImageModel, FrameCommentsTravelWithFrameCopies) {
  TGIFImage picture;
  // Two comment sub-blocks before the image belong to that frame and read back as two lines.
  Read(picture, Cat({Header(4, 2, kFourColors), Comment({"one", "two"}),
                     Image(0, 0, 4, 2, {0, 0, 0, 0, 0, 0, 0, 0}), kTrailer}));
  TGIFFrame& frame = picture.FrameAt(0);
  EXPECT_EQ(frame.FrameComment(), (TStringList{"one", "two"}));
  TGIFFrame copy(nullptr);
  copy.CopyContentsFrom(&frame);
  EXPECT_EQ(copy.FrameComment(), (TStringList{"one", "two"}));
  // Setting the copy's comment leaves the original frame's lines as they were, so the copy does
  // not write into the source's comment.
  copy.SetFrameComment({"three"});
  EXPECT_EQ(frame.FrameComment(), (TStringList{"one", "two"}));
  EXPECT_EQ(copy.ExtensionList.size(), 1u);  // the control extension is not copied

  TGIFFrame blank(nullptr);
  // CommentOf(false) gives null on a frame that has no comment yet; the false argument does not
  // make one.
  EXPECT_EQ(blank.CommentOf(false), nullptr);
  EXPECT_TRUE(blank.FrameComment().empty());
  EXPECT_EQ(blank.ExtensionList.size(), 1u);
}

TEST(GIFImageModel, LoopBlockRecognition) {
  struct Case {
    std::string id;
    uint8_t size;
    std::string firstBlock;
    bool loop;
  };
  // Each case puts an application block's identifier length byte and 11 text bytes into FixedPart
  // and one sub-block; a loop block needs an accepted identifier and a first sub-block of at least
  // 3 bytes starting with 1.
  const Case cases[] = {
      {"NETSCAPE2.0", 11, std::string("\x01\x05\x00", 3), true},
      {"ANIMEXTS1.0", 11, std::string("\x01\x00\x00", 3), true},
      {"NETSCAPE2.0", 11, std::string("\x02\x00\x04", 3), false},  // buffering block
      {"NETSCAPE2.0", 11, std::string("\x01\x05", 2), false},      // too short
      {"XMP DataXMP", 11, std::string("\x01\x05\x00", 3), false},
      {"NETSCAPE3.0", 8, std::string("\x01\x05\x00", 3), true},  // compares 8 bytes only
      {"anything!!!", 0, std::string("\x01\x05\x00", 3), true},
      {"NETSCAPE2.0", 12, std::string("\x01\x05\x00", 3), false},
  };
  for (const Case& c : cases) {
    TExtension extension(TExtensionKind::ekApplication);
    // The first byte of FixedPart is the declared identifier size, followed by the identifier
    // text.
    extension.FixedPart = Cat({Bytes{c.size}, Text(c.id)});
    extension.SubBlocks = TStringList{c.firstBlock};
    // The identifier and size byte are printed on failure, since several cases share an
    // identifier.
    EXPECT_EQ(extension.IsLoopBlock(), c.loop) << c.id << " " << int{c.size};
  }
}

// Strings of equal length share one record; every string reads back as it was added, whatever the
// order of lengths, through indexing, iteration, appending (also to itself) and copies.
TEST(GIFImageModel, StringListKeepsEveryString) {
  const std::vector<std::string> lines{
      "", "", "a", "b", "c", "long line", "dd", "ee", "", "f", std::string(300, 'z'), "g"};
  TStringList list;
  for (const std::string& line : lines) list.push_back(line);
  auto expectLines = [](const TStringList& got, const std::vector<std::string>& want) {
    // Each list is checked three ways: indexing, iteration through begin and end, and Text, which
    // joins the strings with no separator.
    ASSERT_EQ(got.size(), want.size());
    std::string text;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i], want[i]) << i;
      text += want[i];
    }
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), want);
    EXPECT_EQ(got.Text(), text);
  };
  expectLines(list, lines);
  EXPECT_EQ(list.front(), "");
  EXPECT_EQ(list.back(), "g");

  std::vector<std::string> twice = lines;
  twice.insert(twice.end(), lines.begin(), lines.end());
  TStringList doubled = list;
  // Appending a list to itself must read the source before growing it; the seam joins a length-1
  // run with a length-0 run.
  doubled.append(doubled);  // "g" then "" : the runs at the seam differ
  expectLines(doubled, twice);

  TStringList ones{"x", "y"};
  // "y" and "z" are both of length 1, so the appended list's first run continues the last run of
  // this list.
  ones.append(TStringList{"z", "", "w"});  // the first run of the appended list joins the last
  expectLines(ones, {"x", "y", "z", "", "w"});
  EXPECT_EQ(ones, (TStringList{"x", "y", "z", "", "w"}));
  // Equality compares strings one by one, not the joined text: "xy" against "x" and "y" differs
  // even though Text is the same.
  EXPECT_NE(ones, (TStringList{"xy", "z", "", "w"}));  // same text, other strings

  // After clear the list is reusable from scratch.
  ones.clear();
  EXPECT_TRUE(ones.empty());
  ones.push_back("again");
  expectLines(ones, {"again"});
}

// ---------------------------------------------------------------------------------------------
// Reader

// Streams that give a picture without frames, or fail before any frame.
TEST(GIFReader, HeadersAndBlockStarts) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;  // "kind: message", "" for success
    TGIFStreamVersion version;
  };
  // Each case gives bytes, the expected "Kind: message" and, on success, the version read;
  // signatures are compared without regard to case, and only 87a and 89a are known.
  const Case cases[] = {
      {"signature in mixed case", Cat({Header(1, 1, kFourColors, 0, "gif89A"), kTrailer}), "",
       TGIFStreamVersion::sv89a},
      {"87a", Cat({Header(1, 1, kFourColors, 0, "GIF87a"), kTrailer}), "",
       TGIFStreamVersion::sv87a},
      {"version 90a",
       Cat({Header(1, 1, kFourColors, 0, "GIF90a"), kTrailer}),
       "EInvalidGraphicOperation: Unknown GIF version",
       {}},
      {"not a GIF",
       Cat({Header(1, 1, kFourColors, 0, "PNG89a"), kTrailer}),
       "EInvalidGraphicOperation: Unknown GIF version",
       {}},
      {"short header", Text("GIF8"), "EInvalidGraphicOperation: Unknown GIF version", {}},
      {"ends after the global table", Header(1, 1, kFourColors), "", TGIFStreamVersion::sv89a},
      {"ends inside the screen descriptor", Text("GIF89a\x01"), "", TGIFStreamVersion::sv89a},
      {"first block 0x00", Cat({Header(1, 1, kFourColors), {0x00, 0x41}}), "",
       TGIFStreamVersion::sv89a},
      {"first block 0x3B", Cat({Header(1, 1, kFourColors), {0x3B, 0x41}}), "",
       TGIFStreamVersion::sv89a},
      {"stray first block", Cat({Header(1, 1, kFourColors), {0x41, 0x3B}}),
       "EReadError: Stream read error", TGIFStreamVersion::sv89a},
      {"stray byte after an extension",
       Cat({Header(1, 1, kFourColors), Control(0, 0, 0), {0x41, 0x3B}}),
       "EReadError: Stream read error", TGIFStreamVersion::sv89a},
      {"unknown extension label", Cat({Header(1, 1, kFourColors), {0x21, 0x3F, 0x00, 0x3B}}),
       "EInvalidGraphicOperation: Unrecognized extension block: 3F", TGIFStreamVersion::sv89a},
      {"label cut off by the end", Cat({Header(1, 1, kFourColors), {0x00}, {0x21}}), "",
       TGIFStreamVersion::sv89a},
      {"introducer as the last byte after an extension",
       Cat({Header(1, 1, kFourColors), Control(0, 0, 0), {0x21}}),
       "EInvalidGraphicOperation: Unrecognized extension block: 00", TGIFStreamVersion::sv89a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFImage picture;
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
    // The picture is a fresh one for each case, so FrameCount and CurrentFrameIndex show what a
    // failed read leaves behind: no frames and no current index.
    const std::string error = KindAndErrorOf([&] { Read(picture, c.bytes); });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(picture.FrameCount(), 0);
    EXPECT_EQ(picture.CurrentFrameIndex, -1);
    // A successful read notifies once and marks the palette dirty; a failed read does neither.
    EXPECT_EQ(changes, c.error.empty() ? 1 : 0);
    EXPECT_EQ(picture.PaletteDirty(), c.error.empty());
    if (c.error.empty()) {
      EXPECT_EQ(picture.StreamVersion, c.version);
    }
  }
}

TEST(GIFReader, AFileThatCannotBeOpenedGivesTheSystemsReason) {
  TGIFImage picture;
  const std::string missing = "/nonexistent-folder/missing.gif";
  // The message quotes the path and then the operating system's reason for the failure.
  EXPECT_EQ(ErrorOf<EStreamError>([&] { picture.ReadFromFile(missing); }),
            "Cannot open file \"" + missing + "\": No such file or directory");
  // The folder that holds the banner file exists but is a directory, which gives a different
  // system reason than a missing path.
  const std::string folder = std::filesystem::path(BONUS_BANNER_GIF).parent_path().string();
  EXPECT_EQ(ErrorOf<EStreamError>([&] { picture.ReadFromFile(folder); }),
            "Cannot open file \"" + folder + "\": Is a directory");
}

TEST(GIFReader, EmptyDataGivesEmptyPictureAndNotifies) {
  TGIFImage picture;
  Read(picture, SimpleGif());
  int changes = 0;
  picture.OnChange = [&](TObject*) { ++changes; };
  // Reading no bytes at all still clears the previous frames and notifies once.
  Read(picture, {});
  EXPECT_EQ(picture.FrameCount(), 0);
  EXPECT_EQ(picture.CurrentFrameIndex, -1);
  EXPECT_EQ(changes, 1);
}

TEST(GIFReader, ScreenDescriptorAndGlobalTable) {
  TGIFImage picture;
  // Width 300 needs both bytes of the 16-bit field; background index 2 picks red from the global
  // table.
  Read(picture, Cat({Header(300, 2, kFourColors, 2), Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}),
                     kTrailer}));
  EXPECT_EQ(picture.LogicalScreenWidth(), 300);
  EXPECT_EQ(picture.LogicalScreenHeight(), 2);
  EXPECT_EQ(picture.BackgroundColor, clRed);
  EXPECT_EQ(picture.HeaderData().ColorBits(), 2);
  // The colour resolution reads as 8 for this header, independent of the 2-bit table size.
  EXPECT_EQ(picture.HeaderData().ColorResolution, 8);
  EXPECT_EQ(picture.CurrentFrameIndex, 0);

  // A background index outside the table, and a table cut short by the end of the data.
  Read(picture, Cat({Header(1, 1, kFourColors, 4), kTrailer}));
  EXPECT_EQ(picture.BackgroundColor, clNone);
  // The 4 entries take 12 table bytes; dropping the last 7 keeps entry 0 whole and only the red
  // and green bytes of entry 1 (white). Background index 1 then reads as (255, 255, 0), while the
  // table still counts 4 entries and the missing ones stay zero.
  Bytes cut = Header(1, 1, kFourColors, 1);
  cut.resize(cut.size() - 7);  // entry 1 loses its blue byte, entries 2 and 3 are missing
  Read(picture, cut);
  EXPECT_EQ(picture.HeaderData().ColorTable.EntryCount, 4);
  EXPECT_EQ(picture.BackgroundColor, RGBColor(255, 255, 0));
  EXPECT_EQ(picture.HeaderData().ColorTable.Entries[3], TRGBEntry{});
}

TEST(GIFReader, StrayDataAfterAnImageEndsThePictureQuietly) {
  const Bytes image = Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0});
  // After an image, zero bytes are passed over; a non-zero stray byte stops the read without an
  // error. Only the tail of two zeros leads on to the second image, so it alone gives 2 frames.
  for (const Bytes& tail : {Bytes{0x41}, Bytes{0, 0, 0, 0x41}, Bytes{0, 0}}) {
    TGIFImage picture;
    Read(picture, Cat({Header(4, 2, kFourColors), image, tail, image, kTrailer}));
    EXPECT_EQ(picture.FrameCount(), tail.back() == 0 ? 2 : 1);
  }
}

// A memory stream viewing bytes with a keeper lends them to the frames: their compressed data
// is viewed where it stands and keeps the bytes alive. Without a keeper, or from a stream that
// owns its bytes, the frames copy their data.
TEST(GIFReader, FramesViewTheirDataWhereTheBytesHaveAKeeper) {
  const Bytes gif = Cat({Header(4, 2, kFourColors), Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}),
                         Image(1, 0, 2, 1, {2, 2}), kTrailer});
  // The compressed data kept by a frame starts with the code size byte, followed by the sub-blocks
  // of the image data.
  const Bytes firstData = Store(2, LiteralCodes({0, 1, 2, 3, 3, 2, 1, 0}, 2));
  enum class Source { kKeptView, kBareView, kOwned };
  for (const Source source : {Source::kKeptView, Source::kBareView, Source::kOwned}) {
    auto bytes = std::make_shared<Bytes>(gif);
    const std::weak_ptr<Bytes> watch = bytes;
    TGIFImage picture;
    {
      // The owned stream copies the bytes; the two views point at the shared vector, and only
      // kKeptView passes the shared pointer as keeper.
      std::unique_ptr<TMemoryStream> stream =
          source == Source::kOwned ? std::make_unique<TMemoryStream>(*bytes)
                                   : std::make_unique<TMemoryStream>(TByteView(
                                         *bytes, source == Source::kKeptView ? bytes : nullptr));
      // The stream is destroyed at the end of this block, so anything the frames still reference
      // afterwards must be kept alive by the frames themselves.
      ReadGIFStream(picture, stream->Size(), *stream, false);
    }
    const bool viewed = source == Source::kKeptView;
    ASSERT_EQ(picture.FrameCount(), 2);
    const TMemoryStream& data = *picture.FrameAt(0).SharedItem().CompressedData;
    EXPECT_EQ(data.IsView(), viewed);
    EXPECT_EQ(Bytes(data.Bytes().begin(), data.Bytes().end()), firstData);
    const uint8_t* at = data.Bytes().data();
    // A viewing frame's data lies inside the source vector; a copying frame's data lies elsewhere.
    EXPECT_EQ(at >= bytes->data() && at < bytes->data() + bytes->size(), viewed);
    bytes.reset();  // the frames alone keep a view's bytes
    // Only the kept view keeps the vector alive once the test's own pointer is released; with a
    // bare view or an owned stream the weak pointer expires at once.
    EXPECT_EQ(watch.expired(), !viewed);
    EXPECT_EQ(Indices(picture.FrameAt(1).FrameBitmap()), (Bytes{2, 2}));
  }
}

#if !defined(_WIN32)
// Positions past 2^31 bytes: a picture whose second image lies beyond 2 GiB of zero bytes (which
// the reader passes over after an image) reads and decodes. The bytes are an untouched anonymous
// mapping, so the zeros cost address space, not memory.
TEST(GIFReader, ImagePastTwoGibibytes) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "ThreadSanitizer would record each of the 2^31 reads in its shadow memory";
#endif
#endif
  const Bytes head = Cat({Header(4, 2, kFourColors), Image(0, 0, 2, 1, {1, 1})});
  const Bytes tail = Cat({Image(0, 1, 4, 1, {3, 2, 1, 0}), kTrailer});
  // The second image starts at 2^31 + 17, beyond any position a signed 32-bit offset can reach.
  const size_t tailAt = (size_t{1} << 31) + 17;
  const size_t size = tailAt + tail.size();
  // MAP_NORESERVE with an anonymous private mapping gives over 2 GiB of zero bytes without
  // reserving memory for them; only the pages written by memcpy are touched.
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  // Read through huge pages where the system has them: a few thousand faults instead of 2^19.
  madvise(memory, size, MADV_HUGEPAGE);
  // The mapping is released by a deleter that remembers its length, so the test unmaps it on every
  // exit path, including failed assertions.
  const std::unique_ptr<void, std::function<void(void*)>> unmap(
      memory, [size](void* p) { munmap(p, size); });
  auto* bytes = static_cast<uint8_t*>(memory);
  std::memcpy(bytes, head.data(), head.size());
  std::memcpy(bytes + tailAt, tail.data(), tail.size());
  TGIFImage picture;
  // The keeper is any shared object; a plain int is enough to make the reader view the compressed
  // data in place rather than copy it.
  TMemoryStream stream(TByteView({bytes, size}, std::make_shared<int>(0)));
  ReadGIFStream(picture, stream.Size(), stream, false);
  ASSERT_EQ(picture.FrameCount(), 2);
  // The second frame's data is viewed inside the mapping, past the point where the tail was
  // placed.
  EXPECT_GT(picture.FrameAt(1).SharedItem().CompressedData->Bytes().data(), bytes + tailAt);
  EXPECT_EQ(Indices(picture.FrameAt(1).FrameBitmap()), (Bytes{3, 2, 1, 0}));
  // The reader consumed every byte, so the zero run was passed over in full.
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(size));
}
#endif

TEST(GIFReader, ControlExtensionsDecideKeyDelayAndDisposal) {
  struct Case {
    const char* name;
    Bytes extensions;
    std::vector<uint32_t> table;
    TColor key;
    uint16_t delay;
    TDisposalMethod disposal;
    // trueDelay is non-zero only where the delay no longer fits the 16-bit DelayMs.
    uint32_t trueDelay = 0;  // when DelayMs does not hold it
  };
  using enum TDisposalMethod;
  const std::vector<uint32_t> sixteen(16, kBlue);
  // In the flags byte bit 0 is the transparent flag and bits 2-4 the disposal method: 0x09 gives
  // disposal 2 with key index 1 (white). With two control blocks the key of the last one (index 2,
  // red) wins together with the longer delay (10 hundredths, 100 ms), and 0x0D gives disposal 3. A
  // delay of 6554 hundredths is 65540 ms, which keeps 65540 - 65536 = 4 in DelayMs; the longest of
  // 65535 hundredths is 655350 ms, stored as 655350 - 9 * 65536 = 65526.
  const Case cases[] = {
      {"transparent index 1, disposal 2", Control(0x09, 7, 1), kFourColors, clWhite, 70,
       dmRestoreBackground},
      {"two control blocks: last key, longest delay",
       Cat({Control(0x01, 10, 1), Control(0x0D, 5, 2)}), kFourColors, clRed, 100,
       dmRestorePrevious},
      {"cleared flag removes the key", Cat({Control(0x01, 0, 1), Control(0x00, 0, 1)}), kFourColors,
       clNone, 0, dmUnspecified},
      {"index outside the table", Control(0x01, 0, 20), sixteen, clNone, 0, dmUnspecified},
      {"plain text drops the control data",
       Cat({Control(0x05, 9, 1),
            {0x21, 0x01, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'h', 'i', 0}}),
       kFourColors, clNone, 0, dmUnspecified},
      {"delay kept in 16 bits, the true delay beside it", Control(0x00, 6554, 0), kFourColors,
       clNone, 4, dmUnspecified, 65540},
      {"longest true delay", Cat({Control(0x00, 65535, 0), Control(0x00, 5, 0)}), kFourColors,
       clNone, 65526, dmUnspecified, 655350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFImage picture;
    // The image uses indices 0 and 1 only, which exist in both the 4-entry and the 16-entry
    // tables.
    Read(picture, Cat({Header(4, 2, c.table), c.extensions,
                       Image(0, 0, 4, 2, {0, 1, 1, 1, 1, 1, 1, 0}), kTrailer}));
    ASSERT_EQ(picture.FrameCount(), 1);
    const TGIFFrame& frame = picture.FrameAt(0);
    EXPECT_EQ(frame.KeyColor, c.key);
    EXPECT_EQ(frame.DelayMs, c.delay);
    // TrueDelayMs gives the full delay even where DelayMs wrapped.
    EXPECT_EQ(frame.TrueDelayMs(), c.trueDelay != 0 ? c.trueDelay : c.delay);
    EXPECT_EQ(frame.DisposalMethod, c.disposal);
  }
}

TEST(GIFReader, LoopBlocks) {
  struct Case {
    Bytes block;
    bool enabled;
    uint16_t count;
    uint16_t stored = 0;  // when LoopCount does not hold it
  };
  // A count of 0 is kept as is; 65535 reads as a LoopCount of 30000 while StoredLoopCount keeps
  // 65535; of two loop blocks the later one sets the count; an unrecognised identifier leaves
  // looping off and the count at its default 1.
  const Case cases[] = {
      {LoopBlock(0), true, 0},
      {LoopBlock(65535), true, 30000, 65535},
      {Cat({LoopBlock(3), LoopBlock(7, "ANIMEXTS1.0")}), true, 7},
      {LoopBlock(3, "XMP DataXMP"), false, 1},
  };
  for (const Case& c : cases) {
    TGIFImage picture;
    Read(picture, Cat({Header(4, 2, kFourColors), c.block,
                       Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}), kTrailer}));
    EXPECT_EQ(picture.LoopEnabled, c.enabled);
    EXPECT_EQ(picture.LoopCount, c.count);
    EXPECT_EQ(picture.StoredLoopCount, c.stored != 0 ? c.stored : c.count);
    // Application blocks are consumed by the reader and do not end up in the frame's extension
    // list.
    EXPECT_TRUE(picture.FrameAt(0).ExtensionList.empty());  // application blocks are not kept
  }
}

TEST(GIFReader, CommentsBeforeImagesStayWithTheFrameTrailingOnesBelongToThePicture) {
  TGIFImage picture;
  // The first comment comes before the image and belongs to it; the comments after the image have
  // no image following, so they go to the picture header.
  Read(picture, Cat({Header(4, 2, kFourColors), Comment({"frame"}),
                     Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}), Comment({"a", "b"}),
                     Control(0, 0, 0), Comment({std::string(255, 'x'), "tail"}), kTrailer}));
  EXPECT_EQ(picture.FrameAt(0).FrameComment(), (TStringList{"frame"}));
  // Comment blocks added to the header are separated by a line of two CR LF pairs; the control
  // block between them belongs to no frame here.
  EXPECT_EQ(picture.HeaderData().CommentLines,
            (TStringList{"a", "b", "\r\n\r\n", std::string(255, 'x'), "tail"}));
}

TEST(GIFReader, CommentMovedBeforeAStrayByteStaysAfterTheFailure) {
  TGIFImage picture;
  // Damaged data is refused here, so the stray byte after the comment is an error instead of a
  // quiet end.
  picture.AcceptDamagedData = false;
  const Bytes bytes = Cat({Header(4, 2, kFourColors),
                           Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}),
                           Comment({"kept"}),
                           {0x41},
                           kTrailer});
  EXPECT_EQ(ErrorOf<EReadError>([&] { Read(picture, bytes); }), "Stream read error");
  EXPECT_EQ(picture.FrameCount(), 1);
  // On the failure the frame read so far is kept, but no frame becomes current; the comment read
  // just before the failure stays in the header.
  EXPECT_EQ(picture.CurrentFrameIndex, -1);
  EXPECT_EQ(picture.HeaderData().CommentLines, (TStringList{"kept"}));
}

// A stream cut inside a later frame's descriptor, colour table or code size byte, or holding a
// block the reader does not know after complete frames, keeps those frames, as a stream cut
// inside image data keeps its frames; the picture says it ended early. Graphic control blocks of
// sizes other than 4 are read by their size. With damaged data refused, the errors stand.
TEST(GIFReader, CutOrOddlyBuiltStreamsKeepEveryCompleteFrame) {
  const Bytes header = Header(4, 2, kFourColors);
  const Bytes first = Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0});
  const Bytes second =
      Image(1, 0, 2, 2, {3, 3, 3, 3}, 2, {kRed, kBlue, kWhite, kBlack});  // local table
  // Keeping 5, 13 or 22 bytes cuts inside the descriptor, inside the table, or just before the
  // code size byte.
  const auto cutSecond = [&](size_t keep) { return Bytes(second.begin(), second.begin() + keep); };
  struct Case {
    const char* name;
    Bytes bytes;
    int frames;
    bool endedEarly;
    bool lastDamaged;
    std::string strictError;  // with AcceptDamagedData false
  };
  // Cuts before the second frame's data leave 1 frame and set EndedEarly; a cut inside its image
  // data keeps both frames and marks the second damaged. Control blocks of size 2 and 16 start
  // with flags 3 << 2 (disposal 3) and delay byte 7, so frame 0 gets a 70 ms delay either way; the
  // extra 12 bytes and the following sub-block of the larger one are skipped.
  const Case cases[] = {
      {"cut inside the second descriptor", Cat({header, first, cutSecond(5)}), 1, true, false,
       "Stream read error"},
      {"cut inside the second local table", Cat({header, first, cutSecond(13)}), 1, true, false,
       "Stream read error"},
      {"cut before the second code size", Cat({header, first, cutSecond(22)}), 1, true, false,
       "Stream read error"},
      {"cut inside the second image data", Cat({header, first, cutSecond(second.size() - 3)}), 2,
       false, true, "Stream read error"},
      {"unknown extension after a frame",
       Cat({header, first, {0x21, 0x3F, 0x00}, second, kTrailer}), 1, true, false,
       "Unrecognized extension block: 3F"},
      {"stray byte after an extension after a frame",
       Cat({header, first, Control(0, 0, 0), {0x41}, second, kTrailer}), 1, true, false,
       "Stream read error"},
      {"control block of size 2",
       Cat({header, {0x21, 0xF9, 2, 3 << 2, 7, 0}, first, Control(0, 0, 0), second, kTrailer}), 2,
       false, false, ""},
      {"control block of size 16",
       Cat({header,
            {0x21, 0xF9, 16, 3 << 2, 7, 0, 0},
            Bytes(12, 0x55),
            {2, 9, 9, 0},
            first,
            second,
            kTrailer}),
       2, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFImage picture;
    Read(picture, c.bytes);
    EXPECT_EQ(picture.FrameCount(), c.frames);
    // Where damaged data is accepted the first frame is always current, whatever was cut later.
    EXPECT_EQ(picture.CurrentFrameIndex, 0);
    EXPECT_EQ(picture.EndedEarly, c.endedEarly);
    EXPECT_EQ(picture.FrameAt(picture.FrameCount() - 1).DataDamaged, c.lastDamaged);
    EXPECT_EQ(Indices(picture.FrameAt(0).FrameBitmap()), (Bytes{0, 1, 2, 3, 3, 2, 1, 0}));
    // Only the two control block cases carry a disposal and delay on frame 0, and only they are
    // written out and read back.
    if (std::string(c.name).starts_with("control block")) {
      EXPECT_EQ(picture.FrameAt(0).DisposalMethod, TDisposalMethod::dmRestorePrevious);
      EXPECT_EQ(picture.FrameAt(0).DelayMs, 70);
      EXPECT_EQ(picture.FrameAt(1).OwnColorTable, true);
      // Written back as a block of the usual size, so that the stream reads again whole.
      TMemoryStream out;
      WriteGIFStream(picture, out, false);
      TGIFImage again;
      Read(again, out.Storage());
      EXPECT_EQ(again.FrameCount(), c.frames);
      EXPECT_EQ(again.FrameAt(0).DelayMs, 70);
    }
    // Every case except the two control block sizes fails under strict reading, with the message
    // given in the table.
    TGIFImage strict;
    strict.AcceptDamagedData = false;
    EXPECT_EQ(ErrorOf<Exception>([&] { Read(strict, c.bytes); }), c.strictError);
  }
}

TEST(GIFReader, ImageDataEdges) {
  const Bytes header = Header(4, 2, kFourColors);
  // Descriptor of a 4 x 2 image at (0, 0) with a flags byte of zero, so no local table follows.
  const Bytes descriptor{0x2C, 0, 0, 0, 0, 4, 0, 2, 0, 0x00};
  const Bytes codes = LiteralCodes({0, 1, 2, 3, 3, 2, 1, 0}, 2);  // 5 bytes
  struct Case {
    const char* name;
    Bytes bytes;
    // The stored data is the code size byte 2 followed by the sub-blocks, as kept in
    // CompressedData.
    Bytes store;  // expected CompressedData
    bool damaged;
  };
  // The last length byte 9 promises more bytes than remain, which marks damage; ending exactly
  // after a whole sub-block without a terminator does not. A zero byte closes the data, and the
  // zeros and 0x41 after it end the picture quietly.
  const Case cases[] = {
      {"complete", Cat({header, descriptor, {2}, SubBlocks(codes, 2), kTrailer}),
       Cat({{2}, SubBlocks(codes, 2)}), false},
      {"last sub-block runs past the end",
       Cat({header, descriptor, {2}, SubBlocks(codes, 2, false), {9, 1, 2}}),
       Cat({{2}, SubBlocks(codes, 2, false)}), true},
      {"ends after a whole sub-block", Cat({header, descriptor, {2}, SubBlocks(codes, 2, false)}),
       Cat({{2}, SubBlocks(codes, 2, false)}), false},
      {"no length byte after the code size", Cat({header, descriptor, {2}}), Bytes{2}, true},
      {"cut by a zero byte, then stray data",
       Cat({header,
            descriptor,
            {2},
            {2, codes[0], codes[1]},
            {0, 0, 0, 0x41},
            {3, codes[2], codes[3], codes[4], 0},
            kTrailer}),
       Bytes{2, 2, codes[0], codes[1], 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFImage picture;
    Read(picture, c.bytes, false);
    ASSERT_EQ(picture.FrameCount(), 1);
    const TGIFFrame& frame = picture.FrameAt(0);
    // CompressedData holds exactly the bytes of this image's data and no more, even where the
    // stream went on afterwards.
    EXPECT_EQ(frame.SharedItem().CompressedData->Storage(), c.store);
    // The stored data is left at position 0, ready to be decoded from the start.
    EXPECT_EQ(frame.SharedItem().CompressedData->Position(), 0);
    EXPECT_EQ(frame.DataDamaged, c.damaged);

    // The same bytes read strictly fail exactly where the lenient read marked the frame damaged.
    picture.AcceptDamagedData = false;
    const std::string error = ErrorOf<EReadError>([&] { Read(picture, c.bytes, false); });
    EXPECT_EQ(error, c.damaged ? "Stream read error" : "");
  }
}

TEST(GIFReader, TruncatedImageHeadersFailWithTheStreamError) {
  const Bytes header = Header(4, 2, kFourColors);
  // The same layout as the second frame above; here the cut image is the first one.
  const Bytes image = Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}, 2, {kRed, kBlue, kWhite, kBlack});
  // Cut inside the descriptor, inside the local table, before the code size byte.
  for (size_t keep : {5u, 13u, 22u}) {
    TGIFImage picture;
    const Bytes bytes = Cat({header, image, kTrailer});
    // Cut inside the first image's header, the damage is not tolerated even though damaged data is
    // accepted by default, and no frame is kept.
    const Bytes cut(bytes.begin(), bytes.begin() + header.size() + keep);
    EXPECT_EQ(ErrorOf<EReadError>([&] { Read(picture, cut); }), "Stream read error") << keep;
    EXPECT_EQ(picture.FrameCount(), 0);
  }
}

TEST(GIFReader, FrameGeometryAndTables) {
  TGIFImage picture;
  // A zero width and height in the descriptor makes the frame take the screen size 5 x 3; the
  // second image has a local table and is interlaced.
  Read(picture, Cat({Header(5, 3, kFourColors), Image(1, 2, 0, 0, {}),
                     Image(0, 0, 2, 1, {1, 0}, 2, {kRed, kBlue, kWhite, kBlack}, true), kTrailer}));
  ASSERT_EQ(picture.FrameCount(), 2);
  const TGIFFrame& screenSized = picture.FrameAt(0);
  // The item's pixel size is 5 x 3 and the origin stays (1, 2) from the descriptor.
  EXPECT_EQ(screenSized.SharedItem().PixelSize, (TPoint{5, 3}));
  EXPECT_EQ(screenSized.FrameOrigin, (TPoint{1, 2}));
  EXPECT_FALSE(screenSized.OwnColorTable);
  // Without a local table the item holds a copy of the global table and its bit count.
  EXPECT_EQ(screenSized.SharedItem().ColorTable, picture.HeaderData().ColorTable);
  EXPECT_EQ(screenSized.SharedItem().ColorBits(), 2);
  const TGIFFrame& local = picture.FrameAt(1);
  EXPECT_TRUE(local.OwnColorTable);
  EXPECT_TRUE(local.IsInterlaced);
  // The descriptor flags keep the raw byte: 0xC1 has bits for a local table, for interlacing and a
  // table size field of 1, that is 4 entries.
  EXPECT_EQ(local.SharedItem().DescriptorFlags, 0xC1);
  EXPECT_EQ(TripleToColor(local.SharedItem().ColorTable.Entries[0]), clRed);
}

TEST(GIFReader, FailedFirstDecodeRemovesFrameZero) {
  // Minimum code size 12 is out of range; refused while damage is not accepted.
  TGIFImage picture;
  picture.AcceptDamagedData = false;
  int changes = 0;
  picture.OnChange = [&](TObject*) { ++changes; };
  // A 4 x 2 descriptor, then code size 12, one sub-block of two bytes and a terminator; the image
  // appears twice.
  const Bytes image{0x2C, 0, 0, 0, 0, 4, 0, 2, 0, 0, 12, 2, 0xFF, 0xFF, 0};
  const Bytes bytes = Cat({Header(4, 2, kFourColors), image, image, kTrailer});
  EXPECT_EQ(ErrorOf<EInvalidGraphicOperation>([&] { Read(picture, bytes); }),
            "GIF code size not in range 2 to 9");
  // Reading decodes frame 0 by default; that decode fails strictly, leaving only the first frame
  // read, current, and with no change notified.
  EXPECT_EQ(picture.FrameCount(), 1);
  EXPECT_EQ(picture.CurrentFrameIndex, 0);
  EXPECT_EQ(changes, 0);
  // Without decoding the read succeeds.
  Read(picture, bytes, false);
  EXPECT_EQ(picture.FrameCount(), 2);
}

TEST(GIFReader, DataPropertyReadsItsLengthAndNoMore) {
  const Bytes gif = SimpleGif();
  // The 4-byte little-endian length prefix is the size of the GIF, which fits in its low byte; the
  // trailing 0x99 must be left unread.
  Bytes data{static_cast<uint8_t>(gif.size()), 0, 0, 0};
  data.insert(data.end(), gif.begin(), gif.end());
  data.push_back(0x99);
  TMemoryStream stream(data);
  TGIFImage picture;
  picture.ReadDataProperty(stream);
  EXPECT_EQ(picture.FrameCount(), 1);
  // Only the declared length is consumed, so the stream stops just before 0x99.
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(data.size() - 1));
  EXPECT_NE(picture.FrameAt(0).BitmapCache(), nullptr);  // frame 0 decoded at once

  // A prefix of 100 with only 3 bytes after it fails as a read error.
  TMemoryStream shortSource(Bytes{100, 0, 0, 0, 'G', 'I', 'F'});
  EXPECT_EQ(ErrorOf<EReadError>([&] { picture.ReadDataProperty(shortSource); }),
            "Stream read error");
  // 0xFFFFFFFF as a signed length is negative; the read fails and the stream is left at its end.
  TMemoryStream negative(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'G', 'I', 'F'});
  EXPECT_EQ(ErrorOf<EReadError>([&] { picture.ReadDataProperty(negative); }), "Stream read error");
  EXPECT_EQ(negative.Position(), negative.Size());
  // A length far beyond the data is refused before anything is reserved for it: 2 GB otherwise.
  Bytes huge{0xFF, 0xFF, 0xFF, 0x7F};
  // The prefix 0x7FFFFFFF far exceeds the bytes present; the read fails and the stream is again
  // left at its end.
  huge.insert(huge.end(), gif.begin(), gif.end());
  TMemoryStream hugeSource(huge);
  EXPECT_EQ(ErrorOf<EReadError>([&] { picture.ReadDataProperty(hugeSource); }),
            "Stream read error");
  EXPECT_EQ(hugeSource.Position(), hugeSource.Size());
}

// ---------------------------------------------------------------------------------------------
// The pixel budget

struct BudgetCase {
  const char* name;
  Bytes gif;
  int64_t maxPixels;
  std::string error;  // "" when the read succeeds
  // Frames kept after the read: a frame read before the failure stays.
  int frames;         // frames held afterwards
};

// Parameterised cases print as their names: ctest and gtest name the tests after them.
void PrintTo(const BudgetCase& c, std::ostream* out) {
  *out << c.name;
}

// Each case sets MaxPixels and reads without decoding, so the budget is checked against the
// declared sizes during the read.
class PixelBudget : public testing::TestWithParam<BudgetCase> {};

TEST_P(PixelBudget, ReadingChecksTheScreenAndEveryFrame) {
  const BudgetCase& c = GetParam();
  TGIFImage picture;
  picture.MaxPixels = c.maxPixels;
  // Equal to the budget is allowed: 10 x 10 = 100 passes a budget of 100, while 11 x 10 = 110
  // fails with the 1 x 1 frame before it kept.
  EXPECT_EQ(ErrorOf<EInvalidGraphicOperation>([&] { Read(picture, c.gif, false); }), c.error);
  EXPECT_EQ(picture.FrameCount(), c.frames);
}

// A 1 x 1 image with one pixel, small enough for any budget, placed before the image over budget.
const Bytes kDot = Image(0, 0, 1, 1, {1});

// A screen of 20 x 10 = 200 over 100 fails only when an image follows. 65535 x 65535 = 4294836225
// pixels is over the default 268435456 (2^28) but under 2^32, so raising the budget lets the frame
// be read.
INSTANTIATE_TEST_SUITE_P(
    Reading, PixelBudget,
    testing::Values(
        BudgetCase{"AtTheBudget",
                   Cat({Header(10, 10, kFourColors), Image(0, 0, 10, 10, {}), kTrailer}), 100, "",
                   1},
        BudgetCase{"FrameOver",
                   Cat({Header(10, 10, kFourColors), kDot, Image(0, 0, 11, 10, {}), kTrailer}), 100,
                   "GIF frame of 11 x 10 pixels is over the pixel budget of 100 pixels", 1},
        BudgetCase{"ScreenOver", Cat({Header(20, 10, kFourColors), kDot, kTrailer}), 100,
                   "GIF logical screen of 20 x 10 pixels is over the pixel budget of 100 pixels",
                   0},
        // A screen without images needs nothing.
        BudgetCase{"ScreenOverWithoutImages", Cat({Header(20, 10, kFourColors), kTrailer}), 100, "",
                   0},
        // 35 bytes declaring 65535 x 65535: refused by the default budget, read when raised.
        BudgetCase{"HugeFrameDefaultBudget",
                   Cat({Header(65535, 65535, {}), Image(0, 0, 65535, 65535, {}), kTrailer}),
                   kDefaultMaxPixels,
                   "GIF logical screen of 65535 x 65535 pixels is over the pixel budget of "
                   "268435456 pixels",
                   0},
        BudgetCase{"HugeFrameRaisedBudget",
                   Cat({Header(65535, 65535, {}), Image(0, 0, 65535, 65535, {}), kTrailer}),
                   int64_t{1} << 32, "", 1}));

// Budgets are also applied when a frame is decoded after the read, so lowering MaxPixels later
// takes effect.
TEST(PixelBudgetAfterReading, DecodingOverTheBudgetFailsAndAffectsNothingElse) {
  TGIFImage picture;
  Read(picture,
       Cat({Header(4, 2, kFourColors), Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}),
            Image(0, 0, 2, 1, {1, 2}), kTrailer}),
       false);
  // The 4 x 2 frame has 8 pixels, over 4; the 2 x 1 frame has 2 and still decodes.
  picture.MaxPixels = 4;
  TGIFFrame& big = picture.FrameAt(0);
  EXPECT_EQ(ErrorOf<EInvalidGraphicOperation>([&] { big.FrameBitmap(); }),
            "GIF frame of 4 x 2 pixels is over the pixel budget of 4 pixels");
  // A budget failure leaves an empty cached bitmap and does not mark the data damaged.
  EXPECT_TRUE(big.BitmapCache()->IsEmpty());
  EXPECT_FALSE(big.DataDamaged);
  EXPECT_EQ(picture.FrameAt(1).FrameBitmap().Width(), 2);
  // A copy takes the budget along with the frames.
  TGIFImage copy;
  copy.CopyContentsFrom(&picture);
  EXPECT_EQ(copy.MaxPixels, 4);
  // Raising the budget lets the same frame decode on the next request, even though its cached
  // bitmap was left empty.
  picture.MaxPixels = 8;
  EXPECT_EQ(big.FrameBitmap().Width(), 4);
}

// ---------------------------------------------------------------------------------------------
// Frame bitmaps

struct BitmapCase {
  // Table bit counts 1 through 8 map to bitmap depths of 1, 4 or 8 bits.
  int colorBits;  // b of the frame's table
  int dibBits;    // B of the bitmap
  bool interlaced;
};

// The name lists both depths and whether rows are interlaced, so each case is named after its
// parameters.
void PrintTo(const BitmapCase& c, std::ostream* out) {
  *out << c.colorBits << "ColorBitsIn" << c.dibBits << "BitPixels"
       << (c.interlaced ? "Interlaced" : "");
}

class FrameBitmapDepths : public testing::TestWithParam<BitmapCase> {};

// The bitmap file and the bitmap hold the same pixels; the palette is padded with black.
TEST_P(FrameBitmapDepths, BitmapFileAndBitmapAgree) {
  const BitmapCase c = GetParam();
  // Every index the table holds, 1 << colorBits of them, is used by the pixels below.
  const int colors = 1 << c.colorBits;
  std::vector<uint32_t> table;
  // Distinct colours per entry, so a palette entry in the wrong place would show.
  for (int i = 0; i < colors; ++i) table.push_back(static_cast<uint32_t>(i * 0x010203));
  const int32_t width = 13, height = 9;
  std::vector<uint8_t> pixels;
  // (i * 7) % colors walks through every index; 13 x 9 = 117 pixels.
  for (int i = 0; i < width * height; ++i) pixels.push_back(static_cast<uint8_t>((i * 7) % colors));
  TGIFImage picture;
  // LZW needs a minimum code size of at least 2, so a 1-bit table is written with size 2.
  const int m = std::max(2, c.colorBits);
  Read(picture, Cat({Header(width, height, table),
                     Image(0, 0, width, height, pixels, m, {}, c.interlaced), kTrailer}));
  TGIFFrame& frame = picture.FrameAt(0);
  TBitmap& bitmap = frame.FrameBitmap();
  ASSERT_EQ(bitmap.BitsPerPixel(), c.dibBits);
  // A 1-bit bitmap is a monochrome DIB; the deeper ones are device-dependent bitmaps.
  EXPECT_EQ(bitmap.HandleType(), c.dibBits == 1 ? THandleType::bmDIB : THandleType::bmDDB);
  EXPECT_EQ(bitmap.Monochrome(), c.dibBits == 1);
  const auto palette = bitmap.PaletteEntries();
  // The palette always has 2^dibBits entries; 1 << dibBits gives 2, 16 or 256.
  ASSERT_EQ(palette.size(), size_t{1} << c.dibBits);
  for (size_t i = 0; i < palette.size(); ++i) {
    // Entries past the table are black; the quad holds blue, green, red and a zero byte, in that
    // order.
    const TRGBQuad expected = i < table.size() ? TRGBQuad{uint8_t(table[i]), uint8_t(table[i] >> 8),
                                                          uint8_t(table[i] >> 16), 0}
                                               : TRGBQuad{0, 0, 0, 0};
    EXPECT_EQ(palette[i], expected) << i;
  }
  // Interlaced rows arrive in pass order; the picture reads top to bottom either way.
  std::vector<uint8_t> expected = pixels;
  if (c.interlaced) {
    std::vector<int> order;
    // Pass order for 9 rows: 0 and 8, then 4, then 2 and 6, then 1, 3, 5 and 7; row i of the
    // stream lands on row order[i].
    for (int pass = 0, starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2}; pass < 4; ++pass)
      for (int y = starts[pass]; y < height; y += steps[pass]) order.push_back(y);
    for (int i = 0; i < height; ++i)
      std::copy_n(pixels.begin() + i * width, width, expected.begin() + order[i] * width);
  }
  EXPECT_EQ(Indices(bitmap), expected);

  TMemoryStream file;
  // BuildFrameDIB writes a whole bitmap file and leaves the stream at 0.
  frame.BuildFrameDIB(file);
  EXPECT_EQ(file.Position(), 0);
  const size_t stride = DibStride(width, c.dibBits);
  const size_t paletteBytes = 4u << c.dibBits;
  // 14 bytes of file header plus 40 of info header give 54, then 4 bytes per palette entry, then
  // the padded rows; at 4 bits that is 54 + 64 + stride * 9.
  ASSERT_EQ(file.Size(), static_cast<int64_t>(54 + paletteBytes + stride * height));
  const uint8_t* bytes = file.Memory();
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  // Offset 2 holds the total file size and offset 10 the start of the pixels, right after the
  // palette.
  EXPECT_EQ(u32(2), file.Size());
  EXPECT_EQ(u32(6), 0u);
  // 40 is the size of the info header that follows at offset 14.
  EXPECT_EQ(u32(10), 54 + paletteBytes);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), static_cast<uint32_t>(width));
  EXPECT_EQ(u32(22), static_cast<uint32_t>(height));
  // Offset 26 packs the plane count 1 in the low half and the bit count in the high half.
  EXPECT_EQ(u32(26), static_cast<uint32_t>(c.dibBits << 16 | 1));  // planes, bit count
  EXPECT_EQ(u32(30), 0u);
  // Compression is 0 and the image size is the padded rows times the height; the 16 bytes after
  // that are all zero.
  EXPECT_EQ(u32(34), stride * height);
  for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(u32(at), 0u);
  // The pixel bytes in the file are the bitmap's own DIB bits, unchanged.
  EXPECT_TRUE(
      std::equal(bitmap.DibBits().begin(), bitmap.DibBits().end(), bytes + 54 + paletteBytes));
  TBitmap loaded;
  // Reading the file back gives the same indices and palette as the bitmap.
  loaded.ReadFromStream(file);
  EXPECT_EQ(Indices(loaded), expected);
  EXPECT_TRUE(std::ranges::equal(loaded.PaletteEntries(), bitmap.PaletteEntries()));
}

// Depths 2 to 4 all give 4-bit bitmaps and 5 and 8 give 8-bit ones; interlacing is tried at one
// 4-bit and one 8-bit depth.
INSTANTIATE_TEST_SUITE_P(Depths, FrameBitmapDepths,
                         testing::Values(BitmapCase{1, 1, false}, BitmapCase{2, 4, false},
                                         BitmapCase{3, 4, true}, BitmapCase{4, 4, false},
                                         BitmapCase{5, 8, false}, BitmapCase{8, 8, true}));

TEST(FrameBitmap, DecodesOnceAndReportsProgressThroughThePicture) {
  TGIFImage picture;
  std::vector<std::pair<TProgressStage, int>> reports;
  // Progress is reported with the picture as sender, no redraw, an empty rectangle and no message.
  picture.OnProgress = [&](TObject* sender, TProgressStage stage, int percent, bool redraw,
                           const TRect& rect, const std::string& message) {
    EXPECT_EQ(sender, &picture);
    EXPECT_FALSE(redraw);
    EXPECT_EQ(rect, TRect{});
    EXPECT_EQ(message, "");
    reports.push_back({stage, percent});
  };
  Read(picture, SimpleGif());  // decodes frame 0
  ASSERT_FALSE(reports.empty());
  // Each decode reports from psStarting at 0 to psEnding at 100.
  EXPECT_EQ(reports.front(), std::make_pair(TProgressStage::psStarting, 0));
  EXPECT_EQ(reports.back(), std::make_pair(TProgressStage::psEnding, 100));
  const size_t count = reports.size();
  TBitmap* first = &picture.FrameAt(0).FrameBitmap();
  EXPECT_EQ(picture.PictureWidth(), 4);
  EXPECT_EQ(picture.FrameAt(0).FrameHeight(), 2);
  // Asking again for the bitmap, or for the sizes, uses the cache: the same object and no new
  // reports.
  EXPECT_EQ(&picture.FrameAt(0).FrameBitmap(), first);
  EXPECT_EQ(reports.size(), count);
  // RenewBitmap drops the cache, so the next request decodes again with the same number of
  // reports.
  picture.FrameAt(0).RenewBitmap();
  picture.FrameAt(0).FrameBitmap();
  EXPECT_EQ(reports.size(), 2 * count);
}

TEST(FrameBitmap, FrameWithoutDataGivesAnEmptyBitmap) {
  TGIFFrame frame(nullptr);
  EXPECT_EQ(frame.FrameWidth(), 0);
  // A frame with no owner and no data gives an empty bitmap, yet still creates a cached one.
  EXPECT_TRUE(frame.FrameBitmap().IsEmpty());
  EXPECT_NE(frame.BitmapCache(), nullptr);
}

TEST(FrameBitmap, DecodingErrorsLeaveAnEmptyBitmapAndAreRetried) {
  // Minimum code size 12 is out of range.
  const Bytes bytes = Cat({Header(4, 2, kFourColors),
                           {0x2C, 0, 0, 0, 0, 4, 0, 2, 0, 0, 12, 2, 0xFF, 0xFF, 0},
                           kTrailer});
  TGIFImage picture;
  Read(picture, bytes, false);
  TGIFFrame& frame = picture.FrameAt(0);
  // With damage refused, the decode fails, an empty bitmap is cached and the frame is not marked
  // damaged.
  picture.AcceptDamagedData = false;
  EXPECT_EQ(ErrorOf<EInvalidGraphicOperation>([&] { frame.FrameBitmap(); }),
            "GIF code size not in range 2 to 9");
  EXPECT_TRUE(frame.BitmapCache()->IsEmpty());
  EXPECT_FALSE(frame.DataDamaged);
  picture.AcceptDamagedData = true;
  // The empty cached bitmap does not stop a new decode: with damage accepted the same data gives a
  // 4-pixel-wide bitmap and marks the frame damaged.
  EXPECT_EQ(frame.FrameBitmap().Width(), 4);  // decoded again, damage accepted
  EXPECT_TRUE(frame.DataDamaged);
}

// Whether damage is accepted is each picture's own setting, carried along by assignment: two
// pictures decoding the same damaged data on two threads at once each keep to theirs.
TEST(FrameBitmap, EachPictureDecidesOnDamageForItself) {
  // Minimum code size 12 is out of range.
  const Bytes bytes = Cat({Header(4, 2, kFourColors),
                           {0x2C, 0, 0, 0, 0, 4, 0, 2, 0, 0, 12, 2, 0xFF, 0xFF, 0},
                           kTrailer});
  TGIFImage lenient, strict;
  Read(lenient, bytes, false);
  Read(strict, bytes, false);
  // AcceptDamagedData is set before copying and the copy carries it along.
  strict.AcceptDamagedData = false;
  TGIFImage strictCopy;
  strictCopy.CopyContentsFrom(&strict);
  EXPECT_FALSE(strictCopy.AcceptDamagedData);

  constexpr int kRounds = 200;
  int refused = 0;
  // Both threads decode the same bytes at once; each decode must follow only its own picture's
  // setting, or some rounds would come out the other way.
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      strict.FrameAt(0).RenewBitmap();
      if (!ErrorOf<EInvalidGraphicOperation>([&] { strict.FrameAt(0).FrameBitmap(); }).empty())
        ++refused;
    }
  });
  int accepted = 0;
  for (int i = 0; i < kRounds; ++i) {
    lenient.FrameAt(0).RenewBitmap();
    if (lenient.FrameAt(0).FrameBitmap().Width() == 4) ++accepted;
  }
  worker.join();
  // Every strict round was refused and every lenient round accepted.
  EXPECT_EQ(refused, kRounds);
  EXPECT_EQ(accepted, kRounds);
  EXPECT_TRUE(lenient.FrameAt(0).DataDamaged);
  EXPECT_FALSE(strict.FrameAt(0).DataDamaged);
}

// Frames whose indices or code size do not match their colour table. Indices beyond the table
// show opaque black; a frame with no table at all gets the default grey table.
struct TableCase {
  const char* name;
  std::vector<uint32_t> table;   // global table; empty for none
  // The clear code is 2^m and the end code 2^m + 1; codes after those stand for strings built
  // during decoding.
  int m;                         // minimum code size of the image data
  std::vector<unsigned> codes;   // the LZW codes of a 6 x 1 image
  int dibBits;                   // expected bits per pixel of the bitmap
  std::vector<uint32_t> colors;  // expected RGB of each pixel
};

void PrintTo(const TableCase& c, std::ostream* out) {
  *out << c.name;
}

class FrameTables : public testing::TestWithParam<TableCase> {};

TEST_P(FrameTables, PixelsShowTheirColours) {
  const TableCase& c = GetParam();
  TGIFImage picture;
  // ImageOfCodes writes the given codes as image data of a 6 x 1 image with minimum code size m.
  Read(picture, Cat({Header(6, 1, c.table), ImageOfCodes(6, 1, c.m, c.codes), kTrailer}));
  TGIFFrame& frame = picture.FrameAt(0);
  TBitmap& bitmap = frame.FrameBitmap();
  EXPECT_EQ(bitmap.BitsPerPixel(), c.dibBits);
  EXPECT_FALSE(frame.DataDamaged);
  // Only the low 24 bits are compared, so the alpha byte does not matter.
  for (int x = 0; x < 6; ++x) EXPECT_EQ(bitmap.PixelAt(x, 0) & 0xFFFFFF, c.colors[x]) << x;
  // The bitmap file holds the same depth and pixels.
  TMemoryStream file;
  frame.BuildFrameDIB(file);
  TBitmap loaded;
  loaded.ReadFromStream(file);
  EXPECT_EQ(loaded.BitsPerPixel(), c.dibBits);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(loaded.PixelAt(x, 0), bitmap.PixelAt(x, 0)) << x;
}

const std::vector<uint32_t> kRedWhite{kRed, kWhite};
// With the ramp, entry i shows as i * 0x010203, so kRamp multiples name the expected entries.
std::vector<uint32_t> Ramp(int count) {  // distinct colours, entry i = i * 0x010203
  std::vector<uint32_t> table;
  for (int i = 0; i < count; ++i) table.push_back(static_cast<uint32_t>(i * 0x010203));
  return table;
}
constexpr uint32_t kRamp = 0x010203;

// In BeyondTwoColours, with clear code 256, code 258 becomes (0, 1) and 259 becomes (1, 200); the
// pixels are 0, 1, 200, 255, 1, 200, and 200 and 255 lie past the 2-entry table. In
// CodeSizeBelowTableDepth the codes give 1, 2, then 6 = (1, 2) and 7 = (2, 1). With no table, code
// size 2 gives greys of 0, 0x55, 0xAA and 0xFF, and code 7 = (1, 2).
INSTANTIATE_TEST_SUITE_P(
    Tables, FrameTables,
    testing::Values(
        // A 2-colour table with code size 8: indices up to 255. The bitmap takes 8 bits so that
        // one index is left for them; 259 = (1, 200) is a string of the table.
        TableCase{"BeyondTwoColours",
                  kRedWhite,
                  8,
                  {256, 0, 1, 200, 255, 259, 257},
                  8,
                  {kRed, kWhite, kBlack, kBlack, kWhite, kBlack}},
        // 16 colours fill 4 bits: index 16 of code size 5 needs 8.
        TableCase{"BeyondSixteenColours",
                  Ramp(16),
                  5,
                  {32, 15, 16, 31, 0, 1, 14, 33},
                  8,
                  {15 * kRamp, kBlack, kBlack, 0, kRamp, 14 * kRamp}},
        // 4 colours at 4 bits leave entries 4..15: the last of them stands for index 9.
        TableCase{"BeyondFourColours",
                  kFourColors,
                  4,
                  {16, 0, 1, 9, 3, 2, 15, 17},
                  4,
                  {kBlack, kWhite, kBlack, kBlue, kRed, kBlack}},
        // A 256-colour table with code size 2: codes from 6 on are strings, not indices:
        // 6 = (1, 2), 7 = (2, 1); and no clear code at the start.
        TableCase{"CodeSizeBelowTableDepth",
                  Ramp(256),
                  2,
                  {1, 2, 6, 7, 5},
                  8,
                  {kRamp, 2 * kRamp, kRamp, 2 * kRamp, 2 * kRamp, kRamp}},
        // No table anywhere: 2^m greys from black to white.
        TableCase{"NoTableCodeSize2",
                  {},
                  2,
                  {4, 0, 1, 2, 3, 7, 5},
                  4,
                  {0, 0x555555, 0xAAAAAA, kWhite, 0x555555, 0xAAAAAA}},
        TableCase{"NoTableCodeSize8",
                  {},
                  8,
                  {256, 0, 1, 128, 255, 7, 0, 257},
                  8,
                  {0, 0x010101, 0x808080, kWhite, 0x070707, 0}}));

TEST(FrameBitmap, DefaultColorTable) {
  EXPECT_EQ(DefaultColorTable(2).EntryCount, 4);
  // A bit count of 0 gives 4 entries and 9 gives 256, so the table is kept between 2 and 8 bits.
  EXPECT_EQ(DefaultColorTable(0).EntryCount, 4);
  EXPECT_EQ(DefaultColorTable(9).EntryCount, 256);
  const TRGBTable eight = DefaultColorTable(8);
  // With 8 bits each grey equals its index in all three channels.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(TripleToColor(eight.Entries[i]), i * 0x010101u) << i;
  EXPECT_EQ(TripleToColor(DefaultColorTable(3).Entries[3]), 0x6D6D6Du);  // 3 * 255 / 7 = 109
}

TEST(FrameBitmap, DrawingKeysByColourNotByIndex) {
  // Entries 1 and 3 are both white; index 1 is the transparent one.
  TGIFImage picture;
  // Key index 1 is white, and so is entry 3.
  Read(picture, Cat({Header(4, 1, {kBlack, kWhite, kRed, kWhite}), Control(0x01, 0, 1),
                     Image(0, 0, 4, 1, {0, 1, 2, 3}), kTrailer}));
  TGIFFrame& frame = picture.FrameAt(0);
  for (bool transparent : {true, false}) {
    TBitmap target;
    target.SetSize(8, 2);
    target.Canvas().Brush.Color = clBlue;
    target.Canvas().FillRect({0, 0, 8, 2});
    // The 4 x 1 frame is drawn stretched over 8 x 2, so each pixel covers a 2 x 2 block.
    frame.DrawFrame(target.Canvas(), {0, 0, 8, 2}, transparent);
    const TColor white = transparent ? clBlue : clWhite;
    // With transparency, both white pixels let the blue show, entry 3 as well as the key index 1.
    const TColor expected[] = {clBlack, white, clRed, white};
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 2; ++y)
        EXPECT_EQ(target.Canvas().GetPixel(x, y), expected[x / 2]) << x << "," << y;
  }
}

}  // namespace

namespace {

// The offer window's banner as stored in the program.
TEST(Banner, FiguresThroughTheModel) {
  TGIFImage picture;
  int decodes = 0;
  // Only psStarting is counted, so decodes counts how many times the frame was decoded.
  picture.OnProgress = [&](TObject*, TProgressStage stage, int, bool, const TRect&,
                           const std::string&) { decodes += stage == TProgressStage::psStarting; };
  TMemoryStream file;
  file.LoadFromFile(BONUS_BANNER_GIF);
  // The file size is checked first, so a different banner fails here instead of in the figures
  // below.
  ASSERT_EQ(file.Size(), 32632);
  picture.ReadFromStream(file);
  ASSERT_EQ(picture.FrameCount(), 1);
  EXPECT_EQ(picture.StreamVersion, TGIFStreamVersion::sv89a);
  EXPECT_EQ(picture.LogicalScreenWidth(), 398);
  EXPECT_EQ(picture.LogicalScreenHeight(), 254);
  TGIFFrame& frame = picture.FrameAt(0);
  // The banner uses the global table and a white key colour.
  EXPECT_EQ(frame.KeyColor, clWhite);
  EXPECT_FALSE(frame.OwnColorTable);
  EXPECT_FALSE(frame.IsInterlaced);
  TBitmap& bitmap = frame.FrameBitmap();
  EXPECT_EQ(bitmap.Width(), 398);
  EXPECT_EQ(bitmap.Height(), 254);
  // An 8-bit device-dependent bitmap, although the codes run out before the end without the frame
  // counting as damaged.
  EXPECT_EQ(bitmap.BitsPerPixel(), 8);
  EXPECT_EQ(bitmap.HandleType(), THandleType::bmDDB);
  EXPECT_FALSE(frame.DataDamaged);
  // The codes run out after the first 393 pixels of row 171: black (index 0) from there on.
  EXPECT_NE(bitmap.PixelAt(0, 0), 0xFF000000u);
  // Every pixel from x = 393 of row 171 to the bottom right is opaque black.
  for (int32_t y = 171; y < 254; ++y)
    for (int32_t x = y == 171 ? 393 : 0; x < 398; ++x)
      ASSERT_EQ(bitmap.PixelAt(x, y), 0xFF000000u) << x << "," << y;
  EXPECT_EQ(picture.PictureWidth(), 398);
  // Drawing the picture reuses the bitmap decoded during the read; decodes stays at 1.
  picture.DrawPicture(bitmap.Canvas(), {0, 0, 1, 1});  // drawing uses the cached bitmap too
  EXPECT_EQ(decodes, 1);
}

}  // namespace

TEST(GIFPictureKind, RegistrationNamesTheGIFClassesTheExtensionAndTheClipboardFormat) {
  RegisterGIFPictureKind();
  // Registering a second time changes nothing and raises nothing.
  RegisterGIFPictureKind();  // idempotent
  ASSERT_NE(FindClassInfo("TGIFImage"), nullptr);
  ASSERT_NE(FindClassInfo("TGIFFrame"), nullptr);
  EXPECT_NE(FindClassInfo("TGIFImage")->FindProperty("Data"), nullptr)
      << "a picture is streamed as its binary Data";
  EXPECT_NE(GIFClipboardFormat(), 0u);
  // Registering the "GIF Image" name again returns the format already held.
  EXPECT_EQ(RegisterClipboardFormat("GIF Image"), GIFClipboardFormat());
  EXPECT_EQ(TPicture::FileFormatDescription("gif"), "CompuServe GIF Image");
  // A picture created for the GIF clipboard format is a TGIFImage.
  EXPECT_NE(
      dynamic_cast<TGIFImage*>(TPicture::CreateForClipboardFormat(GIFClipboardFormat()).get()),
      nullptr);
}
