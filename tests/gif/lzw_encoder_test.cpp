#include "gif/lzw_encoder.h"

#include "gif/dib_rows.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/gfx/bitmap_file.h"
#include "tests/support/gif_bytes.h"
#include "tests/support/giflib_reader.h"

namespace {

// A picture of one byte per index, top row first, and its bottom-up packed bitmap rows.
struct TPicture {
  int32_t width = 0, height = 0;
  int bits = 8;
  std::vector<uint8_t> indices;

  size_t Stride() const { return DibStride(width, bits); }
  std::vector<uint8_t> Packed() const {
    std::vector<uint8_t> rows(Stride() * height);
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = rows.data() + (height - 1 - y) * Stride();
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t p = indices[static_cast<size_t>(y) * width + x];
        if (bits == 8) row[x] = p;
        if (bits == 4) row[x / 2] |= x % 2 ? p : p << 4;
        if (bits == 1) row[x / 8] |= p << (7 - x % 8);
      }
    }
    return rows;
  }
};

std::vector<uint8_t> Encode(const TPicture& picture, const TProgressCallback* progress = nullptr) {
  const std::vector<uint8_t> rows = picture.Packed();
  TMemoryStream out;
  EncodeFramePixels(out, {picture.width, picture.height, picture.bits, rows.data()}, progress);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// The GIF writer's encoder as it is described, step by step: a 17777-slot hash table with linear
// probing over a 4096-entry string table, and the bit buffer of 260 bytes. The fast encoder must
// give the same bytes. `resets` collects the pixel numbers at which code 4094 was assigned.
std::vector<uint8_t> ReferenceEncode(const TPicture& picture,
                                     std::vector<size_t>* resets = nullptr) {
  struct TEntry {
    uint16_t prefix = 0, code = 0;
    uint8_t suffix = 0;
  };
  constexpr int kSlots = 17777;
  std::vector<TEntry> strings(4096);
  std::vector<int> slots(kSlots, -1);  // string-table entry, -1 when empty

  std::vector<uint8_t> out;
  uint32_t bitCount = 0;
  int codeSize = 0;
  std::array<uint8_t, 260> buffer{};
  auto putCode = [&](uint32_t code) {
    const uint32_t i = bitCount / 8, shifted = code << (bitCount % 8);
    buffer[i] |= shifted & 0xFF;
    buffer[i + 1] = (shifted >> 8) & 0xFF;
    buffer[i + 2] = (shifted >> 16) & 0xFF;
    bitCount += codeSize;
    if (bitCount >= 2040) {
      out.push_back(255);
      out.insert(out.end(), buffer.begin(), buffer.begin() + 255);
      buffer[0] = buffer[255];
      buffer[1] = buffer[256];
      std::fill(buffer.begin() + 2, buffer.begin() + 257, 0);
      bitCount -= 2040;
    }
  };
  auto firstPixelHash = [](uint32_t p) { return (p + 3) * 301; };

  const int c0 = picture.bits == 1 ? 3 : picture.bits + 1;
  const int m = c0 - 1;
  out.push_back(static_cast<uint8_t>(m));
  const uint32_t clear = 1u << m, end = clear + 1;
  uint32_t last = end, limit = 1u << c0, prefix = 0, h = 0;
  uint16_t j = 0;
  codeSize = c0;
  putCode(clear);
  size_t pixelNumber = 0;
  for (const uint8_t p : picture.indices) {
    ++j;
    if (j == 1) {
      prefix = p;
      h = firstPixelHash(p);
    } else {
      h = ((p + j + 4) * h) % kSlots;
      while (slots[h] >= 0 &&
             !(strings[slots[h]].prefix == prefix && strings[slots[h]].suffix == p))
        h = (h + 1) % kSlots;
      if (slots[h] >= 0) {
        prefix = strings[slots[h]].code;
      } else {
        putCode(prefix);
        ++last;
        strings[last] = {static_cast<uint16_t>(prefix), static_cast<uint16_t>(last), p};
        slots[h] = static_cast<int>(last);
        prefix = p;
        h = firstPixelHash(p);
        j = 1;
        if (last >= limit) {
          limit *= 2;
          ++codeSize;
        } else if (last >= 4094) {
          if (resets) resets->push_back(pixelNumber);
          putCode(prefix);
          putCode(clear);
          j = 0;
          last = end;
          codeSize = c0;
          limit = 1u << c0;
          std::fill(slots.begin(), slots.end(), -1);
        }
      }
    }
    ++pixelNumber;
  }
  putCode(prefix);
  putCode(end);
  const uint32_t n = (bitCount + 7) / 8;
  if (n > 0) {
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  out.push_back(0);
  return out;
}

// giflib's decoding of the picture's image data.
std::vector<uint8_t> DecodeWithGiflib(const TPicture& picture, const Bytes& data) {
  return GiflibImageIndices(static_cast<uint16_t>(picture.width),
                            static_cast<uint16_t>(picture.height), picture.bits, data);
}

// Pixels drawn from `colors` values, each repeated a random run length of up to `maxRun`.
TPicture MakePicture(int32_t width, int32_t height, int bits, int colors, int maxRun,
                     uint32_t seed) {
  TPicture picture{width, height, bits, {}};
  std::mt19937 random(seed);
  const size_t count = static_cast<size_t>(width) * height;
  while (picture.indices.size() < count) {
    const auto value = static_cast<uint8_t>(random() % colors);
    const size_t run = 1 + random() % maxRun;
    picture.indices.insert(picture.indices.end(), std::min(run, count - picture.indices.size()),
                           value);
  }
  return picture;
}

struct TCase {
  const char* name;
  int32_t width, height;
  int bits, colors, maxRun;
};

const TCase kCases[] = {
    {"1x1 8-bit", 1, 1, 8, 256, 1},
    {"1x1000 8-bit column", 1, 1000, 8, 256, 3},
    {"1000x1 1-bit row", 1000, 1, 1, 2, 5},
    {"odd width 1-bit", 37, 53, 1, 2, 9},
    {"odd width 4-bit", 13, 29, 4, 16, 2},
    {"noise 1-bit, many clears", 999, 301, 1, 2, 1},
    {"noise 4-bit, many clears", 333, 203, 4, 16, 1},
    {"noise 8-bit, many clears", 517, 259, 8, 256, 1},
    {"low entropy 8-bit", 640, 480, 8, 4, 40},
    {"few colours in 8 bits", 301, 211, 8, 16, 3},
    {"long runs 1-bit", 2000, 300, 1, 2, 400},
    {"one colour", 800, 600, 8, 1, 1},
    // Runs of every length up to 300 between single pixels, over many clears: the run path
    // starting and ending anywhere in a string, across row ends and at restarts.
    {"long runs among noise 8-bit", 1031, 409, 8, 256, 300},
    {"long runs of three colours 4-bit", 700, 300, 4, 3, 64},
};

TEST(LzwEncoder, MatchesTheHashTableEncoderAndRoundTripsThroughGiflib) {
  uint32_t seed = 1;
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const TPicture picture = MakePicture(c.width, c.height, c.bits, c.colors, c.maxRun, seed++);
    const std::vector<uint8_t> encoded = Encode(picture);
    ASSERT_EQ(encoded, ReferenceEncode(picture));
    EXPECT_EQ(DecodeWithGiflib(picture, encoded), picture.indices);
  }
}

// A smooth picture like a photo or a rendered background: sums of waves quantised to `bits`
// bits, which make long strings, deep string trees and runs that begin and end anywhere in a row.
TPicture MakeSmoothPicture(int32_t width, int32_t height, int bits) {
  TPicture picture{width, height, bits, {}};
  const int levels = 1 << bits;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const double wave = std::sin(x * 0.031 + y * 0.007) + std::sin(y * 0.043 - x * 0.011) +
                          0.5 * std::sin((x + 2 * y) * 0.17);
      const int level = static_cast<int>((wave + 2.5) / 5.0 * levels);
      picture.indices.push_back(static_cast<uint8_t>(std::clamp(level, 0, levels - 1)));
    }
  return picture;
}

