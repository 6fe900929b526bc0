#include "gif/lzw_encoder.h"

#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/error.h"

namespace {

constexpr const char* kEncodingError = "GIF image encoding error";

// The encoder starts over (pending pixel as a code of its own, then a clear code) once this code
// has been assigned, so codes never need more than 12 bits and the table never fills.
constexpr uint32_t kLastCode = 4094;
constexpr int kCodeCount = 4096;

// Packs codes least significant bit first into data sub-blocks of 255 bytes; only the last
// sub-block may be shorter (1..255 bytes), then comes the zero-length terminator.
class TCodePacker {
 public:
  explicit TCodePacker(TStream& destination) : destination_(destination) {}

  // Stores all 8 pending bytes each time and keeps the whole ones: no data-dependent branch.
  void Put(uint32_t code, int size) {
    pending_ |= uint64_t{code} << pendingBits_;
    pendingBits_ += size;  // at most 7 + 12 bits
    std::memcpy(block_.data() + 1 + filled_, &pending_, sizeof pending_);
    const int whole = pendingBits_ >> 3;
    filled_ += whole;
    pending_ >>= 8 * whole;
    pendingBits_ &= 7;
    if (filled_ >= kBlockSize) {
      WriteBlock(kBlockSize);
      std::memmove(block_.data() + 1, block_.data() + 1 + kBlockSize, filled_ - kBlockSize);
      filled_ -= kBlockSize;
    }
  }

  void Finish() {
    if (pendingBits_ > 0) block_[1 + filled_++] = static_cast<uint8_t>(pending_);
    if (filled_ > 0) WriteBlock(filled_);
    destination_.WriteByte(0);
  }

 private:
  static constexpr int kBlockSize = 255;

  void WriteBlock(int length) {
    block_[0] = static_cast<uint8_t>(length);
    destination_.WriteBuffer(block_.data(), static_cast<size_t>(length) + 1);
  }

  TStream& destination_;
  uint64_t pending_ = 0;  // bits not yet in whole bytes, lowest first
  int pendingBits_ = 0;
  // The length byte, the data bytes, and room for the 8-byte stores past a full block.
  std::array<uint8_t, 1 + kBlockSize + 8> block_{};
  int filled_ = 0;
};

// The string table, as a map from (prefix code, next pixel) to the code of the longer string.
// A string is found exactly when it has been added since the last clear, so any map gives the
// code stream of the GIF writer's hash-table search. A direct table of 4096 << Bits codes
// (16 KiB, 128 KiB or 2 MiB) beats hashing: one load per pixel, and only the strings added are
// cleared again. Code 0 means "absent": added strings always have codes above the end code.
template <int Bits>
class TDirectStrings {
 public:
  TDirectStrings() { added_.reserve(kCodeCount); }

  uint32_t Find(uint32_t prefix, uint32_t pixel) const { return child_[prefix << Bits | pixel]; }
  // Adds the string prefix + pixel, whose Find has just failed.
  void Add(uint32_t prefix, uint32_t pixel, uint32_t code) {
    child_[prefix << Bits | pixel] = static_cast<uint16_t>(code);
    added_.push_back(prefix << Bits | pixel);
  }
  void Clear() {
    for (const uint32_t at : added_) child_[at] = 0;
    added_.clear();
  }

 private:
  std::vector<uint16_t> child_ = std::vector<uint16_t>(size_t{kCodeCount} << Bits);
  std::vector<uint32_t> added_;  // positions filled since the last clear
};

// Hands out the picture's rows top row first, one byte per pixel.
class TRowReader {
 public:
  explicit TRowReader(const TEncodeSource& source)
      : source_(source),
        stride_((static_cast<size_t>(source.Width) * source.BitsPerPixel + 31) / 32 * 4) {
    if (source.BitsPerPixel != 8) unpacked_.resize(static_cast<size_t>(source.Width) + 8);
  }

  const uint8_t* Row(int32_t y) {
    const uint8_t* packed = source_.Pixels + static_cast<size_t>(source_.Height - 1 - y) * stride_;
    const size_t width = static_cast<size_t>(source_.Width);
    if (source_.BitsPerPixel == 8) return packed;
    uint8_t* out = unpacked_.data();
    if (source_.BitsPerPixel == 4) {
      for (size_t i = 0; i < (width + 1) / 2; ++i) {
        out[2 * i] = packed[i] >> 4;
        out[2 * i + 1] = packed[i] & 0x0F;
      }
    } else {
      for (size_t i = 0; i < (width + 7) / 8; ++i) {
        std::memcpy(out + 8 * i, &kSpreadBits[packed[i]], 8);
      }
    }
    return out;
  }

