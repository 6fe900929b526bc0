// Image files through the Windows Imaging Component: a part of Windows since XP SP3 (and of
// Wine), so the programs ship no codec of their own. It reads PNG, BMP, GIF, JPEG and TIFF and
// writes PNG. It has no PPM codec; binary PPM (P6) is read here.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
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

// An IStream on movable global memory that grows as it is written, and the bytes it holds.
class TMemoryOutput {
 public:
  TMemoryOutput() {
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream_.Receive())))
      throw EOutOfMemory("Out of memory for a PNG file");
  }
  IStream* Get() const { return stream_.Get(); }
  std::vector<uint8_t> Bytes() const {
    HGLOBAL memory = nullptr;
    STATSTG stat{};
    if (FAILED(GetHGlobalFromStream(stream_.Get(), &memory)) ||
        FAILED(stream_->Stat(&stat, STATFLAG_NONAME)))
      throw EInvalidGraphic("Cannot encode the picture as PNG");
    const auto* data = static_cast<const uint8_t*>(GlobalLock(memory));
    std::vector<uint8_t> bytes(data, data + stat.cbSize.QuadPart);
    GlobalUnlock(memory);
    return bytes;
  }

 private:
  TComPtr<IStream> stream_;
};

std::vector<uint8_t> ReadWholeFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ok = ok && !in.bad();
  return bytes;
}

}  // namespace

std::vector<uint8_t> EncodeBitmapAsPng(const TBitmap& bitmap, bool withAlpha,
                                       TColor transparentKey) {
  if (bitmap.Width() <= 0 || bitmap.Height() <= 0)
    throw EInvalidGraphic("Cannot encode the picture as PNG");
  const TComPtr<IWICImagingFactory> factory = ImagingFactory();
  const TMemoryOutput output;
  TComPtr<IWICBitmapEncoder> encoder;
  TComPtr<IWICBitmapFrameEncode> frame;
  WICPixelFormatGUID format =
      withAlpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  const WICPixelFormatGUID wanted = format;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Receive())) ||
      FAILED(encoder->Initialize(output.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.Receive(), nullptr)) ||
      FAILED(frame->Initialize(nullptr)) ||
      FAILED(
          frame->SetSize(static_cast<UINT>(bitmap.Width()), static_cast<UINT>(bitmap.Height()))) ||
      FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, wanted))
    throw EInvalidGraphic("Cannot encode the picture as PNG");

  const int32_t width = bitmap.Width();
  const bool keyed = withAlpha && transparentKey != clNone;
  const TPixel key = keyed ? ColorToPixel(transparentKey) : 0;
  std::vector<TPixel> pixels(static_cast<size_t>(width));
  std::vector<BYTE> row(static_cast<size_t>(width) * (withAlpha ? 4 : 3));
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    bitmap.ReadRow(y, pixels.data());
    if (withAlpha) {
      if (keyed)
        for (TPixel& pixel : pixels)
          if (pixel == key) pixel &= 0x00FFFFFFu;
      std::memcpy(row.data(), pixels.data(), row.size());  // 0xAARRGGBB is B, G, R, A in memory
    } else {
      for (int32_t x = 0; x < width; ++x) {
        row[x * 3] = static_cast<BYTE>(pixels[x]);
        row[x * 3 + 1] = static_cast<BYTE>(pixels[x] >> 8);
        row[x * 3 + 2] = static_cast<BYTE>(pixels[x] >> 16);
      }
    }
    if (FAILED(frame->WritePixels(1, static_cast<UINT>(row.size()), static_cast<UINT>(row.size()),
                                  row.data())))
      throw EInvalidGraphic("Cannot encode the picture as PNG");
  }
  if (FAILED(frame->Commit()) || FAILED(encoder->Commit()))
    throw EInvalidGraphic("Cannot encode the picture as PNG");
  return output.Bytes();
}

void WriteBitmapAsPng(const TBitmap& bitmap, const TPngOptions& options, const TByteSink& sink) {
  sink(EncodeBitmapAsPng(bitmap, options.WithAlpha, options.TransparentKey));
}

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

void SaveBitmapToPng(const TBitmap& bitmap, const std::string& path, bool withAlpha,
                     TColor transparentKey) {
  std::vector<uint8_t> png;
  try {
    png = EncodeBitmapAsPng(bitmap, withAlpha, transparentKey);
  } catch (const EInvalidGraphic&) {
    throw EWriteError(FormatMessage("Cannot write image file \"%s\"", path.c_str()));
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  out.close();
  if (!out) throw EWriteError(FormatMessage("Cannot write image file \"%s\"", path.c_str()));
}

void LoadBitmapFromImageFile(TBitmap& bitmap, const std::string& path) {
  bool ok = false;
  const std::vector<uint8_t> bytes = ReadWholeFile(path, ok);
  try {
    if (!ok) throw EInvalidGraphic(kUnreadablePicture);
    DecodeImageFile(bitmap, bytes);
  } catch (const EInvalidGraphic&) {
    throw EReadError(FormatMessage("Cannot read image file \"%s\"", path.c_str()));
  }
}
