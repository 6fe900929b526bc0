// Pictures read from outside bytes other than through the GIF reader's own tests: bitmap files
// and clipboard bitmaps with hostile headers (each refused at once with a message that names
// the picture's size or the offending offset), and GIF, bitmap, icon and animated-cursor files
// cut at every byte (each read or refused with the toolkit's own error, never a crash: the
// sanitizer build runs this too).
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/exchange/clipboard.h"
#include "platform/gfx/animated_cursor.h"
#include "platform/gfx/icon.h"
#include "platform/gfx/pixel_budget.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

struct TBitmapFields {
  int32_t Width = 2, Height = 2;
  uint16_t Bits = 8;
  uint32_t HeaderSize = 40;
  uint32_t ColorsUsed = 0;
  int64_t PixelOffset = -1;  // -1: right after the colour table
  size_t PixelBytes = 8;     // bytes that follow the table
};

// A bitmap file with the given header fields and as many pixel bytes as asked for, whatever
// the header claims.
Bytes BitmapFile(const TBitmapFields& f) {
  const uint32_t entries = f.Bits <= 8 ? (f.ColorsUsed != 0 ? f.ColorsUsed : 1u << f.Bits) : 0;
  const uint32_t table = f.Bits <= 8 && entries <= 256 ? entries * 4 : 0;
  const auto offset = static_cast<uint32_t>(f.PixelOffset >= 0 ? f.PixelOffset : 54 + table);
  Bytes out{'B', 'M'};
  Put32(out, static_cast<uint32_t>(54 + table + f.PixelBytes));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, f.HeaderSize);
  Put32(out, static_cast<uint32_t>(f.Width));
  Put32(out, static_cast<uint32_t>(f.Height));
  Put16(out, 1);
  Put16(out, f.Bits);
  Put32(out, 0);  // uncompressed
  Put32(out, static_cast<uint32_t>(f.PixelBytes));
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, f.ColorsUsed);
  Put32(out, 0);
  for (uint32_t i = 0; i < table; ++i) out.push_back(static_cast<uint8_t>(i));
  out.resize(out.size() + f.PixelBytes, 0x5A);
  return out;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

