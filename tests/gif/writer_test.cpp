// The GIF writer: the exact bytes it lays out, what writing changes in the picture, and round
// trips of encoded bitmaps through this library's reader and through giflib.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gif/gif_writer.h"
#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "tests/support/gif_bytes.h"
#include "tests/support/giflib_reader.h"

namespace {

// An indexed bitmap of 1, 4 or 8 bits whose pixel (x, y) is index(x, y); palette entry i is a
// colour unique to i.
std::unique_ptr<TBitmap> IndexedBitmap(int32_t width, int32_t height, int bits,
                                       const std::function<uint8_t(int32_t, int32_t)>& index) {
  // The palette has 1 << bits entries (2, 16 or 256), and entry i starts with i, so no two entries
  // share a colour and any pixel's index can be recovered from its colour.
  std::vector<TRGBQuad> palette(size_t{1} << bits);
  for (size_t i = 0; i < palette.size(); ++i)
    palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                  static_cast<uint8_t>(i * 7), 0};
  const size_t stride = DibStride(width, bits);
  TDibBits rows(stride * static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    // DIB rows are stored bottom-up, so picture row y lives at row height - 1 - y; for a 2-row
    // bitmap, y = 0 starts at byte offset stride.
    uint8_t* row = rows.data() + static_cast<size_t>(height - 1 - y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t p = index(x, y);
      if (bits == 8) row[x] = p;
      // At 4 bits, an even x fills the high nibble and an odd x the low one: with x = 0 and x = 1
      // both index 3, the byte becomes 0x33.
      if (bits == 4) row[x / 2] |= static_cast<uint8_t>(x % 2 ? p : p << 4);
      // At 1 bit, pixels are packed most significant bit first, so x = 0 is bit 7 and x = 9 is bit
      // 6 of byte 1.
      if (bits == 1) row[x / 8] |= static_cast<uint8_t>(p << (7 - x % 8));
    }
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->AssignDib(width, height, bits, palette, std::move(rows));
  return bitmap;
}

// Collects what WriteGIFStream puts into a fresh memory stream; with prefixed set, the output
// starts with a 4-byte length, as the prefixed-output test checks.
Bytes Write(TGIFImage& picture, bool prefixed = false) {
  TMemoryStream out;
  WriteGIFStream(picture, out, prefixed);
  return Bytes(out.Bytes().begin(), out.Bytes().end());
}

void Read(TGIFImage& picture, const Bytes& bytes) {
  TMemoryStream in(bytes);
  picture.ReadFromStream(in);
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// Codes of a frame's data, `size` bits each, after the minimum code size byte (first sub-block).
std::vector<unsigned> FirstCodes(const TMemoryStream& data, int size, int count) {
  // Byte 0 of the frame data is the minimum code size and byte 1 is the first sub-block's length,
  // so codes start at byte 2; count * size must fit inside that first sub-block.
  const auto bytes = data.Bytes();
  std::vector<unsigned> codes;
  size_t bit = 0;
  for (int c = 0; c < count; ++c) {
    unsigned code = 0;
    // GIF packs codes least significant bit first: stream bit b is bit b % 8 of byte 2 + b / 8.
    // With size 3, the third code takes bits 6 to 8 and so spans two bytes.
    for (int i = 0; i < size; ++i, ++bit) code |= ((bytes[2 + bit / 8] >> (bit % 8)) & 1u) << i;
    codes.push_back(code);
  }
  return codes;
}

// ---------------------------------------------------------------------------------------------
// Stream layout

TEST(GifWriter, LoopBlockOnlyWithSeveralFrames) {
  // Application extension 0x21 0xFF with block size 11 and the label, then a 3-byte sub-block: id
  // 1, a little-endian loop count (1 here, with LoopCount left as it is) and the 0 terminator.
  const Bytes loop = Cat({{0x21, 0xFF, 0x0B}, Text("NETSCAPE2.0"), {0x03, 0x01, 0x01, 0x00, 0x00}});
  auto bitmap = IndexedBitmap(3, 2, 1, [](int32_t x, int32_t) { return x & 1; });
  TGIFImage picture;
  picture.AppendFrame(bitmap.get());
  picture.LoopEnabled = true;
  // A single frame gets no loop block even though LoopEnabled is set.
  EXPECT_FALSE(Contains(Write(picture), Text("NETSCAPE")));

  picture.AppendFrame(bitmap.get());
  const Bytes two = Write(picture);
  // 13 bytes of signature and screen descriptor, plus 2 colours * 3 bytes, put the block at offset
  // 19.
  ASSERT_TRUE(Contains(two, loop));
  // Right after the logical screen descriptor and the global table of 2 colours.
  EXPECT_TRUE(std::equal(loop.begin(), loop.end(), two.begin() + 13 + 6));

  // The count is written little-endian: 0x1234 becomes 0x34 0x12.
  picture.LoopCount = 0x1234;
  EXPECT_TRUE(Contains(Write(picture), {0x03, 0x01, 0x34, 0x12, 0x00}));
  picture.LoopEnabled = false;
  EXPECT_FALSE(Contains(Write(picture), Text("NETSCAPE")));
}

TEST(GifWriter, CommentLinesBecomeSubBlocksBeforeTheTrailer) {
  auto bitmap = IndexedBitmap(1, 1, 1, [](int32_t, int32_t) { return 0; });
  TGIFImage picture;
  picture.AppendFrame(bitmap.get());
  picture.HeaderData().CommentLines = {std::string(300, 'a'), "", "hi"};
  const Bytes out = Write(picture);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), Text("GIF89a"));
  // The 300-character line is cut to one 255-byte sub-block with the rest dropped, the empty line
  // is skipped, "hi" takes a 2-byte sub-block, then the 0 terminator and the 0x3B trailer follow.
  const Bytes tail = Cat({{0x21, 0xFE, 255}, Bytes(255, 'a'), {2, 'h', 'i', 0, 0x3B}});
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(Bytes(out.end() - static_cast<ptrdiff_t>(tail.size()), out.end()), tail);
}

