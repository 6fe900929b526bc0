// Image files through the Windows Imaging Component: a part of Windows since XP SP3 (and of
// Wine), so the programs ship no codec of their own. It reads PNG, BMP, GIF, JPEG and TIFF and
// writes the PNG files. It has no PPM codec; binary PPM (P6) is read here.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/os/image_files.h"

// Windows last (windows_api.h says why).
#include "platform/os/win32/com.h"
#include "platform/os/win32/windows_api.h"

#include <wincodec.h>

namespace {

[[noreturn]] void FailRead(const std::string& path) {
  throw EReadError(FormatMessage("Cannot read image file \"%s\"", path.c_str()));
}

[[noreturn]] void FailWrite(const std::string& path) {
  throw EWriteError(FormatMessage("Cannot write image file \"%s\"", path.c_str()));
}

// File names arrive in the program's code page, as main's arguments do.
std::wstring WidePath(const std::string& path) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(length > 0 ? length : 1, L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);  // the terminating zero
  return wide;
}

TComPtr<IWICImagingFactory> ImagingFactory() {
  EnsureComApartment();
  TComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Receive()))))
    return {};
  return factory;
}

void PrepareBitmap(TBitmap& bitmap, uint32_t width, uint32_t height) {
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  bitmap.SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

// Binary PPM: "P6", width, height and the largest sample value as decimal text separated by
// whitespace (comments from '#' to the line's end), one whitespace byte, then the samples, one
// byte each when the largest is below 256, else two, most significant first.
bool LoadPpm(TBitmap& bitmap, const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  FILE* in = file.get();
  if (std::fgetc(in) != 'P' || std::fgetc(in) != '6') return false;
  uint32_t fields[3] = {};
  for (uint32_t& field : fields) {
    int c = std::fgetc(in);
    for (;;) {
      if (c == '#') {
        while (c != '\n' && c != EOF) c = std::fgetc(in);
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        c = std::fgetc(in);
      } else {
        break;
      }
    }
    if (c < '0' || c > '9') return false;
    for (; c >= '0' && c <= '9'; c = std::fgetc(in)) {
      field = field * 10 + static_cast<uint32_t>(c - '0');
      if (field > 65535) return false;
    }
    if (&field == &fields[2] && c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  const auto [width, height, maxValue] = fields;
  if (width == 0 || height == 0 || maxValue == 0) return false;
  const size_t sampleBytes = maxValue < 256 ? 1 : 2;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3 * sampleBytes);
  PrepareBitmap(bitmap, width, height);
  for (uint32_t y = 0; y < height; ++y) {
    if (std::fread(row.data(), 1, row.size(), in) != row.size()) return false;
    TPixel* out = bitmap.PixelRow(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t rgb[3];
      for (int channel = 0; channel < 3; ++channel) {
        const uint8_t* sample = &row[(x * 3 + channel) * sampleBytes];
        const uint32_t value = sampleBytes == 1 ? sample[0] : (sample[0] << 8 | sample[1]);
        rgb[channel] = (std::min(value, maxValue) * 255 + maxValue / 2) / maxValue;
      }
      out[x] = 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    }
  }
  return true;
}

}  // namespace

void LoadBitmapFromImageFile(TBitmap& bitmap, const std::string& path) {
  // Read into a bitmap of our own: a file that fails half-way leaves `bitmap` as it was.
  TBitmap loaded;
  const TComPtr<IWICImagingFactory> factory = ImagingFactory();
  TComPtr<IWICBitmapDecoder> decoder;
  if (!factory || FAILED(factory->CreateDecoderFromFilename(
                      WidePath(path).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                      decoder.Receive()))) {
    if (!LoadPpm(loaded, path)) FailRead(path);
    bitmap.CopyContentsFrom(&loaded);
    return;
  }
  TComPtr<IWICBitmapFrameDecode> frame;
  TComPtr<IWICBitmapSource> pixels;
  UINT width = 0, height = 0;
  // 32 bits a pixel, blue first and alpha last, not premultiplied: the bytes of 0xAARRGGBB.
  if (FAILED(decoder->GetFrame(0, frame.Receive())) ||
      FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), pixels.Receive())) ||
      FAILED(pixels->GetSize(&width, &height)) || width == 0 || height == 0 ||
      width > INT32_MAX / 4 || height > INT32_MAX)
    FailRead(path);
  PrepareBitmap(loaded, width, height);
  const UINT stride = width * 4;
  for (UINT y = 0; y < height; ++y) {
    const WICRect row{0, static_cast<INT>(y), static_cast<INT>(width), 1};
    auto* target = reinterpret_cast<BYTE*>(loaded.PixelRow(static_cast<int32_t>(y)));
    if (FAILED(pixels->CopyPixels(&row, stride, stride, target))) FailRead(path);
  }
  bitmap.CopyContentsFrom(&loaded);
}

void SaveBitmapToPng(const TBitmap& bitmap, const std::string& path, bool withAlpha) {
  const TComPtr<IWICImagingFactory> factory = ImagingFactory();
  if (!factory || bitmap.Width() <= 0 || bitmap.Height() <= 0) FailWrite(path);
  TComPtr<IWICStream> stream;
  TComPtr<IWICBitmapEncoder> encoder;
  TComPtr<IWICBitmapFrameEncode> frame;
  WICPixelFormatGUID format =
      withAlpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  const WICPixelFormatGUID wanted = format;
  if (FAILED(factory->CreateStream(stream.Receive())) ||
      FAILED(stream->InitializeFromFilename(WidePath(path).c_str(), GENERIC_WRITE)) ||
      FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Receive())) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.Receive(), nullptr)) ||
      FAILED(frame->Initialize(nullptr)) ||
      FAILED(
          frame->SetSize(static_cast<UINT>(bitmap.Width()), static_cast<UINT>(bitmap.Height()))) ||
      FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, wanted))
    FailWrite(path);

  const int32_t width = bitmap.Width();
  std::vector<TPixel> pixels(static_cast<size_t>(width));
  std::vector<BYTE> row(static_cast<size_t>(width) * (withAlpha ? 4 : 3));
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    bitmap.ReadRow(y, pixels.data());
    if (withAlpha) {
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
      FailWrite(path);
  }
  if (FAILED(frame->Commit()) || FAILED(encoder->Commit())) FailWrite(path);
}
