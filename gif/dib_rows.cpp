#include "gif/dib_rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "gif/gif_messages.h"
#include "gif/lzw_decoder.h"
#include "gif/lzw_encoder.h"
#include "platform/core/error.h"

namespace {

bool IsDibDepth(int bitsPerPixel) {
  return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8;
}

// Sets n bytes to 0 with plain vector stores: the C library clears a large block with a string
// instruction, which valgrind counts byte by byte, and instruction counts are how the decoder's
// speed is compared.
void ZeroBytes(uint8_t* p, size_t n) {
  static constexpr std::array<uint8_t, 32> kZeros{};
  for (; n >= kZeros.size(); p += kZeros.size(), n -= kZeros.size())
    std::memcpy(p, kZeros.data(), kZeros.size());
  if (n != 0) std::memset(p, 0, n);  // p is null for the rows of an empty bitmap
}

uint64_t LoadLE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Takes decoded rows into a bottom-up bitmap: packed at its depth, placed in sequential or
// interlaced order, with the decoder's progress passed on as the share of the data consumed.
class TDibRowSink final : public TRowSink {
 public:
  TDibRowSink(const TDecodeTarget& target, bool interlaced, const TProgressReport& report)
      : pixels_(target.Pixels),
        width_(static_cast<size_t>(std::max(target.Width, 0))),
        height_(target.Height),
        bitsPerPixel_(target.BitsPerPixel),
        stride_(DibStride(target.Width, target.BitsPerPixel)),
        interlaced_(interlaced),
        report_(report) {}

  size_t RowWidth() const override { return width_; }
  bool Complete() const override { return y_ >= height_; }
  bool WantsProgress() const override { return report_.Active(); }
  void Progress(size_t consumed, size_t total) override {
    report_.Running(
        static_cast<int>(static_cast<double>(consumed) / static_cast<double>(total) * 100.0));
  }

  bool TakeRow(std::span<const uint8_t> indices) override {
    uint8_t* row = RowAt(y_);
    const size_t packed = PackRow(indices, row);
    ZeroBytes(row + packed, stride_ - packed);  // the rest of a row cut short, and the padding
    NextRow();
    return y_ >= height_;
  }

  // Index 0 in every row not handed over.
  void ClearRowsNotReached() {
    for (; y_ < height_; NextRow()) ZeroBytes(RowAt(y_), stride_);
  }

 private:
  uint8_t* RowAt(int32_t y) const {
    return pixels_ + static_cast<size_t>(height_ - 1 - y) * stride_;
  }
  void NextRow() { y_ = interlaced_ ? NextInterlaceRow(y_, height_, pass_) : y_ + 1; }

  // Packs the indices into `dst` and returns the bytes written. At 1 and 4 bits the leftmost
  // pixel takes the highest bits of its byte; every index fits its bits (see DecodeFramePixels).
  size_t PackRow(std::span<const uint8_t> indices, uint8_t* dst) const {
    const uint8_t* src = indices.data();
    const size_t count = indices.size();
    size_t i = 0;
    switch (bitsPerPixel_) {
      case 8:
        std::memcpy(dst, src, count);
        return count;
      case 4:
        for (; i + 1 < count; i += 2) dst[i / 2] = static_cast<uint8_t>(src[i] << 4 | src[i + 1]);
        if (i < count) dst[i / 2] = static_cast<uint8_t>(src[i] << 4);
        return (count + 1) / 2;
      case 1:
        // Eight pixels of 0 or 1 in one multiplication: the products of byte j land at distinct
        // bits, and bit 63 - j of the top byte takes pixel j.
        for (; i + 8 <= count; i += 8)
          dst[i / 8] = static_cast<uint8_t>((LoadLE64(src + i) * 0x8040201008040201u) >> 56);
        if (i < count) {
          unsigned byte = 0;
          for (size_t j = 0; i + j < count; ++j) byte |= unsigned{src[i + j]} << (7 - j);
          dst[i / 8] = static_cast<uint8_t>(byte);
        }
        return (count + 7) / 8;
    }
    return 0;
  }

  uint8_t* const pixels_;
  const size_t width_;
  const int32_t height_;
  const int bitsPerPixel_;
  const size_t stride_;
  const bool interlaced_;
  const TProgressReport& report_;
  int32_t y_ = 0;
  int pass_ = 0;
};

// Hands out the bitmap's rows top row first, one byte per pixel, and reports a row's progress
// once it is encoded.
class TDibRowSource final : public TRowSource {
 public:
  TDibRowSource(const TEncodeSource& source, const TProgressReport& report)
      : source_(source), stride_(DibStride(source.Width, source.BitsPerPixel)), report_(report) {
    if (source.BitsPerPixel != 8) unpacked_.resize(static_cast<size_t>(source.Width) + 8);
  }

  int32_t RowCount() const override { return source_.Height; }
  void Started() override { report_.Start(); }
  void RowEncoded(int32_t y) override {
    if (report_.Active())
      report_.Running(static_cast<int>((int64_t{y} + 1) * 100 / source_.Height));
  }