TEST(GifWriter, SubBlockLinesSkipEmptyLinesAndCutLongOnes) {
  TMemoryStream out;
  // 256 characters exceed the 255-byte sub-block limit, so only 255 are kept; the empty line gives
  // no block at all.
  WriteSubBlockLines(out, {"", std::string(256, 'x'), "ab"});
  const Bytes expected = Cat({{255}, Bytes(255, 'x'), {2, 'a', 'b', 0}});
  EXPECT_EQ(Bytes(out.Bytes().begin(), out.Bytes().end()), expected);
}

TEST(GifWriter, PlainBitmapPictureIsGif87aWithoutExtensions) {
  auto bitmap = IndexedBitmap(5, 3, 4, [](int32_t x, int32_t y) { return (x + y) & 15; });
  TGIFImage picture;
  picture.AppendFrame(bitmap.get());
  const Bytes out = Write(picture);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), Text("GIF87a"));
  // Screen 5 x 3, global table of 16 entries: size field 3 in both the table and resolution bits.
  EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 13), Bytes({5, 0, 3, 0, 0xB3, 0, 0}));
  // No graphic control extension is written, and none is added to the frame either: a frame with
  // no delay, key colour or comment needs nothing from GIF89a.
  EXPECT_FALSE(Contains(out, {0x21, 0xF9}));
  EXPECT_TRUE(picture.FrameAt(0).ExtensionList.empty());
  // Image descriptor straight after the table, without a local table.
  EXPECT_EQ(Bytes(out.begin() + 13 + 48, out.begin() + 13 + 48 + 10),
            Bytes({0x2C, 0, 0, 0, 0, 5, 0, 3, 0, 0}));
  EXPECT_EQ(out.back(), 0x3B);
}

TEST(GifWriter, ControlExtensionTakesDelayKeyAndDisposal) {
  auto bitmap = IndexedBitmap(2, 2, 1, [](int32_t x, int32_t) { return x; });
  TGIFImage picture;
  picture.AppendFrame(bitmap.get());
  TGIFFrame& frame = picture.FrameAt(0);
  frame.DelayMs = 1234;
  frame.DisposalMethod = TDisposalMethod::dmRestoreBackground;
  frame.KeyColor = RGBColor(7, 254, 1);  // palette entry 1
  const Bytes out = Write(picture);
  // Block size 4; packed 0x09 is disposal 2 shifted left by 2 plus the transparency flag 1; delay
  // 1234 ms becomes 123 hundredths (truncated); key index 1; terminator 0.
  EXPECT_TRUE(Contains(out, {0x21, 0xF9, 4, 0x09, 123, 0, 1, 0}));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), Text("GIF89a"));

  // A key colour missing from the table clears the flag and leaves the index byte alone.
  frame.KeyColor = RGBColor(9, 9, 9);
  // Disposal 7 shifted left by 2 gives 0x1C, with the transparency flag cleared.
  frame.DisposalMethod = static_cast<TDisposalMethod>(7);  // reserved, kept as it is
  RefreshControlExtension(frame);
  ASSERT_EQ(frame.ExtensionList.size(), 1u);
  // Delay 123 and the index byte 1 are unchanged from the earlier write; only the packed byte
  // changed.
  EXPECT_EQ(frame.ExtensionList[0]->FixedPart, std::vector<uint8_t>({4, 0x1C, 123, 0, 1, 0}));
}