TEST(LzwEncoder, MatchesTheHashTableEncoderOnSmoothPictures) {
  for (const int bits : {1, 4, 8})
    for (const int32_t width : {479, 640, 1920}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << width << " wide");
      const TPicture picture = MakeSmoothPicture(width, 150, bits);
      const std::vector<uint8_t> encoded = Encode(picture);
      ASSERT_EQ(encoded, ReferenceEncode(picture));
      EXPECT_EQ(DecodeWithGiflib(picture, encoded), picture.indices);
    }
}

// Rows of a picture, one vector each; logs what the encoder asks and tells;
// gives up after row `abandonAfter`.
class TLoggingRows : public TRowSource {
 public:
  explicit TLoggingRows(const TPicture& picture) : picture_(picture) {}
  int32_t RowCount() const override { return picture_.height; }
  std::span<const uint8_t> Row(int32_t y) override {
    log += " row" + std::to_string(y);
    return {picture_.indices.data() + static_cast<size_t>(y) * picture_.width,
            static_cast<size_t>(picture_.width)};
  }
  void Started() override { log += " started"; }
  void RowEncoded(int32_t y) override {
    log += " done" + std::to_string(y);
    done = y;
  }
  bool Abandoned() const override { return done == abandonAfter; }
  std::string log;
  int32_t done = -1, abandonAfter = -1;

 private:
  const TPicture& picture_;
};