// Seconds of processor time `work` takes.
template <class Work>
double CpuSeconds(Work&& work) {
  const std::clock_t start = std::clock();
  work();
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

struct THostileCase {
  const char* Name;
  TBitmapFields Fields;
  const char* Message;  // what the error says
};

const THostileCase kHostileCases[] = {
    {"zero width, huge height",
     {.Width = 0, .Height = INT32_MAX, .PixelBytes = 0},
     "a bitmap of 0 x 2147483647 pixels is over the pixel budget of 268435456 pixels"},
    {"huge negative height (top-down)",
     {.Width = 1, .Height = -INT32_MAX},
     "a bitmap of 1 x 2147483647 pixels is over the pixel budget"},
    {"zero width, huge negative height",
     {.Width = 0, .Height = -INT32_MAX, .PixelBytes = 0},
     "a bitmap of 0 x 2147483647 pixels is over the pixel budget"},
    {"most negative height",
     {.Width = 1, .Height = INT32_MIN},
     "a bitmap of 1 x 2147483648 pixels is over the pixel budget"},
    {"sizes that overflow 32 bits",
     {.Width = INT32_MAX, .Height = INT32_MAX, .Bits = 32},
     "a bitmap of 2147483647 x 2147483647 pixels is over the pixel budget"},
    {"pixel offset past the end",
     {.Width = 1, .Height = 1, .Bits = 24, .PixelOffset = 30054, .PixelBytes = 4},
     "the pixels of a 1 x 1 picture (4 bytes at offset 30054) run past the end of its 58 bytes"},
    {"pixels cut short",
     {.Width = 16, .Height = 16, .PixelBytes = 100},
     "the pixels of a 16 x 16 picture (256 bytes at offset 1078) run past the end"},
    {"colour table past the end",
     {.ColorsUsed = 0xFFFFFFFF, .PixelBytes = 4},
     "its colour table (256 entries at offset 54) runs past the end"},
    {"info header past the end",
     {.HeaderSize = 0xFFFFFFF0},
     "its colour table (256 entries at offset 4294967294) runs past the end"},
    {"negative width", {.Width = -5}, "its width is negative (-5)"},
};

// The error a read raises, "" when it succeeds; anything but the toolkit's own is a failure.
template <class Read>
std::string ErrorOf(Read&& read) {
  try {
    read();
  } catch (const Exception& error) {
    return error.what();
  }
  return "";
}

TEST(HostileBitmapTest, EveryReaderRefusesAtOnceNamingTheSize) {
  for (const THostileCase& c : kHostileCases) {
    SCOPED_TRACE(c.Name);
    const Bytes file = BitmapFile(c.Fields);
    // A bitmap file through the stream reader, the same bytes as a clipboard bitmap, and the
    // clipboard bitmap pasted into a GIF picture (which converts it into a frame).
    std::string fromFile, fromClipboard, intoPicture;
    const double seconds = CpuSeconds([&] {
      fromFile = ErrorOf([&] {
        TBitmap bitmap;
        TMemoryStream stream(file);
        bitmap.ReadFromStream(stream);
      });
      const std::span<const uint8_t> dib = std::span(file).subspan(14);
      fromClipboard = ErrorOf([&] {
        TBitmap bitmap;
        bitmap.PasteFromClipboard(kClipboardDIB, dib, nullptr);
      });
      Clipboard().Clear();
      intoPicture = ErrorOf([&] {
        TGIFImage picture;
        picture.PasteFromClipboard(kClipboardDIB, dib, nullptr);
      });
    });
    EXPECT_NE(fromFile.find(c.Message), std::string::npos) << c.Name << ": " << fromFile;
    if (c.Fields.PixelOffset < 0) {  // the clipboard computes the offset itself
      EXPECT_NE(fromClipboard.find(c.Message), std::string::npos) << fromClipboard;
      EXPECT_EQ(intoPicture, fromClipboard);
    }
    // Well under a second each, counted in processor time with a wide margin.
    EXPECT_LT(seconds, 1.0);
  }
}

TEST(HostileBitmapTest, ARaisedBudgetStillNamesTheSizeNotAWrappedNumber) {
  SetPicturePixelBudget(INT64_MAX);
  const std::string error = ErrorOf([] {
    TBitmap bitmap;
    TMemoryStream stream(BitmapFile({.Width = INT32_MAX, .Height = INT32_MAX, .Bits = 32}));
    bitmap.ReadFromStream(stream);
  });
  SetPicturePixelBudget(kDefaultPicturePixelBudget);
  EXPECT_NE(error.find("of a 2147483647 x 2147483647 picture"), std::string::npos) << error;
}

// A side of 0 within the budget: no pixels, but a reader that walked the other side's rows
// (or columns) would take minutes over a file of a few dozen bytes.
TEST(HostileBitmapTest, ASideOfZeroReadsAsEmptyAtOnce) {
  const int32_t huge = static_cast<int32_t>(kDefaultPicturePixelBudget - 1);
  for (const TBitmapFields& fields :
       {TBitmapFields{.Width = 0, .Height = huge, .Bits = 4, .PixelBytes = 16},
        TBitmapFields{.Width = 0, .Height = -huge, .Bits = 24, .PixelBytes = 16},
        TBitmapFields{.Width = huge, .Height = 0, .Bits = 1, .PixelBytes = 16}}) {
    SCOPED_TRACE(std::to_string(fields.Width) + " x " + std::to_string(fields.Height));
    const Bytes file = BitmapFile(fields);
    const double seconds = CpuSeconds([&] {
      TBitmap fromFile;
      TMemoryStream stream(file);
      fromFile.ReadFromStream(stream);
      EXPECT_TRUE(fromFile.Width() == 0 && fromFile.Height() == 0);
      TBitmap decoded;
      EXPECT_TRUE(DecodeBitmapFile(decoded, file));
      EXPECT_TRUE(decoded.Width() == 0 && decoded.Height() == 0);
      TBitmap fromClipboard;
      fromClipboard.PasteFromClipboard(kClipboardDIB, std::span(file).subspan(14), nullptr);
      EXPECT_TRUE(fromClipboard.Width() == 0 && fromClipboard.Height() == 0);
    });
    EXPECT_LT(seconds, 1.0);
  }
}

TEST(HostileBitmapTest, AValidBitmapStillReads) {
  TBitmapFields fields{.Width = 3, .Height = -2, .PixelBytes = 8};
  TBitmap bitmap;
  TMemoryStream stream(BitmapFile(fields));
  bitmap.ReadFromStream(stream);
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.Height(), 2);
  // Index 0x5A: the table's bytes count up from 0, so entry 90 is bytes 360 to 363 (0x68 ...).
  EXPECT_EQ(bitmap.PixelAt(0, 0), 0xFF6A6968u);
}