TEST(GifWriter, RefreshDropsEmptyCommentsAndKeepsOthers) {
  TGIFImage picture;
  TGIFFrame& frame = picture.FrameAt(picture.AppendFrame(nullptr));
  // This extension has no sub-block list of its own; the one added below has an empty list. After
  // the refresh only the comment holding "kept" is left.
  frame.ExtensionList.push_back(std::make_unique<TExtension>(TExtensionKind::ekComment));
  frame.SetFrameComment({"kept"});
  frame.ExtensionList.push_back(std::make_unique<TExtension>(TExtensionKind::ekComment));
  frame.ExtensionList.back()->SubBlocks.emplace();
  picture.StreamVersion = TGIFStreamVersion::sv87a;
  RefreshControlExtension(frame);
  ASSERT_EQ(frame.ExtensionList.size(), 1u);
  EXPECT_EQ(*frame.ExtensionList[0]->SubBlocks, TStringList{"kept"});
  // A comment extension needs GIF89a, so the refresh raises the picture from 87a.
  EXPECT_EQ(picture.StreamVersion, TGIFStreamVersion::sv89a);
}

TEST(GifWriter, CodeSizesFollowTheBitmapDepth) {
  struct Case {
    int bits, minimumSize, firstSize;
  };
  // Each case lists the bit depth, the expected minimum code size (GIF never goes below 2, so 1
  // bit gives 2) and the first code width, which is one more than the minimum size.
  for (const Case c : {Case{1, 2, 3}, Case{4, 4, 5}, Case{8, 8, 9}}) {
    SCOPED_TRACE(c.bits);
    // Four pixels of index 1. At 1 bit, LZW sends clear (4), then 1 when "1 1" is new and added as
    // 6, then 6 once "1 1 1" is new; so the codes read 4, 1, 6.
    auto bitmap = IndexedBitmap(4, 1, c.bits, [](int32_t, int32_t) { return 1; });
    TGIFImage picture;
    picture.AppendFrame(bitmap.get());
    EncodeMissingFrames(picture);
    const TGIFItem& item = picture.FrameAt(0).SharedItem();
    EXPECT_EQ(item.CompressedData->Bytes()[0], c.minimumSize);
    EXPECT_EQ(item.ColorTable.EntryCount, 1 << c.bits);
    EXPECT_EQ(item.ColorBits(), c.bits);
    // Clear is 1 << minimum size, end is clear + 1, and the first added string takes clear + 2.
    const unsigned clear = 1u << c.minimumSize;
    // Clear, then pixel 1, then the new string "1 1" as code end + 1.
    EXPECT_EQ(FirstCodes(*item.CompressedData, c.firstSize, 3),
              std::vector<unsigned>({clear, 1, clear + 2}));
  }
}

TEST(GifWriter, FirstEncodedFrameGivesItsTableToThePicture) {
  auto first = IndexedBitmap(2, 2, 1, [](int32_t x, int32_t) { return x; });
  auto second = IndexedBitmap(3, 4, 4, [](int32_t x, int32_t y) { return x * y; });
  TGIFImage picture;
  picture.AppendFrame(first.get());
  picture.AppendFrame(second.get());
  picture.FrameAt(1).FrameOrigin = {5, 1};
  const Bytes out = Write(picture);
  // The first frame's 2-entry table becomes the global table; the second frame's 16 entries
  // differ, so it keeps a local table.
  EXPECT_FALSE(picture.FrameAt(0).OwnColorTable);
  EXPECT_TRUE(picture.FrameAt(1).OwnColorTable);
  EXPECT_EQ(picture.HeaderData().ColorTable, picture.FrameAt(0).SharedItem().ColorTable);
  EXPECT_EQ(picture.HeaderData().ColorBits(), 1);
  // The screen covers every frame: width max(2, 5 + 3) = 8, height max(2, 1 + 4) = 5.
  EXPECT_EQ(picture.LogicalScreenWidth(), 8);
  EXPECT_EQ(picture.LogicalScreenHeight(), 5);
  // Second descriptor: origin (5, 1), size 3 x 4, local table of 16 entries.
  EXPECT_TRUE(Contains(out, {0x2C, 5, 0, 1, 0, 3, 0, 4, 0, 0x83}));
  // Writing again encodes nothing new.
  const TMemoryStream* data = picture.FrameAt(1).SharedItem().CompressedData.get();
  // Frames that already hold compressed data are not encoded again, so the bytes and the data
  // stream object stay the same.
  EXPECT_EQ(Write(picture), out);
  EXPECT_EQ(picture.FrameAt(1).SharedItem().CompressedData.get(), data);
}

