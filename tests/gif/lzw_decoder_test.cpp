#include "gif/lzw_decoder.h"

#include "gif/dib_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "tests/support/gif_bytes.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Building code streams (see also tests/support/gif_bytes.h).

// A plain GIF LZW encoder of an index image. clearWhenFull false lets the table fill up and run
// on with 12-bit codes; leadingClear false leaves out the clear code that streams usually start
// with.
Bytes EncodeLzw(const Bytes& pixels, unsigned m, bool clearWhenFull, bool leadingClear = true) {
  const unsigned clear = 1u << m;
  CodeWriter out(m);
  std::map<std::pair<unsigned, uint8_t>, unsigned> table;
  unsigned next = clear + 2;
  if (leadingClear) out << clear;
  if (!pixels.empty()) {
    unsigned current = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
      const auto found = table.find({current, pixels[i]});
      if (found != table.end()) {
        current = found->second;
        continue;
      }
      out << current;
      if (next < 4096) {
        table[{current, pixels[i]}] = next++;
      } else if (clearWhenFull) {
        out << clear;
        table.clear();
        next = clear + 2;
      }
      current = pixels[i];
    }
    out << current;
  }
  out << clear + 1;
  return out.bytes();
}

// ---------------------------------------------------------------------------------------------
// A reference decoder, step by step as standard GIF LZW decoding is described, with the rules
// this library keeps for damaged data: a code reader that holds one sub-block and 3 carried
// bytes, prefix and suffix tables zero-filled once per call (so never-assigned slots read as the
// string 0 0 and slots assigned before a clear code keep their strings), a pixel stack, a
// per-pixel sink.

struct ProgressEvent {
  TProgressStage stage;
  int percent;
  std::string message;
  bool operator==(const ProgressEvent&) const = default;
};

struct Outcome {
  Bytes pixels;
  bool corrupted = false;
  bool fits = true;      // what DecodeFramePixels returned: every index fitted the bits per pixel
  int64_t position = 0;  // the bytes of the store consumed; -1 when an error passed
  std::string error;     // class name and message of the error raised, or empty
  std::vector<ProgressEvent> events;
};

class ReferenceDecoder {
 public:
  ReferenceDecoder(TMemoryStream& store, const TDecodeTarget& target, bool interlaced,
                   const TProgressCallback* progress, bool& corrupted, int colorBits, bool accept)
      : s_(store),
        t_(target),
        interlaced_(interlaced),
        progress_(progress),
        corrupted_(corrupted),
        b_(colorBits),
        accept_(accept) {}

  bool Run() {
    corrupted_ = false;
    if (progress_) (*progress_)(TProgressStage::psStarting, 0, "");
    try {
      Decode();
    } catch (const Exception& e) {
      if (progress_) (*progress_)(TProgressStage::psEnding, 0, e.Message());
      throw;
    }
    if (progress_) (*progress_)(TProgressStage::psEnding, 100, "");
    return fits_;
  }

 private:
  bool TakeNextCode(unsigned& code) {
    while (bitPos_ + codeSize_ > bitsHeld_ && s_.Position() < s_.Size()) {
      const unsigned i = bitPos_ / 8;
      std::memmove(buffer_, buffer_ + i, 3);
      bitsHeld_ -= 8 * i;
      bitPos_ %= 8;
      const uint8_t n = s_.ReadByte();
      s_.ReadBuffer(buffer_ + bitsHeld_ / 8, n);
      bitsHeld_ += 8u * n;
    }
    if (bitPos_ + codeSize_ > bitsHeld_) return false;
    const unsigned i = bitPos_ / 8;
    unsigned v = buffer_[i] + 256u * buffer_[i + 1];
    if (codeSize_ > 8) v += 65536u * buffer_[i + 2];
    code = (v >> (bitPos_ % 8)) & codeMask_;
    bitPos_ += codeSize_;
    return true;
  }

  void StoreDecodedPixel(unsigned value) {
    if (y_ >= t_.Height || t_.Width == 0) return;
    const size_t stride = DibStride(t_.Width, t_.BitsPerPixel);
    uint8_t* row = t_.Pixels + static_cast<size_t>(t_.Height - 1 - y_) * stride;
    switch (t_.BitsPerPixel) {
      case 8:
        row[x_] = static_cast<uint8_t>(value);
        break;
      case 4:
        if (x_ % 2 == 0)
          row[x_ / 2] = static_cast<uint8_t>(value << 4);
        else
          row[x_ / 2] |= static_cast<uint8_t>(value & 15);
        break;
      case 1:
        if (x_ % 8 == 0)
          row[x_ / 8] = static_cast<uint8_t>((value & 1) << 7);
        else
          row[x_ / 8] |= static_cast<uint8_t>((value & 1) << (7 - x_ % 8));
        break;
    }
    if (++x_ == t_.Width) {
      x_ = 0;
      y_ = interlaced_ ? NextInterlaceRow(y_, t_.Height, pass_) : y_ + 1;
    }
  }

  // Damage found in the code stream: an error, or the end of decoding when damage is accepted.
  void Damage() {
    if (!accept_) throw EInvalidGraphicOperation("GIF encoded data is corrupt");
    corrupted_ = true;
  }