// The string table outlives a call: each encoding must leave no string behind for the next, also
// at another pixel depth, after an abort, and when one encoding runs inside another's progress
// report.
TEST(LzwEncoder, EveryCallStartsFromAnEmptyStringTable) {
  const TPicture pictures[] = {
      MakePicture(517, 259, 8, 256, 1, 11),  // many restarts
      MakePicture(333, 203, 4, 16, 2, 12),   //
      MakePicture(640, 48, 8, 4, 40, 13),    // stops short of a restart
      MakePicture(999, 31, 1, 2, 3, 14),     //
      MakePicture(301, 211, 8, 16, 3, 15),
  };
  for (int pass = 0; pass < 2; ++pass)
    for (const TPicture& picture : pictures) {
      SCOPED_TRACE(testing::Message() << "pass " << pass << ", " << picture.bits << " bits");
      ASSERT_EQ(Encode(picture), ReferenceEncode(picture));
    }

  const TProgressCallback abortHalfway = [](TProgressStage s, int p, const std::string&) {
    if (s == TProgressStage::psRunning && p >= 50) throw EAbort("Operation aborted");
  };
  EXPECT_THROW(Encode(pictures[0], &abortHalfway), EAbort);
  EXPECT_EQ(Encode(pictures[4]), ReferenceEncode(pictures[4]));
  for (const int32_t row : {0, 100, 258}) {  // given up by its source, at the end too
    TLoggingRows abandoned(pictures[0]);
    abandoned.abandonAfter = row;
    TMemoryStream part;
    EncodeLzw(abandoned, pictures[0].bits, part);
    EXPECT_EQ(Encode(pictures[4]), ReferenceEncode(pictures[4]));
  }

  std::vector<uint8_t> inner;
  const TProgressCallback encodeAnother = [&](TProgressStage s, int p, const std::string&) {
    if (s == TProgressStage::psRunning && p >= 50 && inner.empty()) inner = Encode(pictures[2]);
  };
  EXPECT_EQ(Encode(pictures[0], &encodeAnother), ReferenceEncode(pictures[0]));
  EXPECT_EQ(inner, ReferenceEncode(pictures[2]));
  EXPECT_EQ(Encode(pictures[2]), ReferenceEncode(pictures[2]));
}

TEST(LzwEncoder, RestartAtTheLastPixelOrAtARowEnd) {
  // Find where the first restart (code 4094 assigned) falls in a noisy stream, then cut pictures
  // so that it falls on the very last pixel, and on the last pixel of the first row.
  const TPicture noise = MakePicture(20000, 1, 8, 256, 1, 99);
  std::vector<size_t> resets;
  ReferenceEncode(noise, &resets);
  ASSERT_FALSE(resets.empty());
  const auto cut = static_cast<int32_t>(resets.front() + 1);
  for (const int32_t height : {1, 2}) {
    SCOPED_TRACE(height);
    TPicture picture{cut, height, 8, {}};
    picture.indices.assign(noise.indices.begin(), noise.indices.begin() + int64_t{cut} * height);
    const std::vector<uint8_t> encoded = Encode(picture);
    ASSERT_EQ(encoded, ReferenceEncode(picture));
    EXPECT_EQ(DecodeWithGiflib(picture, encoded), picture.indices);
  }
}

TEST(LzwEncoder, SubBlocksHold255BytesButTheLast) {
  const TPicture picture = MakePicture(300, 300, 8, 256, 2, 7);
  const std::vector<uint8_t> encoded = Encode(picture);
  size_t at = 1, blocks = 0;
  while (encoded.at(at) == 255) {
    at += 256;
    ++blocks;
  }
  EXPECT_GT(blocks, 100u);
  ASSERT_GE(encoded.at(at), 1);  // the last block holds 1..254 bytes here, then the terminator
  EXPECT_EQ(at + 1 + encoded[at] + 1, encoded.size());
  EXPECT_EQ(encoded.back(), 0);
}