TEST(GifWriter, ZeroSizeFrameGivesClearZeroEnd) {
  // A 0 x 0 bitmap file of 1 bit per pixel: headers and a 2-entry palette.
  Bytes dib(62, 0);
  // The file header is 14 bytes and the info header 40 (the size at offset 14); the bits start at
  // 62, after 2 palette entries of 4 bytes. Planes (offset 26) and bit count (offset 28) are 1;
  // width and height stay 0.
  dib[0] = 'B', dib[1] = 'M', dib[10] = 62, dib[14] = 40, dib[26] = 1, dib[28] = 1;
  TGIFImage picture;
  TGIFFrame& frame = picture.FrameAt(picture.AppendFrame(nullptr));
  EncodeFrameFromDIB(frame, TMemoryStream(dib));
  // Minimum code size 2; codes clear (4), 0 and end (5) in 3 bits; terminator.
  const auto data = frame.SharedItem().CompressedData->Bytes();
  // Codes 4, 0 and 5 in 3 bits fill bits 0 to 8: bit 2 (from 4) and bit 6 (from 5) give 0x44, and
  // bit 8 gives 0x01. The sub-block length is 2 and the terminator is 0.
  EXPECT_EQ(Bytes(data.begin(), data.end()), Bytes({0x02, 0x02, 0x44, 0x01, 0x00}));
  EXPECT_EQ(frame.SharedItem().PixelSize, TPoint({0, 0}));
}

TEST(GifWriter, BadBitmapFilesAreRefused) {
  TGIFImage picture;
  TGIFFrame& frame = picture.FrameAt(picture.AppendFrame(nullptr));
  Bytes dib(62 + 4, 0);
  // A 1 x 1 bitmap (width at 18, height at 22) with 4 bytes of pixel data after the headers.
  dib[0] = 'B', dib[1] = 'M', dib[10] = 62, dib[14] = 40, dib[18] = 1, dib[22] = 1;
  dib[26] = 1;
  // 24 bits per pixel is refused as an encoding error with this message.
  dib[28] = 24;
  EXPECT_THROW(
      {
        try {
          EncodeFrameFromDIB(frame, TMemoryStream(dib));
        } catch (const EInvalidGraphicOperation& e) {
          EXPECT_STREQ(e.what(), "GIF image encoding error");
          throw;
        }
      },
      EInvalidGraphicOperation);
  dib[28] = 8;  // 256 palette entries do not fit in the file
  EXPECT_THROW(EncodeFrameFromDIB(frame, TMemoryStream(dib)), EReadError);
  // 20 bytes do not even hold the two headers.
  EXPECT_THROW(EncodeFrameFromDIB(frame, TMemoryStream(Bytes(20, 0))), EReadError);
}

// Every failing write below targets the same stream, so its size staying at 4 shows no partial
// output was left in it.
TEST(GifWriter, FailuresLeaveTheDestinationUntouched) {
  TMemoryStream out;
  out.WriteBytes(Text("keep"));
  TGIFImage empty;
  try {
    WriteGIFStream(empty, out, true);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_STREQ(e.what(), "No GIF Data to write");
  }
  // A frame without a bitmap cannot be encoded.
  TGIFImage blank;
  blank.AppendFrame(nullptr);
  // A frame without a bitmap cannot be encoded.
  EXPECT_THROW(WriteGIFStream(blank, out, false), EInvalidGraphicOperation);
  // A global table whose size is no power of two.
  auto bitmap = IndexedBitmap(2, 2, 1, [](int32_t x, int32_t) { return x; });
  TGIFImage picture;
  picture.AppendFrame(bitmap.get());
  EncodeMissingFrames(picture);
  // The table was set up by encoding, then damaged so that only the writer's own check can fail.
  picture.HeaderData().ColorTable.EntryCount = 3;
  try {
    WriteGIFStream(picture, out, false);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_STREQ(e.what(), "Wrong number of colors; must be a power of 2");
  }
  EXPECT_EQ(out.Size(), 4);
}