  void Decode() {
    unsigned m = s_.ReadByte();
    if (m < 2 || m > 9) {
      if (!accept_) throw EInvalidGraphicOperation("GIF code size not in range 2 to 9");
      corrupted_ = true;
      m = m < 2 ? 2 : 9;
    }
    std::vector<uint16_t> prefix(4096), suffix(4096), stack(4097 + 1);
    codeSize_ = m + 1;
    codeMask_ = (1u << codeSize_) - 1;
    const unsigned clear = 1u << m, end = clear + 1, firstFree = clear + 2;
    // Literals from the table's size on all become the palette's last index. When the table
    // fills the palette there is none for them: the first such literal stops decoding, as one
    // that does not fit the bits per pixel, or as damage at 8 bits.
    const unsigned tableSize = 1u << b_, paletteSize = 1u << t_.BitsPerPixel;
    const unsigned beyond = paletteSize - 1;
    const unsigned stop = tableSize < paletteSize ? clear : std::min(paletteSize, clear);
    const auto literal = [&](unsigned code) { return code < tableSize ? code : beyond; };
    const auto beyondDepth = [&] {
      if (t_.BitsPerPixel == 8)
        Damage();
      else
        fits_ = false;
    };
    unsigned nextFree = firstFree, limit = 1u << codeSize_, previous = 0, firstPixel = 0;
    bool full = false, hasPrevious = false;
    unsigned code;
    bool have = TakeNextCode(code);
    while (have && code != end && y_ < t_.Height) {
      if (code == clear) {
        codeSize_ = m + 1;
        limit = 1u << codeSize_;
        codeMask_ = limit - 1;
        nextFree = firstFree;
        full = false;
        hasPrevious = false;
      } else if (!hasPrevious) {
        // The first code has no string to extend: a literal, or damage.
        if (code >= clear) {
          Damage();
          break;
        }
        if (code >= stop) {
          beyondDepth();
          break;
        }
        firstPixel = literal(code);
        StoreDecodedPixel(firstPixel);
        previous = code;
        hasPrevious = true;
      } else {
        size_t sp = 0;
        unsigned current = code;
        if (code >= nextFree) {
          current = previous;
          stack[sp++] = static_cast<uint16_t>(firstPixel);
        }
        while (current >= clear) {
          if (sp > 4096) {
            Damage();
            break;
          }
          stack[sp++] = suffix[current];
          current = prefix[current];
        }
        if (corrupted_) break;
        if (current >= stop) {
          beyondDepth();
          break;
        }
        firstPixel = literal(current);
        stack[sp++] = static_cast<uint16_t>(firstPixel);
        while (sp > 0) StoreDecodedPixel(stack[--sp]);
        if (!full) {
          prefix[nextFree] = static_cast<uint16_t>(previous);
          suffix[nextFree] = static_cast<uint16_t>(firstPixel);
          if (++nextFree == limit) {
            if (codeSize_ == 12) {
              full = true;
            } else {
              ++codeSize_;
              limit *= 2;
              codeMask_ = limit - 1;
            }
          }
        }
        previous = code;
      }
      have = TakeNextCode(code);
      if (progress_ && s_.Size() > 0)
        (*progress_)(TProgressStage::psRunning,
                     static_cast<int>(static_cast<double>(s_.Position()) /
                                      static_cast<double>(s_.Size()) * 100.0),
                     "");
    }
  }

  TMemoryStream& s_;
  const TDecodeTarget& t_;
  bool interlaced_;
  const TProgressCallback* progress_;
  bool& corrupted_;
  int b_;
  bool accept_;
  bool fits_ = true;
  unsigned bitPos_ = 0, bitsHeld_ = 0, codeSize_ = 0, codeMask_ = 0;
  uint8_t buffer_[260] = {};
  int32_t x_ = 0, y_ = 0;
  int pass_ = 0;
};

struct Frame {
  int32_t width = 0, height = 0;
  int bitsPerPixel = 8;
  int colorBits = 8;
  bool interlaced = false;
  bool accept = true;
  bool withProgress = false;
};

constexpr size_t kGuard = 16;  // bytes after the pixel area that must stay untouched
constexpr uint8_t kGuardByte = 0xA5;

// Runs a decoder on a pixel area that starts as `initial`, with guard bytes after it. `decode`
// fills `out` but for the pixels, the events and the error, and returns the bytes it consumed.
template <typename DecodeFn>
Outcome RunDecoder(DecodeFn decode, const Frame& f, uint8_t initial) {
  Outcome out;
  const size_t area = DibStride(f.width, f.bitsPerPixel) * static_cast<size_t>(f.height);
  Bytes pixels(area + kGuard, initial);
  std::fill(pixels.begin() + static_cast<ptrdiff_t>(area), pixels.end(), kGuardByte);
  const TDecodeTarget target{f.width, f.height, f.bitsPerPixel, pixels.data()};
  const TProgressCallback callback = [&](TProgressStage stage, int percent,
                                         const std::string& message) {
    out.events.push_back({stage, percent, message});
  };
  try {
    out.position = decode(target, f.withProgress ? &callback : nullptr, out);
  } catch (const Exception& e) {
    out.error = std::string(e.ClassName()) + ": " + e.Message();
    out.position = -1;
  }
  for (size_t i = area; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], kGuardByte) << "overrun";
  pixels.resize(area);
  out.pixels = std::move(pixels);
  return out;
}

Outcome Decode(const Bytes& store, const Frame& f) {
  return RunDecoder(
      [&](const TDecodeTarget& target, const TProgressCallback* progress, Outcome& out) {
        const TFrameDecodeResult result = DecodeFramePixels(store, target,
                                                            {.ColorBits = f.colorBits,
                                                             .Interlaced = f.interlaced,
                                                             .AcceptDamaged = f.accept,
                                                             .Progress = progress});
        out.fits = result.Fits;
        out.corrupted = result.Damaged;
        return static_cast<int64_t>(result.Consumed);
      },
      // The decoder writes every byte of the area, so it need not be cleared first.
      f, 0xC3);
}