 private:
  // Byte k of entry b (in little-endian memory order) holds bit 7 - k of b: the leftmost pixel is
  // the most significant bit.
  static_assert(std::endian::native == std::endian::little);
  static constexpr std::array<uint64_t, 256> kSpreadBits = [] {
    std::array<uint64_t, 256> table{};
    for (int b = 0; b < 256; ++b)
      for (int k = 0; k < 8; ++k) table[b] |= uint64_t((b >> (7 - k)) & 1) << (8 * k);
    return table;
  }();

  const TEncodeSource& source_;
  size_t stride_;
  std::vector<uint8_t> unpacked_;
};

class TProgressReporter {
 public:
  explicit TProgressReporter(const TProgressCallback* callback)
      : callback_(callback && *callback ? callback : nullptr) {}
  bool Active() const { return callback_ != nullptr; }
  void operator()(TProgressStage stage, int percent, const std::string& message = {}) const {
    if (callback_) (*callback_)(stage, percent, message);
  }

 private:
  const TProgressCallback* callback_;
};

template <class Strings>
void EncodeRows(const TEncodeSource& source, TCodePacker& out, uint32_t clearCode, int initialSize,
                const TProgressReporter& report) {
  Strings strings;
  TRowReader rows(source);
  const uint32_t endCode = clearCode + 1;
  uint32_t lastCode = endCode;
  int codeSize = initialSize;
  uint32_t codeLimit = 1u << initialSize;
  uint32_t prefix = 0;
  bool noString = true;  // the next pixel starts a new string
  const int32_t width = source.Width, height = source.Height;

  out.Put(clearCode, codeSize);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = rows.Row(y);
    int32_t x = 0;
    if (noString && width > 0) {
      prefix = row[x++];
      noString = false;
    }
    // Strings run on across row ends.
    for (; x < width; ++x) {
      const uint32_t pixel = row[x];
      if (const uint32_t code = strings.Find(prefix, pixel)) {
        prefix = code;
        continue;
      }
      out.Put(prefix, codeSize);
      strings.Add(prefix, pixel, ++lastCode);
      prefix = pixel;
      if (lastCode >= codeLimit) {
        codeLimit <<= 1;
        ++codeSize;
      } else if (lastCode >= kLastCode) {
        out.Put(prefix, codeSize);
        out.Put(clearCode, codeSize);
        strings.Clear();
        lastCode = endCode;
        codeSize = initialSize;
        codeLimit = 1u << initialSize;
        if (x + 1 < width)
          prefix = row[++x];
        else
          noString = true;  // prefix keeps the pixel just written, as the writer's stream has it
      }
    }
    if (report.Active())
      report(TProgressStage::psRunning, static_cast<int>((int64_t{y} + 1) * 100 / height));
  }
  // With no pixel at all this writes code 0; decoders stop at the picture's end before it.
  out.Put(prefix, codeSize);
  out.Put(endCode, codeSize);
  out.Finish();
}

}  // namespace

void EncodeFramePixels(TStream& destination, const TEncodeSource& source,
                       const TProgressCallback* progress) {
  const int bits = source.BitsPerPixel;
  if ((bits != 1 && bits != 4 && bits != 8) || source.Width < 0 || source.Height < 0 ||
      (source.Pixels == nullptr && source.Width > 0 && source.Height > 0))
    throw EInvalidGraphicOperation(kEncodingError);

  // GIF needs a minimum code size of at least 2, so 1-bit pictures use 3-bit codes from the start.
  const int initialSize = bits == 1 ? 3 : bits + 1;
  const int minimumSize = initialSize - 1;
  const TProgressReporter report(progress);
  try {
    destination.WriteByte(static_cast<uint8_t>(minimumSize));
    report(TProgressStage::psStarting, 0);
    TCodePacker out(destination);
    const uint32_t clearCode = 1u << minimumSize;
    if (bits == 1)
      EncodeRows<TDirectStrings<1>>(source, out, clearCode, initialSize, report);
    else if (bits == 4)
      EncodeRows<TDirectStrings<4>>(source, out, clearCode, initialSize, report);
    else
      EncodeRows<TDirectStrings<8>>(source, out, clearCode, initialSize, report);
  } catch (const std::exception& error) {
    report(TProgressStage::psEnding, 0, error.what());
    throw;
  }
  report(TProgressStage::psEnding, 100);
}