TEST(GifWriter, AbortFromProgressResetsTheFrame) {
  auto bitmap = IndexedBitmap(8, 8, 8, [](int32_t x, int32_t y) { return x ^ y; });
  TGIFImage picture;
  picture.AppendFrame(bitmap.get());
  std::vector<TProgressStage> stages;
  // The handler throws on the first running stage, yet the ending stage is still reported.
  picture.OnProgress = [&](TObject* sender, TProgressStage stage, int, bool, const TRect&,
                           const std::string&) {
    EXPECT_EQ(sender, &picture);
    stages.push_back(stage);
    if (stage == TProgressStage::psRunning) throw EAbort("");
  };
  TMemoryStream out;
  EXPECT_THROW(WriteGIFStream(picture, out, false), EAbort);
  // Nothing reaches the stream when the frame's encoding is aborted.
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(stages,
            std::vector<TProgressStage>(
                {TProgressStage::psStarting, TProgressStage::psRunning, TProgressStage::psEnding}));
  // The frame gets a fresh item without compressed data, while its cached bitmap is kept for a
  // later try.
  EXPECT_FALSE(picture.FrameAt(0).SharedItem().CompressedData);  // a fresh item
  ASSERT_TRUE(picture.FrameAt(0).BitmapCache());                 // the bitmap stays
}

TEST(GifWriter, PrefixedOutputDiffersOnlyByTheLength) {
  auto bitmap = IndexedBitmap(7, 3, 4, [](int32_t x, int32_t) { return x; });
  TGIFImage picture;
  picture.AppendFrame(bitmap.get());
  const Bytes bare = Write(picture);
  const Bytes prefixed = Write(picture, true);
  ASSERT_EQ(prefixed.size(), bare.size() + 4);
  // The prefix is the length of the plain output, little-endian.
  const uint32_t length = prefixed[0] | prefixed[1] << 8 | prefixed[2] << 16 | prefixed[3] << 24;
  EXPECT_EQ(length, bare.size());
  EXPECT_EQ(Bytes(prefixed.begin() + 4, prefixed.end()), bare);
  TMemoryStream data;
  // Writing the data property gives the same bytes as a prefixed write.
  picture.WriteDataProperty(data);
  EXPECT_EQ(Bytes(data.Bytes().begin(), data.Bytes().end()), prefixed);
}

// ---------------------------------------------------------------------------------------------
// Frames read from a stream

TEST(GifWriter, StreamsReadBackAreWrittenByteForByte) {
  // Values x * 17 + y stay below 256, so every pixel's index fits the 8-bit palette.
  auto a = IndexedBitmap(9, 5, 8, [](int32_t x, int32_t y) { return x * 17 + y; });
  auto b = IndexedBitmap(4, 4, 1, [](int32_t x, int32_t y) { return (x + y) & 1; });
  TGIFImage picture;
  picture.AppendFrame(a.get());
  picture.AppendFrame(b.get());
  picture.FrameAt(1).DelayMs = 500;
  picture.FrameAt(1).SetFrameComment({"second"});
  picture.LoopEnabled = true;
  picture.LoopCount = 0;
  picture.HeaderData().CommentLines = {"made here"};
  const Bytes first = Write(picture);

  TGIFImage reread;
  Read(reread, first);
  // Frames read from a stream keep their data, so writing them again reproduces the input exactly,
  // extensions and loop block included.
  EXPECT_EQ(Write(reread), first);
}

// The support Header's packed byte is not compared; writing rebuilds the screen descriptor.
TEST(GifWriter, DamagedDataIsWrittenBackAsRead) {
  // One 2 x 2 image whose data stops after the first sub-block: no terminator, no trailer.
  const Bytes data = {0x02, 0x02, 0x44, 0x01};
  const Bytes stream = Cat(
      {Header(2, 2, {0x000000, 0xFFFFFF}, 0, "GIF87a"), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0}, data});
  TGIFImage picture;
  Read(picture, stream);
  ASSERT_EQ(picture.FrameCount(), 1);
  const Bytes out = Write(picture);
  // The screen descriptor is the writer's own: its colour resolution field is the table size.
  EXPECT_EQ(out[10], 0x80);
  // Background, aspect, table and image descriptor (the 10 bytes after the table) are copied from
  // the input; the data follows as read, with only the trailer added.
  EXPECT_EQ(Bytes(out.begin() + 11, out.end()),
            Cat({Bytes(stream.begin() + 11, stream.begin() + 13 + 6 + 10), data, {0x3B}}));
}