Outcome Reference(const Bytes& store, const Frame& f) {
  return RunDecoder(
      [&](const TDecodeTarget& target, const TProgressCallback* progress, Outcome& out) {
        TMemoryStream stream{Bytes(store)};
        out.fits = ReferenceDecoder(stream, target, f.interlaced, progress, out.corrupted,
                                    f.colorBits, f.accept)
                       .Run();
        return stream.Position();
      },
      f, 0);
}

// The picture's indices top-down, row by row, from an 8-bit pixel area.
Bytes PictureOrder(const Outcome& o, const Frame& f) {
  const size_t stride = DibStride(f.width, 8);
  Bytes picture;
  for (int32_t y = 0; y < f.height; ++y) {
    const uint8_t* row = o.pixels.data() + static_cast<size_t>(f.height - 1 - y) * stride;
    picture.insert(picture.end(), row, row + f.width);
  }
  return picture;
}

// ---------------------------------------------------------------------------------------------
// Quirks of the code stream, each a short hand-made stream decoded at B = 8.

struct QuirkCase {
  const char* name;
  unsigned m;
  int colorBits;
  std::vector<unsigned> codes;
  int32_t width, height;
  Bytes expected;  // top-down indices
  bool corrupted;
};

// Cases print as their names: ctest names the tests after them.
void PrintTo(const QuirkCase& c, std::ostream* out) {
  *out << c.name;
}

class QuirkTest : public testing::TestWithParam<QuirkCase> {};

TEST_P(QuirkTest, DecodesLikeTheReference) {
  const QuirkCase& c = GetParam();
  const Frame f{c.width, c.height, 8, c.colorBits};
  const Bytes store = Store(c.m, Codes(c.m, c.codes));
  const Outcome got = Decode(store, f);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(PictureOrder(got, f), c.expected);
  EXPECT_EQ(got.corrupted, c.corrupted);
  const Outcome want = Reference(store, f);
  EXPECT_EQ(got.pixels, want.pixels);
  EXPECT_EQ(got.position, want.position);
}

// m = 2: clear 4, end 5, first free slot 6. b = 2 unless noted.
INSTANTIATE_TEST_SUITE_P(
    CodeStream, QuirkTest,
    testing::Values(
        QuirkCase{"LeadingClearAndNextFreeSlot", 2, 2, {4, 1, 6, 5}, 4, 1, {1, 1, 1, 0}, false},
        // Decoding starts as after a clear code: the first code is one pixel and adds no slot.
        QuirkCase{"NoLeadingClear", 2, 2, {1, 6, 5}, 4, 1, {1, 1, 1, 0}, false},
        // A clear code after a clear code is a clear code again, never a pixel.
        QuirkCase{"TwoClears", 2, 2, {4, 4, 1, 6, 5}, 6, 1, {1, 1, 1, 0, 0, 0}, false},
        // The end code right after a clear code ends decoding.
        QuirkCase{"EndAfterClear", 2, 2, {4, 1, 4, 5, 2, 5}, 3, 1, {1, 0, 0}, false},
        // A table code right after a clear code names a string the table does not hold yet.
        QuirkCase{"TableCodeAfterClear", 2, 2, {4, 1, 4, 6, 1, 5}, 3, 1, {1, 0, 0}, true},
        // Code 7 beyond the next free slot 6 decodes as 6 (2, 2) but stays the previous code,
        // so slot 7 = (7, 2) loops on itself and unwinding it overflows the stack.
        QuirkCase{
            "BeyondNextFreeThenLoop", 2, 2, {4, 2, 7, 6, 7}, 8, 1, {2, 2, 2, 2, 2, 0, 0, 0}, true},
        // b = 1: literals 2 and 3 lie beyond the 2-entry table. They become index 255 (the
        // palette's last at 8 bits) and their strings are made of it like any other pixel.
        QuirkCase{"LiteralsBeyondTable",
                  2,
                  1,
                  {4, 1, 2, 3, 7, 5},
                  7,
                  1,
                  {1, 255, 255, 255, 255, 0, 0},
                  false},
        // b = 8, m = 4: a code size below the table's depth. Codes 18 and up are strings of the
        // table, not colour indices: 18 = (1, 2), 19 = (2, 1).
        QuirkCase{"CodeSizeBelowTableDepth",
                  4,
                  8,
                  {16, 1, 2, 18, 19, 17},
                  7,
                  1,
                  {1, 2, 1, 2, 2, 1, 0},
                  false},
        // The string of code 6 (1, 1) completes the 1 x 2 picture; the rest is dropped and
        // the code after it is taken but not decoded.
        QuirkCase{"StringPastLastRow", 2, 2, {4, 1, 6, 6, 5}, 1, 2, {1, 1}, false},
        // Rows split a string: code 7 = (1, 1, 1) runs over two rows of width 2.
        QuirkCase{"StringAcrossRows", 2, 2, {4, 1, 6, 7, 5}, 2, 3, {1, 1, 1, 1, 1, 1}, false},
        // No end code: the codes simply run out; not damage.
        QuirkCase{"CodesRunOut", 2, 2, {4, 3, 3}, 3, 2, {3, 3, 0, 0, 0, 0}, false}));