// ---------------------------------------------------------------------------------------------
// Every prefix of a few files

template <class Read>
void ReadEveryPrefix(const Bytes& file, Read&& read) {
  for (size_t length = 0; length <= file.size(); ++length) {
    const Bytes cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(length));
    try {
      read(cut);
    } catch (const Exception&) {
    }
  }
}

TEST(TruncationSweepTest, GifFilesCutAtEveryByte) {
  for (const char* name : {"lzw-cases/clear-after-clear.gif", "lzw-cases/no-color-table.gif",
                           "peterdn-gif-test-suite/gifs/animated_loop_interlaced.gif"}) {
    SCOPED_TRACE(name);
    const Bytes file = ReadFile(std::string(BONUS_TEST_DATA) + "/" + name);
    ASSERT_GT(file.size(), 100u);
    int decoded = 0;
    ReadEveryPrefix(file, [&](const Bytes& cut) {
      TGIFImage picture;
      TMemoryStream stream(cut);
      ReadGIFStream(picture, static_cast<int32_t>(cut.size()), stream, false);
      for (int i = 0; i < picture.FrameCount(); ++i) {
        (void)picture.FrameAt(i).FrameBitmap();
        ++decoded;
      }
    });
    EXPECT_GT(decoded, 0);  // the longer prefixes give frames
  }
}

TEST(TruncationSweepTest, BitmapFilesCutAtEveryByteAreRefused) {
  for (const char* name : {"bpp1.bmp", "bpp4.bmp", "bpp24.bmp", "bpp32-topdown.bmp"}) {
    SCOPED_TRACE(name);
    const Bytes file = ReadFile(std::string(BONUS_FUZZ_DIR) + "/corpus-bitmap/" + name);
    size_t read = 0;
    ReadEveryPrefix(file, [&](const Bytes& cut) {
      TBitmap bitmap;
      TMemoryStream stream(cut);
      bitmap.ReadFromStream(stream);
      EXPECT_EQ(cut.size(), file.size()) << "a cut file was read";
      ++read;
    });
    EXPECT_EQ(read, 1u);  // the whole file
  }
}

TEST(TruncationSweepTest, IconAndCursorFilesCutAtEveryByte) {
  for (const char* name :
       {"corpus-icon/two-sizes.ico", "corpus-icon/alpha-no-mask.ico", "corpus-icon/mono.cur"}) {
    SCOPED_TRACE(name);
    const Bytes file = ReadFile(std::string(BONUS_FUZZ_DIR) + "/" + name);
    ReadEveryPrefix(file, [&](const Bytes& cut) {
      TIcon icon;
      icon.LoadFromBytes(cut);
      TGIFImage picture;
      picture.AppendFrame(&icon);
    });
  }
  const Bytes cursor = ReadFile(std::string(BONUS_FUZZ_DIR) + "/corpus-cursor/sequence-rates.ani");
  size_t read = 0;
  ReadEveryPrefix(cursor, [&](const Bytes& cut) {
    TAnimatedCursor animated;
    animated.LoadFromBytes(cut);
    TGIFImage picture;
    picture.CopyContentsFrom(&animated);
    EXPECT_EQ(picture.FrameCount(), 4);  // every step, or nothing
    ++read;
  });
  EXPECT_GE(read, 1u);
}

}  // namespace
