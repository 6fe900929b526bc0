#include "platform/exchange/png_writer.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kColorTypeRGB = 2;
constexpr uint8_t kColorTypeRGBA = 6;
constexpr uint8_t kBitDepth = 8;
// The compressed bytes gathered before an IDAT chunk is written.
constexpr size_t kChunkBytes = 256 * 1024;
// Row filters (the PNG format's section 9, "Filtering").
enum class TFilter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };
// From this zlib level on, each row gets the filter that suits it best (costs a pass per
// filter); below it, the Sub filter, which turns runs of one colour into runs of zeros.
constexpr int kChooseFiltersFrom = 6;

[[noreturn]] void CannotEncode() {
  throw EInvalidGraphic("Cannot encode the picture as PNG");
}

void PutU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

void WriteChunk(const TByteSink& sink, std::string_view type, std::span<const uint8_t> body) {
  uint8_t head[8];
  PutU32(head, static_cast<uint32_t>(body.size()));
  std::memcpy(head + 4, type.data(), 4);
  uLong crc = crc32(0, head + 4, 4);
  // (zlib takes a null buffer as a request for the initial value, not as no bytes)
  if (!body.empty()) crc = crc32_z(crc, body.data(), body.size());
  uint8_t tail[4];
  PutU32(tail, static_cast<uint32_t>(crc));
  sink(head);
  if (!body.empty()) sink(body);
  sink(tail);
}

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Filters `row` (bpp bytes a pixel) against the row above into out[1..]; out[0] is the type.
void Filter(TFilter type, const uint8_t* row, const uint8_t* above, size_t bytes, size_t bpp,
            uint8_t* out) {
  out[0] = static_cast<uint8_t>(type);
  uint8_t* o = out + 1;
  for (size_t i = 0; i < bytes; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = above[i];
    const int c = i >= bpp ? above[i - bpp] : 0;
    int predicted = 0;
    switch (type) {
      case TFilter::kNone:
        break;
      case TFilter::kSub:
        predicted = a;
        break;
      case TFilter::kUp:
        predicted = b;
        break;
      case TFilter::kAverage:
        predicted = (a + b) / 2;
        break;
      case TFilter::kPaeth:
        predicted = Paeth(a, b, c);
        break;
    }
    o[i] = static_cast<uint8_t>(row[i] - predicted);
  }
}

// The usual measure of how well a filtered row will compress: the sum of its bytes taken as
// signed numbers, smallest wins.
uint64_t Cost(const uint8_t* filtered, size_t bytes) {
  uint64_t sum = 0;
  for (size_t i = 0; i < bytes; ++i)
    sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(filtered[i])));
  return sum;
}

// zlib's stream, ended on every exit.
class TDeflater {
 public:
  explicit TDeflater(int level) {
    if (deflateInit(&stream_, level) != Z_OK) CannotEncode();
  }
  ~TDeflater() { deflateEnd(&stream_); }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
  z_stream& Get() { return stream_; }

 private:
  z_stream stream_{};
};

}  // namespace

void WritePngRows(const TBitmap& bitmap, const TPngOptions& options, const TByteSink& sink) {
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  if (width <= 0 || height <= 0) CannotEncode();
  const int level = std::clamp(options.Level, 0, 9);
  const bool keyed = options.WithAlpha && options.TransparentKey != clNone;
  const TPixel key = keyed ? ColorToPixel(options.TransparentKey) : 0;
  const size_t bpp = options.WithAlpha ? 4 : 3;
  const size_t rowBytes = static_cast<size_t>(width) * bpp;

  sink(kSignature);
  uint8_t header[13];
  PutU32(header, static_cast<uint32_t>(width));
  PutU32(header + 4, static_cast<uint32_t>(height));
  header[8] = kBitDepth;
  header[9] = options.WithAlpha ? kColorTypeRGBA : kColorTypeRGB;
  header[10] = header[11] = header[12] = 0;  // deflate, adaptive filtering, not interlaced
  WriteChunk(sink, "IHDR", header);

  TDeflater deflater(level);
  z_stream& z = deflater.Get();
  std::vector<uint8_t> compressed(kChunkBytes);
  const auto drain = [&](int flush) {
    int result = Z_OK;
    do {
      z.next_out = compressed.data();
      z.avail_out = static_cast<uInt>(compressed.size());
      result = deflate(&z, flush);
      if (result == Z_STREAM_ERROR) CannotEncode();
      const size_t made = compressed.size() - z.avail_out;
      if (made > 0) WriteChunk(sink, "IDAT", std::span(compressed).first(made));
    } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  };

  std::vector<TPixel> pixels(static_cast<size_t>(width));
  std::vector<uint8_t> row(rowBytes), above(rowBytes, 0);
  std::vector<uint8_t> filtered(rowBytes + 1), trial(rowBytes + 1);
  const bool choose = level >= kChooseFiltersFrom;
  for (int32_t y = 0; y < height; ++y) {
    bitmap.ReadRow(y, pixels.data());
    uint8_t* out = row.data();
    for (int32_t x = 0; x < width; ++x, out += bpp) {
      const TPixel p = pixels[static_cast<size_t>(x)];
      out[0] = static_cast<uint8_t>(p >> 16);
      out[1] = static_cast<uint8_t>(p >> 8);
      out[2] = static_cast<uint8_t>(p);
      if (bpp == 4) out[3] = keyed && p == key ? 0 : static_cast<uint8_t>(p >> 24);
    }
    if (choose) {
      uint64_t best = UINT64_MAX;
      for (TFilter type :
           {TFilter::kNone, TFilter::kSub, TFilter::kUp, TFilter::kAverage, TFilter::kPaeth}) {
        Filter(type, row.data(), above.data(), rowBytes, bpp, trial.data());
        const uint64_t cost = Cost(trial.data() + 1, rowBytes);
        if (cost < best) {
          best = cost;
          filtered.swap(trial);
        }
      }
    } else {
      Filter(TFilter::kSub, row.data(), above.data(), rowBytes, bpp, filtered.data());
    }
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    while (z.avail_in > 0) drain(Z_NO_FLUSH);
    row.swap(above);
  }
  drain(Z_FINISH);
  WriteChunk(sink, "IEND", {});
}