TEST(LzwDecoder, DamageFailsWithoutAcceptingIt) {
  // A loop in the table, and a table code with no string yet.
  for (const std::vector<unsigned>& codes : {std::vector<unsigned>{4, 2, 7, 6, 7}, {4, 6, 5}}) {
    const Outcome got = Decode(Store(2, Codes(2, codes)), {8, 1, 8, 2, false, false});
    EXPECT_EQ(got.error, "EInvalidGraphicOperation: GIF encoded data is corrupt");
    EXPECT_FALSE(got.corrupted);
  }
}

TEST(LzwDecoder, LongestStringsAreNoDamage) {
  // Each code from the first free slot to 4095 is the next free slot, so slot k extends slot
  // k - 1 and the last strings are thousands of pixels long (over 4000 with m = 2): far, but not
  // over the 4096 stack entries that mark a runaway chain. (The pixel area is empty so that no
  // row limit stops decoding early.)
  for (const unsigned m : {2u, 9u}) {
    const unsigned clear = 1u << m;
    CodeWriter w(m);
    w << clear << 0;
    for (unsigned code = clear + 2; code < 4096; ++code) w << code;
    w << 4095 << 4095 << clear + 1;
    const Bytes store = Store(m, w.bytes());
    const Frame f{0, 1, 8, 8, false, false};
    const Outcome got = Decode(store, f);
    EXPECT_EQ(got.error, "") << m;
    EXPECT_FALSE(got.corrupted) << m;
    EXPECT_EQ(got.position, static_cast<int64_t>(store.size() - 1)) << m;
  }
}

TEST(LzwDecoder, IndicesBeyondTheTable) {
  // Literals 2 and 3 over a 2-entry table become the palette's last index: 255 at 8 bits, 15 at
  // 4 bits. At 1 bit the table fills the palette and leaves no index for them: the decoder says
  // the frame needs 8 bits. The in-range pixels come out as they are either way.
  const Bytes store = Store(2, Codes(2, {4, 1, 0, 2, 3, 0, 1, 5}));
  const Frame wide{6, 1, 8, 1};
  const Outcome eight = Decode(store, wide);
  EXPECT_TRUE(eight.fits);
  EXPECT_EQ(PictureOrder(eight, wide), (Bytes{1, 0, 255, 255, 0, 1}));
  const Outcome four = Decode(store, {6, 1, 4, 1});
  EXPECT_TRUE(four.fits);
  EXPECT_EQ(four.pixels, (Bytes{0x10, 0xFF, 0x01, 0}));
  EXPECT_EQ(Decode(store, {6, 1, 4, 2}).pixels,
            (Bytes{0x10, 0x23, 0x01, 0}));  // in a 4-entry table
  EXPECT_FALSE(Decode(store, {6, 1, 1, 1}).fits);
  // A 16-entry table fills 4 bits: literal 16 of a code size 5 does not fit; over 8 entries 15
  // stands for it.
  const Bytes five = Store(5, Codes(5, {32, 3, 16, 31, 33}));
  EXPECT_FALSE(Decode(five, {3, 1, 4, 4}).fits);
  const Outcome spare = Decode(five, {3, 1, 4, 3});
  EXPECT_TRUE(spare.fits);
  EXPECT_EQ(spare.pixels, (Bytes{0x3F, 0xF0, 0, 0}));
  // Every index fits when the stream has none beyond the table.
  EXPECT_TRUE(Decode(Store(2, Codes(2, {4, 1, 0, 1, 5})), {3, 1, 1, 1}).fits);
}

TEST(LzwDecoder, LiteralsBeyondAFullTableAreDamage) {
  // m = 9 over a 256-entry table at 8 bits: no index is left for literals 256..511.
  const Bytes store = Store(9, Codes(9, {512, 7, 300, 7, 513}));
  const Frame f{4, 1, 8, 8};
  const Outcome got = Decode(store, f);
  EXPECT_TRUE(got.corrupted);
  EXPECT_EQ(PictureOrder(got, f), (Bytes{7, 0, 0, 0}));
  const Outcome first = Decode(Store(9, Codes(9, {512, 400, 7, 513})), f);
  EXPECT_TRUE(first.corrupted);
  Frame strict = f;
  strict.accept = false;
  EXPECT_EQ(Decode(store, strict).error, "EInvalidGraphicOperation: GIF encoded data is corrupt");
}

TEST(LzwDecoder, CodeSizeOutOfRange) {
  // m = 1 and 12 are brought to 2 and 9: only the pixel after each clear code is put out, and
  // decoding stops at the first other code.
  for (const unsigned m : {1u, 12u}) {
    const unsigned used = m < 2 ? 2 : 9;
    const unsigned clear = 1u << used;
    const Bytes store = Store(m, Codes(used, {clear, 3, clear, 2, 1, clear + 1}));
    const Frame f{4, 1, 8, 2};
    const Outcome got = Decode(store, f);
    EXPECT_EQ(got.error, "");
    EXPECT_TRUE(got.corrupted);
    EXPECT_EQ(PictureOrder(got, f), (Bytes{3, 2, 0, 0})) << m;

    Frame strict = f;
    strict.accept = false;
    const Outcome failed = Decode(store, strict);
    EXPECT_EQ(failed.error, "EInvalidGraphicOperation: GIF code size not in range 2 to 9");
    EXPECT_EQ(failed.pixels, Bytes(4, 0));
  }
}

