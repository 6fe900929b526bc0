// Image files read through the Windows Imaging Component: a part of Windows since XP SP3 (and of
// Wine), so the programs ship no codec of their own. It reads PNG, BMP, GIF, JPEG and TIFF; it
// has no PPM codec, so binary PPM (P6) is read here. PNG is written by the project's own writer
// (image_file_io.cpp).
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/exchange/image_files.h"
#include "platform/gfx/pixel_budget.h"

#include "platform/os/win32/com.h"
#include "platform/os/win32/windows_api.h"

#include <wincodec.h>

namespace {

constexpr const char* kUnreadablePicture = "Unknown picture format or damaged picture";

TComPtr<IWICImagingFactory> ImagingFactory() {
  EnsureComApartment();
  TComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Receive()))))
    throw EInvalidGraphic("The Windows Imaging Component is not available");
  return factory;
}

void PrepareBitmap(TBitmap& bitmap, uint32_t width, uint32_t height) {
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  bitmap.SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

// Binary PPM: "P6", width, height and the largest sample value as decimal text separated by
// whitespace (comments from '#' to the line's end), one whitespace byte, then the samples, one
// byte each when the largest is below 256, else two, most significant first.
bool DecodePpm(TBitmap& bitmap, std::span<const uint8_t> bytes, int64_t maxPixels) {
  size_t at = 0;
  auto next = [&]() -> int { return at < bytes.size() ? bytes[at++] : EOF; };
  auto isSpace = [](int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (next() != 'P' || next() != '6') return false;
  uint32_t fields[3] = {};
  for (uint32_t& field : fields) {
    int c = next();
    for (;;) {
      if (c == '#') {
        while (c != '\n' && c != EOF) c = next();
      } else if (isSpace(c)) {
        c = next();
      } else {
        break;
      }
    }
    if (c < '0' || c > '9') return false;
    for (; c >= '0' && c <= '9'; c = next()) {
      field = field * 10 + static_cast<uint32_t>(c - '0');
      if (field > 65535) return false;
    }
    if (!isSpace(c)) return false;
  }
  const auto [width, height, maxValue] = fields;
  if (width == 0 || height == 0 || maxValue == 0) return false;
  RequirePictureBudget("picture", width, height);
  const size_t sampleBytes = maxValue < 256 ? 1 : 2;
  const size_t rowBytes = static_cast<size_t>(width) * 3 * sampleBytes;
  if ((bytes.size() - at) / rowBytes < height) return false;  // cut short
  RequireImagePixelBudget(width, height, maxPixels);
  PrepareBitmap(bitmap, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bytes.data() + at + y * rowBytes;
    TPixel* out = bitmap.PixelRow(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t rgb[3];
      for (int channel = 0; channel < 3; ++channel) {
        const uint8_t* sample = row + (x * 3 + channel) * sampleBytes;
        const uint32_t value = sampleBytes == 1 ? sample[0] : (sample[0] << 8 | sample[1]);
        rgb[channel] = (std::min(value, maxValue) * 255 + maxValue / 2) / maxValue;
      }
      out[x] = 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    }
  }
  return true;
}

// Decodes through the imaging component into `bitmap`; false when it cannot.
bool DecodeWithImagingComponent(TBitmap& bitmap, std::span<const uint8_t> bytes,
                                int64_t maxPixels) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return false;
  const TComPtr<IWICImagingFactory> factory = ImagingFactory();
  TComPtr<IWICStream> stream;
  TComPtr<IWICBitmapDecoder> decoder;
  TComPtr<IWICBitmapFrameDecode> frame;
  TComPtr<IWICBitmapSource> pixels;
  UINT width = 0, height = 0;
  // 32 bits a pixel, blue first and alpha last, not premultiplied: the bytes of 0xAARRGGBB.
  if (FAILED(factory->CreateStream(stream.Receive())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()),
                                          static_cast<DWORD>(bytes.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.Receive())) ||
      FAILED(decoder->GetFrame(0, frame.Receive())) || FAILED(frame->GetSize(&width, &height)))
    return false;
  // The size comes from the header: nothing is decoded for a picture over the budget.
  RequireImagePixelBudget(width, height, maxPixels);
  if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), pixels.Receive())) ||
      FAILED(pixels->GetSize(&width, &height)) || width == 0 || height == 0 ||
      width > INT32_MAX / 4 || height > INT32_MAX)
    return false;
  RequirePictureBudget("picture", width, height);
  PrepareBitmap(bitmap, width, height);
  const UINT stride = width * 4;
  for (UINT y = 0; y < height; ++y) {
    const WICRect row{0, static_cast<INT>(y), static_cast<INT>(width), 1};
    auto* target = reinterpret_cast<BYTE*>(bitmap.PixelRow(static_cast<int32_t>(y)));
    if (FAILED(pixels->CopyPixels(&row, stride, stride, target))) return false;
  }
  return true;
}

}  // namespace

void DecodeImageFile(TBitmap& bitmap, std::span<const uint8_t> bytes, int64_t maxPixels) {
  // Uncompressed bitmap files go through the toolkit's own reader, which checks every size and
  // offset against the bytes.
  if (LooksLikeBitmapFile(bytes) && DecodeBitmapFile(bitmap, bytes)) {
    RequireImagePixelBudget(bitmap.Width(), bitmap.Height(), maxPixels);
    return;
  }
  // Decoded into a bitmap of our own: a picture that fails half-way leaves `bitmap` as it was.
  TBitmap decoded;
  if (!DecodeWithImagingComponent(decoded, bytes, maxPixels) &&
      !DecodePpm(decoded, bytes, maxPixels))
    throw EInvalidGraphic(kUnreadablePicture);
  bitmap.CopyContentsFrom(&decoded);
}