  std::span<const uint8_t> Row(int32_t y) override {
    const uint8_t* packed = source_.Pixels + static_cast<size_t>(source_.Height - 1 - y) * stride_;
    const size_t width = static_cast<size_t>(source_.Width);
    if (source_.BitsPerPixel == 8) return {packed, width};
    uint8_t* out = unpacked_.data();
    if (source_.BitsPerPixel == 4) {
      for (size_t i = 0; i < (width + 1) / 2; ++i)
        std::memcpy(out + 2 * i, &kSplitNibbles[packed[i]], 2);
    } else {
      for (size_t i = 0; i < (width + 7) / 8; ++i)
        std::memcpy(out + 8 * i, &kSpreadBits[packed[i]], 8);
    }
    return {out, width};
  }

 private:
  // In little-endian memory order, byte k of an entry holds the k-th pixel from the left of byte
  // b: the leftmost pixel sits in the most significant bits.
  static_assert(std::endian::native == std::endian::little);
  static constexpr std::array<uint64_t, 256> kSpreadBits = [] {
    std::array<uint64_t, 256> table{};
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 8; ++k) table[b] |= uint64_t((b >> (7 - k)) & 1) << (8 * k);
    return table;
  }();
  static constexpr std::array<uint16_t, 256> kSplitNibbles = [] {
    std::array<uint16_t, 256> table{};
    for (int b = 0; b < 256; ++b) table[b] = static_cast<uint16_t>((b & 0x0F) << 8 | b >> 4);
    return table;
  }();

  const TEncodeSource& source_;
  const size_t stride_;
  const TProgressReport& report_;
  std::vector<uint8_t> unpacked_;
};

}  // namespace

TFrameDecodeResult DecodeFramePixels(std::span<const uint8_t> store, const TDecodeTarget& target,
                                     const TFrameDecodeOptions& options) {
  const TProgressReport report(options.Progress);
  report.Start();
  return report.Ending([&] {
    if (options.ColorBits < 1 || options.ColorBits > 8)
      throw EInvalidGraphicOperation("DecodeFramePixels: colour depth must be 1 to 8");
    if (!IsDibDepth(target.BitsPerPixel))
      throw EInvalidGraphicOperation("DecodeFramePixels: bits per pixel must be 1, 4 or 8");
    // Literals beyond the table: when the palette has entries past the table, its last one (a
    // filler of the frame bitmap's palette) stands for all of them; when the table fills the
    // palette, none is left.
    const unsigned tableSize = 1u << options.ColorBits, paletteSize = 1u << target.BitsPerPixel;
    const TLzwDecodeOptions lzw{
        .TableSize = std::min(tableSize, paletteSize),
        .BeyondTableIndex = tableSize < paletteSize
                                ? std::optional(static_cast<uint8_t>(paletteSize - 1))
                                : std::nullopt,
        .AcceptDamaged = options.AcceptDamaged,
        .Release = options.Release};
    TDibRowSink sink(target, options.Interlaced, report);
    // Also while an error passes: the caller's pixel area is then whole all the same.
    struct TClearRest {
      TDibRowSink& sink;
      ~TClearRest() { sink.ClearRowsNotReached(); }
    } clearRest{sink};
    const TLzwDecodeResult decoded = DecodeLzw(store, lzw, sink);
    TFrameDecodeResult result{decoded.Consumed, decoded.Damaged, true};
    if (decoded.StoppedBeyondTable) {
      if (target.BitsPerPixel < 8) {
        result.Fits = false;  // 8 bits leave room for it
      } else if (options.AcceptDamaged) {
        result.Damaged = true;
      } else {
        throw EInvalidGraphicOperation(gif_messages::kCorruptData);
      }
    }
    return result;
  });
}

int32_t NextInterlaceRow(int32_t row, int32_t height, int& pass) {
  static constexpr int32_t kStep[4] = {8, 8, 4, 2};
  row += kStep[pass];
  if (row < height) return row;
  if (pass == 0) {
    pass = 1;
    if (4 < height) return 4;
  }
  if (pass == 1) {
    pass = 2;
    if (2 < height) return 2;
  }
  if (pass == 2) {
    pass = 3;
    return 1;  // even when the height is 1, which ends the picture
  }
  return row;  // pass 3 ran out: the picture is complete
}

void EncodeFramePixels(TStream& destination, const TEncodeSource& source,
                       const TProgressCallback* progress) {
  if (!IsDibDepth(source.BitsPerPixel) || source.Width < 0 || source.Height < 0 ||
      (source.Pixels == nullptr && source.Width > 0 && source.Height > 0))
    throw EInvalidGraphicOperation(gif_messages::kEncodingError);
  const TProgressReport report(progress);
  report.Ending([&] {
    TDibRowSource rows(source, report);
    EncodeLzw(rows, source.BitsPerPixel, destination);
  });
}