TEST(LzwDecoder, StreamWithoutLeadingClearDecodesAsWithOne) {
  // The same codes with and without a leading clear code: the code widths grow at the same codes
  // and the pixels are the same, also across a clear code when the table fills.
  Bytes pixels(6000);
  std::mt19937 rng(5);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 4 : 1);
  const Frame f{100, 60, 8, 2};
  for (const bool leadingClear : {true, false}) {
    const Outcome got = Decode(Store(2, EncodeLzw(pixels, 2, true, leadingClear)), f);
    EXPECT_EQ(PictureOrder(got, f), pixels) << leadingClear;
    EXPECT_FALSE(got.corrupted);
  }
}

TEST(LzwDecoder, FullTableKeepsTwelveBitCodesUntilClear) {
  // m = 2, b = 2: after the clear, pixel 1, then 4090 literal zeros fill slots 6..4095 (slot 6 =
  // (1, 0), the rest (0, 0)). Then 12-bit codes: 4095 twice (0, 0 each, no new slot), 6 (1, 0), a
  // clear code, and 3-bit codes again: pixel 3 and the end code.
  CodeWriter w(2);
  w << 4 << 1;
  for (int i = 0; i < 4090; ++i) w << 0;
  w << 4095 << 4095 << 6 << 4 << 3 << 5;
  const Frame f{4100, 1, 8, 2};
  const Outcome got = Decode(Store(2, w.bytes()), f);
  Bytes expected(4100, 0);
  expected[0] = 1;
  expected[4091 + 4] = 1;  // the string of slot 6
  expected[4091 + 6] = 3;
  EXPECT_EQ(PictureOrder(got, f), expected);
  EXPECT_FALSE(got.corrupted);
}

TEST(LzwDecoder, CodeReaderAcrossSubBlocks) {
  // Codes of 9 to 12 bits spread over 1-byte sub-blocks with empty sub-blocks between them.
  Bytes pixels(3000);
  std::mt19937 rng(7);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0);
  const Bytes payload = EncodeLzw(pixels, 8, true);
  Bytes store{8};
  for (uint8_t byte : payload) store.insert(store.end(), {1, byte, 0});
  const Frame f{100, 30, 8, 8};
  const Outcome got = Decode(store, f);
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(PictureOrder(got, f), pixels);
}

TEST(LzwDecoder, StopsReadingOneCodeAfterThePictureIsComplete) {
  // A 4 x 1 picture is complete with the last code of the first sub-block (its 16 bits hold
  // codes of 3, 3, 3, 3 and 4 bits); the decoder takes one more code, from the second sub-block,
  // and leaves the third unread.
  const Bytes first = Codes(2, {4, 1, 2, 3, 1});
  ASSERT_EQ(first.size(), 2u);
  Bytes store{2, static_cast<uint8_t>(first.size())};
  store.insert(store.end(), first.begin(), first.end());
  const size_t secondEnd = store.size() + 2;
  store.insert(store.end(), {1, 0x07, 1, 0x05, 0});
  const Frame f{4, 1, 8, 2};
  const Outcome got = Decode(store, f);
  EXPECT_EQ(PictureOrder(got, f), (Bytes{1, 2, 3, 1}));
  EXPECT_EQ(got.position, static_cast<int64_t>(secondEnd));
}

TEST(LzwDecoder, StoreFailures) {
  const Frame f{4, 1, 8, 2, false, true, true};
  // An empty store: m cannot be read.
  Outcome empty = Decode({}, f);
  EXPECT_EQ(empty.error, "EReadError: Stream read error");
  EXPECT_EQ(empty.events,
            (std::vector<ProgressEvent>{{TProgressStage::psStarting, 0, ""},
                                        {TProgressStage::psEnding, 0, "Stream read error"}}));
  // A sub-block announcing more bytes than the store has fails once the reader gets there, with
  // the pixels before it in place...
  Bytes cut = Store(2, Codes(2, {4, 1, 1, 1}), 255, false);
  cut.insert(cut.end(), {9, 0x55});
  const Outcome failed = Decode(cut, f);
  EXPECT_EQ(failed.error, "EReadError: Stream read error");
  EXPECT_EQ(PictureOrder(failed, f), (Bytes{1, 1, 1, 0}));
  EXPECT_EQ(failed.events.back().message, "Stream read error");
  // ...and not at all when an end code comes first.
  Bytes ended = Store(2, Codes(2, {4, 1, 1, 5}), 255, false);
  ended.insert(ended.end(), {9, 0x55});
  const Outcome fine = Decode(ended, f);
  EXPECT_EQ(fine.error, "");
  EXPECT_EQ(fine.position, static_cast<int64_t>(ended.size() - 2));
}