TEST(LzwEncoder, ExactSmallStreams) {
  struct TFixture {
    const char* name;
    int32_t width, height;
    int bits;
    std::vector<uint8_t> pixels, expected;
  };
  const std::vector<TFixture> fixtures = {
      // Empty frames give the codes clear, 0, end.
      {"2 colours, 0x0: m = 2, codes 4 0 5 at 3 bits",
       0,
       0,
       1,
       {},
       {0x02, 0x02, 0b01'000'100, 0b1, 0x00}},
      {"16 colours, 5x0: m = 4, codes 16 0 17 at 5 bits",
       5,
       0,
       4,
       {},
       {0x04, 0x02, 0b000'10000, 0b0'10001'00, 0x00}},
      {"256 colours, 0x7: m = 8, codes 256 0 257 at 9 bits",
       0,
       7,
       8,
       {},
       {0x08, 0x04, 0x00, 0b0000000'1, 0b00000'1'00, 0b00000'1'00, 0x00}},
      // Pixels 7 7 7: codes clear, 7, then 258 = "7 7" found again, end.
      {"three equal pixels",
       3,
       1,
       8,
       {7, 7, 7},
       {0x08, 0x05, 0x00, 0b00001111, 0b00001000, 0b00001100, 0b00001000, 0x00}},
  };
  for (const TFixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const TPicture picture{f.width, f.height, f.bits, f.pixels};
    EXPECT_EQ(Encode(picture), f.expected);
    EXPECT_EQ(ReferenceEncode(picture), f.expected);
  }
}

TEST(LzwEncoder, TakesRowsFromAnySource) {
  // The same bytes as from the packed bitmap; the source hears of the start once the code size
  // byte is out, and of each row once it is encoded.
  const TPicture picture = MakePicture(37, 3, 4, 16, 3, 21);
  TLoggingRows rows(picture);
  TMemoryStream out;
  EncodeLzw(rows, picture.bits, out);
  EXPECT_EQ(std::vector<uint8_t>(out.Bytes().begin(), out.Bytes().end()), Encode(picture));
  EXPECT_EQ(rows.log, " started row0 done0 row1 done1 row2 done2");

  // A source that gives up after row 1 is asked for no further row.
  TLoggingRows abandoned(picture);
  abandoned.abandonAfter = 1;
  TMemoryStream part;
  EncodeLzw(abandoned, picture.bits, part);
  EXPECT_EQ(abandoned.log, " started row0 done0 row1 done1");
}

struct TReport {
  TProgressStage stage;
  int percent;
  std::string message;
  bool operator==(const TReport&) const = default;
};

TEST(LzwEncoder, ReportsProgressPerRow) {
  std::vector<TReport> reports;
  const TProgressCallback callback = [&](TProgressStage s, int p, const std::string& m) {
    reports.push_back({s, p, m});
  };
  Encode(MakePicture(4, 3, 4, 16, 1, 3), &callback);
  const std::vector<TReport> expected = {{TProgressStage::psStarting, 0, ""},
                                         {TProgressStage::psRunning, 33, ""},
                                         {TProgressStage::psRunning, 66, ""},
                                         {TProgressStage::psRunning, 100, ""},
                                         {TProgressStage::psEnding, 100, ""}};
  EXPECT_EQ(reports, expected);
}

TEST(LzwEncoder, AnAbortFromTheCallbackEndsWithItsMessage) {
  std::vector<TReport> reports;
  const TProgressCallback callback = [&](TProgressStage s, int p, const std::string& m) {
    reports.push_back({s, p, m});
    if (s == TProgressStage::psRunning && p >= 50) throw EAbort("Operation aborted");
  };
  EXPECT_THROW(Encode(MakePicture(8, 4, 8, 256, 1, 4), &callback), EAbort);
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports.back(), (TReport{TProgressStage::psEnding, 0, "Operation aborted"}));
}

TEST(LzwEncoder, AFailingDestinationPassesItsError) {
  class TFullStream : public TMemoryStream {
   public:
    size_t Write(const void* buffer, size_t count) override {
      return Size() + count > 100 ? 0 : TMemoryStream::Write(buffer, count);
    }
  } full;
  std::string lastMessage;
  const TProgressCallback callback = [&](TProgressStage, int, const std::string& m) {
    lastMessage = m;
  };
  const TPicture picture = MakePicture(100, 100, 8, 256, 1, 5);
  const std::vector<uint8_t> rows = picture.Packed();
  EXPECT_THROW(EncodeFramePixels(full, {100, 100, 8, rows.data()}, &callback), EWriteError);
  EXPECT_EQ(lastMessage, "Stream write error");
}

TEST(LzwEncoder, RejectsWhatIsNotAnIndexedBitmap) {
  const uint8_t pixels[4] = {};
  const TEncodeSource bad[] = {
      {1, 1, 2, pixels}, {1, 1, 24, pixels}, {-1, 1, 8, pixels}, {1, -1, 8, pixels}, {1, 1, 8}};
  for (const TEncodeSource& source : bad) {
    TMemoryStream out;
    bool reported = false;
    const TProgressCallback callback = [&](TProgressStage, int, const std::string&) {
      reported = true;
    };
    try {
      EncodeFramePixels(out, source, &callback);
      ADD_FAILURE() << "accepted " << source.Width << "x" << source.Height << "@"
                    << source.BitsPerPixel;
    } catch (const EInvalidGraphicOperation& error) {
      EXPECT_STREQ(error.what(), "GIF image encoding error");
    }
    EXPECT_EQ(out.Size(), 0);
    EXPECT_FALSE(reported);
  }
}

}  // namespace