TEST(GifWriter, DamagedFrameBeforeAnotherGetsItsTerminator) {
  // A stream cut off inside its only image; the frame's data has no terminator.
  const Bytes descriptor = {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0};
  const Bytes data = {0x02, 0x02, 0x44, 0x01};
  TGIFImage damaged;
  Read(damaged, Cat({Header(2, 2, {0x000000, 0xFFFFFF}), descriptor, data}));
  ASSERT_TRUE(std::ranges::equal(damaged.FrameAt(0).SharedItem().CompressedData->Bytes(), data));
  // The damaged frame twice in one picture: the first is followed by another image, whose
  // separator a reader would otherwise take for a sub-block length.
  TGIFImage picture;
  picture.AppendFrame(&damaged);
  picture.AppendFrame(&damaged);
  const Bytes out = Write(picture);
  // The first copy gets a 0 terminator before the next image separator.
  EXPECT_TRUE(Contains(out, Cat({data, {0x00, 0x2C}})));
  EXPECT_TRUE(Contains(out, Cat({data, {0x3B}})));  // the last one stays as read
  TGIFImage reread;
  Read(reread, out);
  EXPECT_EQ(reread.FrameCount(), 2);
}

// ---------------------------------------------------------------------------------------------
// Round trips of encoded bitmaps

struct RoundTrip {
  // Bit depth of the indexed bitmap: 1, 4 or 8.
  int bits;
  int32_t width, height;
};

// Gives gtest parameter names such as 13x7At1Bits.
void PrintTo(const RoundTrip& p, std::ostream* out) {
  *out << p.width << "x" << p.height << "At" << p.bits << "Bits";
}

class GifWriterRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(GifWriterRoundTrip, EveryIndexSurvivesBothDecoders) {
  const RoundTrip p = GetParam();
  // The seed comes from the parameters, so each case is repeatable and differs from the others:
  // bits 1, width 13 and height 7 give 7919 + 403 + 7 = 8329.
  std::mt19937 random(static_cast<unsigned>(p.bits * 7919 + p.width * 31 + p.height));
  const int colors = 1 << p.bits;
  // Random runs: short strings fill the table quickly, runs make long strings.
  std::vector<uint8_t> indices(static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
  for (size_t i = 0; i < indices.size();) {
    const uint8_t v = static_cast<uint8_t>(random() % colors);
    // Each run repeats one index 1 to 4 times and is cut short at the last pixel.
    for (size_t run = 1 + random() % 4; run > 0 && i < indices.size(); --run) indices[i++] = v;
  }
  const auto at = [&](int32_t x, int32_t y) {
    // Indices are stored row-major, one byte per pixel, as the comparison with giflib's output
    // needs.
    return indices[static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)];
  };
  auto bitmap = IndexedBitmap(p.width, p.height, p.bits, at);
  TGIFImage picture;
  picture.AppendFrame(bitmap.get());
  const Bytes file = Write(picture);

  TGIFImage reread;
  Read(reread, file);
  TBitmap& decoded = reread.FrameAt(0).FrameBitmap();
  EXPECT_FALSE(reread.FrameAt(0).DataDamaged);
  ASSERT_EQ(decoded.Width(), p.width);
  ASSERT_EQ(decoded.Height(), p.height);
  // Both decoders must agree with the source: giflib's frame indices are compared as a whole, and
  // this library's decoded bitmap pixel by pixel.
  const std::vector<Bytes> giflib = GiflibFrames(file);
  ASSERT_EQ(giflib.size(), 1u);
  EXPECT_EQ(giflib[0], indices);
  int mismatches = 0;
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x) mismatches += IndexAt(decoded, x, y) != at(x, y);
  EXPECT_EQ(mismatches, 0);
}