// Arguments outside the documented range are the picture error, as on the encoding side.
TEST(LzwDecoder, RejectsTargetsAndDepthsOutOfRange) {
  const Bytes store = Store(2, Codes(2, {4, 1, 5}), 255, true);
  uint8_t pixels[8] = {};
  struct Case {
    int colorBits, bitsPerPixel;
    const char* message;
  };
  const Case cases[] = {{0, 8, "DecodeFramePixels: colour depth must be 1 to 8"},
                        {9, 8, "DecodeFramePixels: colour depth must be 1 to 8"},
                        {2, 2, "DecodeFramePixels: bits per pixel must be 1, 4 or 8"},
                        {2, 24, "DecodeFramePixels: bits per pixel must be 1, 4 or 8"}};
  for (const Case& c : cases) {
    const TDecodeTarget target{1, 1, c.bitsPerPixel, pixels};
    TFrameDecodeOptions options;
    options.ColorBits = c.colorBits;
    try {
      (void)DecodeFramePixels(store, target, options);
      ADD_FAILURE() << "accepted " << c.colorBits << " bits at " << c.bitsPerPixel << " bpp";
    } catch (const EInvalidGraphicOperation& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(LzwDecoder, ProgressFollowsTheBytesConsumed) {
  // Store: m, then three 1-byte sub-blocks and the terminator (8 bytes). The codes clear, 1, 1,
  // 1, 1, 1, end take bits 0..23 (3, 3, 3, 3, 4, 4, 4 bits wide). After each code, the clear
  // code included, the next one is taken and the position the reader has reached is reported:
  // 3 of 8 bytes (37%) while codes come from the first sub-block, 5 of 8 (62%) from the second,
  // 7 of 8 (87%) from the third.
  const Bytes store = Store(2, Codes(2, {4, 1, 1, 1, 1, 1, 5}), 1);
  ASSERT_EQ(store.size(), 8u);
  const Outcome got = Decode(store, {8, 1, 8, 2, false, true, true});
  using enum TProgressStage;
  const std::vector<ProgressEvent> expected{
      {psStarting, 0, ""}, {psRunning, 37, ""}, {psRunning, 62, ""}, {psRunning, 62, ""},
      {psRunning, 62, ""}, {psRunning, 87, ""}, {psRunning, 87, ""}, {psEnding, 100, ""}};
  EXPECT_EQ(got.events, expected);
  EXPECT_EQ(got.position, 7);
}

// ---------------------------------------------------------------------------------------------
// The decoder's rows, in any sink.

// Keeps the rows as they come, and is complete after `wanted` of them.
class RecordingSink : public TRowSink {
 public:
  RecordingSink(size_t width, size_t wanted) : width_(width), wanted_(wanted) {}
  size_t RowWidth() const override { return width_; }
  bool Complete() const override { return rows.size() >= wanted_; }
  bool TakeRow(std::span<const uint8_t> indices) override {
    rows.emplace_back(indices.begin(), indices.end());
    return Complete();
  }
  std::vector<Bytes> rows;

 private:
  size_t width_, wanted_;
};

TEST(LzwDecoder, HandsRowsInStreamOrderAndStopsWhenTheSinkIsComplete) {
  // Seven literals and no end code, 3 per row: two rows, then a third cut short where the codes
  // run out, which uses up the data.
  const Bytes store = Store(3, Codes(3, {8, 1, 2, 3, 4, 5, 6, 7}));
  RecordingSink all(3, 3);
  const TLzwDecodeResult result = DecodeLzw(store, {.TableSize = 8}, all);
  EXPECT_EQ(all.rows, (std::vector<Bytes>{{1, 2, 3}, {4, 5, 6}, {7}}));
  EXPECT_EQ(result.Consumed, store.size());
  EXPECT_FALSE(result.Damaged);

  // A sink complete after one row gets no more; the code after its last pixel is still taken.
  RecordingSink one(3, 1);
  EXPECT_EQ(DecodeLzw(store, {.TableSize = 8}, one).Consumed, store.size() - 1);
  EXPECT_EQ(one.rows, (std::vector<Bytes>{{1, 2, 3}}));

  // Without an index for literals beyond the table, decoding stops at the first one.
  RecordingSink cut(3, 3);
  const TLzwDecodeResult stopped = DecodeLzw(store, {.TableSize = 5}, cut);
  EXPECT_TRUE(stopped.StoppedBeyondTable);
  EXPECT_EQ(cut.rows, (std::vector<Bytes>{{1, 2, 3}, {4}}));
}

// The stretches of data the decoder says it is done with, in the order it says so.
std::vector<std::span<const uint8_t>> released;
void RecordRelease(std::span<const uint8_t> bytes) {
  released.push_back(bytes);
}

TEST(LzwDecoder, ReleasesOnlyDataBeyondOneWindow) {
  std::mt19937 rng(5);
  const auto noiseStore = [&](size_t pixelCount) {
    Bytes pixels(pixelCount);
    for (auto& p : pixels) p = static_cast<uint8_t>(rng());  // about 1.5 bytes a pixel
    return Store(8, EncodeLzw(pixels, 8, true));
  };
  // Data read in one fill of the window stays.
  const Bytes small = noiseStore(100 * 100);
  released.clear();
  RecordingSink smallRows(100, 100);
  (void)DecodeLzw(small, {.Release = RecordRelease}, smallRows);
  EXPECT_EQ(smallRows.rows.size(), 100u);
  EXPECT_TRUE(released.empty());

  // Beyond it, every byte after the code size byte goes, in order, each once.
  const Bytes large = noiseStore(1000 * 600);
  ASSERT_GT(large.size(), 2u * 256 * 1024);
  released.clear();
  RecordingSink largeRows(1000, 600);
  (void)DecodeLzw(large, {.Release = RecordRelease}, largeRows);
  EXPECT_EQ(largeRows.rows.size(), 600u);
  ASSERT_GE(released.size(), 2u);
  const uint8_t* next = large.data() + 1;
  for (const std::span<const uint8_t> bytes : released) {
    EXPECT_EQ(bytes.data(), next);
    next = bytes.data() + bytes.size();
  }
  EXPECT_EQ(next, large.data() + large.size());
}

// ---------------------------------------------------------------------------------------------
// Row order and packing.

TEST(LzwDecoder, InterlacedRowOrders) {
  const std::vector<std::pair<int32_t, std::vector<int32_t>>> orders = {
      {1, {0}},
      {2, {0, 1}},
      {3, {0, 2, 1}},
      {4, {0, 2, 1, 3}},
      {5, {0, 4, 2, 1, 3}},
      {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}},
      {17, {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}}};
  for (const auto& [height, order] : orders) {
    std::vector<int32_t> rows{0};
    int pass = 0;
    for (int32_t row = 0; (row = NextInterlaceRow(row, height, pass)) < height;)
      rows.push_back(row);
    EXPECT_EQ(rows, order) << "height " << height;
  }
}

TEST(LzwDecoder, InterlacedFrameFillsRowsInPassOrder) {
  // Height 9, width 1: the k-th pixel decoded lands in the k-th row of the interlaced order.
  const Frame f{1, 9, 8, 4, true};
  const Outcome got = Decode(Store(4, Codes(4, {16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 17})), f);
  EXPECT_EQ(PictureOrder(got, f), (Bytes{0, 5, 3, 6, 2, 7, 4, 8, 1}));
}

TEST(LzwDecoder, PacksPixelsBottomUp) {
  // Two rows of 3 pixels 1 2 3 / 4 5 6 (b = 3), packed at B = 4 and B = 8, and a 2-colour frame
  // of 10 pixels per row at B = 1.
  const Bytes store = Store(3, Codes(3, {8, 1, 2, 3, 4, 5, 6, 9}));
  EXPECT_EQ(Decode(store, {3, 2, 4, 3}).pixels, (Bytes{0x45, 0x60, 0, 0, 0x12, 0x30, 0, 0}));
  EXPECT_EQ(Decode(store, {3, 2, 8, 3}).pixels, (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));
  const Bytes mono =
      Store(2, Codes(2, {4, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 5}));
  EXPECT_EQ(Decode(mono, {10, 2, 1, 1}).pixels, (Bytes{0x7F, 0x80, 0, 0, 0xB0, 0xC0, 0, 0}));
}

TEST(LzwDecoder, OnePixelWideMonochromeFrame) {
  // Every row takes 4 bytes; its pixel sits in the top bit of the first byte.
  const Frame f{1, 3, 1, 1};
  const Outcome got = Decode(Store(2, Codes(2, {4, 1, 0, 1, 5})), f);
  EXPECT_EQ(got.pixels, (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0}));
}

TEST(LzwDecoder, EmptyPixelAreaTakesNothing) {
  // Width 0 with rows: nothing can be written (the guard bytes stay), the codes are read.
  const Frame f{0, 5, 8, 2};
  const Outcome got = Decode(Store(2, Codes(2, {4, 1, 6, 7, 5})), f);
  EXPECT_EQ(got.error, "");
  EXPECT_TRUE(got.pixels.empty());
  EXPECT_EQ(got.position, Reference(Store(2, Codes(2, {4, 1, 6, 7, 5})), f).position);
}

// ---------------------------------------------------------------------------------------------
// Differential: the decoder against the reference over generated streams.

void ExpectSame(const Bytes& store, const Frame& f, const std::string& what) {
  const Outcome got = Decode(store, f);
  const Outcome want = Reference(store, f);
  ASSERT_EQ(got.error, want.error) << what;
  ASSERT_EQ(got.fits, want.fits) << what;
  // Pixels that did not fit their bits per pixel are not meant to be used.
  if (got.fits) {
    ASSERT_EQ(got.pixels, want.pixels) << what;
  }
  // A decoding that raises gives no result.
  if (got.error.empty()) {
    ASSERT_EQ(got.corrupted, want.corrupted) << what;
    ASSERT_EQ(got.position, want.position) << what;
  }
  ASSERT_EQ(got.events, want.events) << what;
}

int BitsPerPixelFor(int b) {
  return b == 1 ? 1 : b <= 4 ? 4 : 8;
}

TEST(LzwDecoderDifferential, ValidStreamsOfRandomImages) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 400; ++round) {
    Frame f;
    f.width = 1 + static_cast<int32_t>(rng() % 90);
    f.height = 1 + static_cast<int32_t>(rng() % 40);
    f.colorBits = 1 + static_cast<int>(rng() % 8);
    f.bitsPerPixel = rng() % 4 == 0 ? 8 : BitsPerPixelFor(f.colorBits);
    f.interlaced = rng() % 3 == 0;
    f.withProgress = rng() % 4 == 0;
    // Code sizes below, at and above the table's depth; pixel values up to the code size
    // allows, so also beyond the table.
    const unsigned m = rng() % 2 == 0 ? std::max(2, f.colorBits) : 2 + rng() % 8;
    // Few distinct values give long strings and full tables, many give short strings.
    const unsigned colours = 1u << (rng() % (std::min(m, 8u) + 1));
    const size_t count = static_cast<size_t>(f.width) * static_cast<size_t>(f.height) +
                         (rng() % 3 == 0 ? rng() % 50 : 0);
    Bytes pixels(count);
    uint8_t run = 0;
    for (auto& p : pixels) p = rng() % 3 == 0 ? (run = static_cast<uint8_t>(rng() % colours)) : run;
    const Bytes store =
        Store(m, EncodeLzw(pixels, m, rng() % 2 == 0), 1 + rng() % 255, rng() % 5 != 0);
    const std::string what = "round " + std::to_string(round);
    ExpectSame(store, f, what);
    if (f.bitsPerPixel == 8) {
      // In-range indices as encoded; every index beyond the table as 255.
      Frame plain = f;
      plain.interlaced = false;
      const Bytes picture = PictureOrder(Decode(store, plain), plain);
      const unsigned tableSize = 1u << f.colorBits;
      for (size_t i = 0; i < picture.size(); ++i)
        ASSERT_EQ(picture[i], pixels[i] < tableSize ? pixels[i] : 255) << what << " pixel " << i;
    }
  }
}

// Frames large enough to fill the table, with 12-bit codes running on until a clear code or to
// the end, strings from one pixel to hundreds, and rows of up to 1000 pixels.
TEST(LzwDecoderDifferential, LargeFramesFillTheTable) {
  std::mt19937 rng(7);
  for (int round = 0; round < 16; ++round) {
    Frame f;
    f.width = 100 + static_cast<int32_t>(rng() % 900);
    f.height = 20 + static_cast<int32_t>(rng() % 80);
    f.colorBits = round % 4 == 0 ? 1 : 8;
    f.bitsPerPixel = BitsPerPixelFor(f.colorBits);
    f.interlaced = round % 3 == 0;
    const unsigned m = std::max(2, f.colorBits);
    // Noise gives short strings and fills the table fast; runs give strings of many chunks.
    const unsigned runLength = round % 2 == 0 ? 1 : 1 + rng() % 300;
    Bytes pixels(static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
    uint8_t value = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      if (i % runLength == 0) value = static_cast<uint8_t>(rng() % (1u << f.colorBits));
      pixels[i] = value;
    }
    const Bytes store = Store(m, EncodeLzw(pixels, m, round % 4 < 2), 255, true);
    ExpectSame(store, f, "round " + std::to_string(round));
  }
}

// Data far beyond the code reader's window of 256 KiB of data bytes: the window is refilled
// inside rows and inside codes, over sub-blocks of every length and empty ones, with progress
// reports, and with data cut short (inside a sub-block) past the first window.
TEST(LzwDecoderDifferential, DataBeyondTheCodeWindow) {
  std::mt19937 rng(11);
  Bytes pixels(1000 * 600);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng());  // noise: about 1.5 bytes a pixel
  const Bytes codes = EncodeLzw(pixels, 8, true);
  ASSERT_GT(codes.size(), 3u * 256 * 1024);
  // Sub-blocks of 1 to 255 bytes, each followed by an empty one now and then.
  Bytes mixed{8};
  for (size_t at = 0; at < codes.size();) {
    const size_t n = std::min<size_t>(1 + rng() % 255, codes.size() - at);
    mixed.push_back(static_cast<uint8_t>(n));
    mixed.insert(mixed.end(), codes.begin() + static_cast<ptrdiff_t>(at),
                 codes.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
    if (rng() % 50 == 0) mixed.push_back(0);
  }
  mixed.push_back(0);
  Bytes cut = Store(8, codes);
  cut.resize(cut.size() * 2 / 3 + 100);
  ASSERT_NE((cut.size() - 1) % 256, 0u);  // ends inside a sub-block
  struct Case {
    const char* what;
    Bytes store;
    bool withProgress;
  };
  const Case cases[] = {{"whole sub-blocks", Store(8, codes), false},
                        {"mixed sub-blocks", mixed, false},
                        {"with progress", Store(8, codes, 100), true},
                        {"cut short", cut, false}};
  for (const Case& c : cases) {
    Frame f{1000, 600};
    f.withProgress = c.withProgress;
    ExpectSame(c.store, f, c.what);
  }
}