// The cases are single pixels at each depth, a one-pixel column and row, odd small sizes, and
// sizes with enough codes to fill GIF's 12-bit string table.
INSTANTIATE_TEST_SUITE_P(Sizes, GifWriterRoundTrip,
                         testing::Values(RoundTrip{1, 1, 1}, RoundTrip{4, 1, 1}, RoundTrip{8, 1, 1},
                                         RoundTrip{1, 1, 1000}, RoundTrip{8, 1000, 1},
                                         RoundTrip{1, 13, 7}, RoundTrip{4, 33, 9},
                                         RoundTrip{8, 37, 11}, RoundTrip{1, 301, 211},
                                         RoundTrip{4, 257, 199}, RoundTrip{8, 401, 303}));

TEST(GifWriter, AnimationRoundTripsThroughGiflib) {
  TGIFImage picture;
  for (int f = 0; f < 3; ++f) {
    // The middle frame is 1 bit deep and the others 8, and the widths are 20, 21 and 22, so frames
    // differ in both table size and width.
    auto bitmap = IndexedBitmap(20 + f, 10, f == 1 ? 1 : 8,
                                [f](int32_t x, int32_t y) { return (x * y + f) & 1; });
    picture.AppendFrame(bitmap.get());
    picture.FrameAt(f).DelayMs = 100;
  }
  picture.LoopEnabled = true;
  const std::vector<Bytes> frames = GiflibFrames(Write(picture));
  ASSERT_EQ(frames.size(), 3u);
  for (int f = 0; f < 3; ++f)
    for (int32_t y = 0; y < 10; ++y)
      for (int32_t x = 0; x < 20 + f; ++x)
        ASSERT_EQ(frames[f][static_cast<size_t>(y * (20 + f) + x)], (x * y + f) & 1);
}

// ---------------------------------------------------------------------------------------------
// Deep bitmaps

std::unique_ptr<TBitmap> DeepBitmap(int32_t width, int32_t height,
                                    const std::function<TPixel(int32_t, int32_t)>& f) {
  auto bitmap = std::make_unique<TBitmap>();
  // Pixels are written as 24-bit colour, so writing has to build a palette itself.
  bitmap->SetPixelFormat(TPixelFormat::pf24bit);
  bitmap->SetSize(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) bitmap->PixelRow(y)[x] = f(x, y);
  return bitmap;
}

TEST(GifWriter, DeepBitmapWithFewColoursKeepsThemExactly) {
  // 240 distinct colours.
  const auto colour = [](int32_t x, int32_t y) {
    const auto i = static_cast<uint32_t>((x + 3 * y) % 240);
    // i * 1000003 is kept to 24 bits with an opaque alpha byte; the colours fit in a 256-entry
    // table, so none needs to be approximated.
    return 0xFF000000u | (i * 1000003u & 0xFFFFFFu);
  };
  auto bitmap = DeepBitmap(61, 29, colour);
  TGIFImage picture;
  picture.AppendFrame(bitmap.get());
  TGIFImage reread;
  Read(reread, Write(picture));
  // With few colours, writing does not switch the frame to grayscale.
  EXPECT_FALSE(picture.FrameAt(0).GrayscaleReduced);
  TBitmap& decoded = reread.FrameAt(0).FrameBitmap();
  for (int32_t y = 0; y < 29; ++y)
    for (int32_t x = 0; x < 61; ++x)
      ASSERT_EQ(decoded.PixelAt(x, y), colour(x, y)) << x << "," << y;
}

TEST(GifWriter, GrayscaleReductionGivesGreyLevels) {
  auto bitmap = DeepBitmap(16, 16, [](int32_t x, int32_t y) {
    // Red is x * 16 and blue is y * 16, giving 256 colours that are far from grey.
    return 0xFF000000u | static_cast<uint32_t>(x * 16) << 16 | static_cast<uint32_t>(y * 16);
  });
  TGIFImage picture;
  picture.AppendFrame(bitmap.get());
  picture.FrameAt(0).GrayscaleReduced = true;
  EncodeMissingFrames(picture);
  const TRGBTable& table = picture.FrameAt(0).SharedItem().ColorTable;
  ASSERT_EQ(table.EntryCount, 256);
  // Table entries 0, 51, ..., 255 are checked to be exact greys, with entry i equal to (i, i, i).
  for (int i = 0; i < 256; i += 51) EXPECT_EQ(TripleToColor(table.Entries[i]), RGBColor(i, i, i));
  EXPECT_TRUE(picture.FrameAt(0).GrayscaleReduced);
}

}  // namespace