TEST(LzwDecoderDifferential, DamagedAndRandomStreams) {
  std::mt19937 rng(99);
  for (int round = 0; round < 3000; ++round) {
    Frame f;
    f.width = static_cast<int32_t>(rng() % 40);
    f.height = static_cast<int32_t>(rng() % 20);
    f.colorBits = 1 + static_cast<int>(rng() % 8);
    f.bitsPerPixel = BitsPerPixelFor(f.colorBits);
    f.interlaced = rng() % 2 == 0;
    f.accept = rng() % 4 != 0;
    f.withProgress = rng() % 3 == 0;
    const unsigned m = rng() % 8 == 0 ? rng() % 16 : 2 + rng() % 8;
    Bytes payload;
    if (rng() % 2 == 0) {
      // Random codes below 4096 with a bias to small ones: table loops, codes beyond the next
      // free slot, clear and end codes in odd places.
      CodeWriter w(std::clamp(m, 2u, 9u));
      const unsigned clear = 1u << std::clamp(m, 2u, 9u);
      const int n = static_cast<int>(rng() % 400);
      for (int i = 0; i < n; ++i) {
        const unsigned pick = rng() % 10;
        w << (pick == 0 ? clear : pick < 6 ? rng() % (clear + 2) : rng() % (clear * 8));
      }
      payload = w.bytes();
    } else {
      payload.resize(rng() % 600);
      for (auto& byte : payload) byte = static_cast<uint8_t>(rng());
    }
    Bytes store = Store(m, payload, 1 + rng() % 255, rng() % 3 != 0);
    if (rng() % 6 == 0)
      store.insert(store.begin() + 1 + static_cast<ptrdiff_t>(rng() % store.size()), 0);
    if (rng() % 6 == 0) store.resize(rng() % (store.size() + 1));  // may cut a sub-block
    ExpectSame(store, f, "round " + std::to_string(round));
  }
}

}  // namespace
