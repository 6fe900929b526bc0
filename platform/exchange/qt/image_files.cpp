// PNG, BMP and PPM files through QImage. QImage needs no QGuiApplication for reading and writing
// files, so tools can use this without a display.
#include "platform/exchange/image_files.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <cstdint>

#include "platform/core/error.h"

namespace {

constexpr const char* kUnreadablePicture = "Unknown picture format or damaged picture";

// Pixels of the colour transparentKey, when it is not clNone, become fully transparent.
QImage ToQImage(const TBitmap& bitmap, bool withAlpha, TColor transparentKey) {
  QImage image(bitmap.Width(), bitmap.Height(),
               withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  // QImage reports a failed allocation only as a null image, whose rows are null pointers.
  if (image.isNull() && bitmap.Width() > 0 && bitmap.Height() > 0)
    throw EOutOfMemory(
        FormatMessage("Out of memory: cannot make a %dx%d image", bitmap.Width(), bitmap.Height()));
  const bool keyed = withAlpha && transparentKey != clNone;
  const TPixel key = keyed ? ColorToPixel(transparentKey) : 0;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    auto* row = reinterpret_cast<TPixel*>(image.scanLine(y));
    bitmap.ReadRow(y, row);  // 0xAARRGGBB, the layout of QImage's 32-bit formats
    if (keyed)
      for (int32_t x = 0; x < bitmap.Width(); ++x)
        if (row[x] == key) row[x] &= 0x00FFFFFFu;
  }
  return withAlpha ? image : image.convertToFormat(QImage::Format_RGB888);
}

void FromQImage(TBitmap& bitmap, QImage image) {
  image = image.convertToFormat(QImage::Format_ARGB32);
  bitmap.CopyContentsFrom(nullptr);
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  bitmap.SetSize(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const TPixel*>(image.constScanLine(y));
    std::copy_n(row, image.width(), bitmap.PixelRow(y));
  }
}

}  // namespace

std::vector<uint8_t> EncodeBitmapAsPng(const TBitmap& bitmap, bool withAlpha,
                                       TColor transparentKey) {
  const QImage image = ToQImage(bitmap, withAlpha, transparentKey);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG"))
    throw EInvalidGraphic("Cannot encode the picture as PNG");
  return {bytes.begin(), bytes.end()};
}

void RequireImagePixelBudget(int64_t width, int64_t height, int64_t maxPixels) {
  if (width * height <= maxPixels) return;
  throw EInvalidGraphic(
      FormatMessage("a picture of %lld x %lld pixels is over the pixel budget of "
                    "%lld pixels",
                    static_cast<long long>(width), static_cast<long long>(height),
                    static_cast<long long>(maxPixels)));
}

void DecodeImageFile(TBitmap& bitmap, std::span<const uint8_t> bytes, int64_t maxPixels) {
  // QImage takes an int length: larger inputs are refused rather than cut.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX))
    throw EInvalidGraphic(kUnreadablePicture);
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The size from the header, where the format gives one: checked before anything is decoded.
  const QSize size = reader.size();
  if (size.isValid()) RequireImagePixelBudget(size.width(), size.height(), maxPixels);
  // Qt refuses images over its allocation limit (128 MiB by default, below our budget): the
  // limit follows the budget, at 4 bytes a pixel and room for one converted copy.
  constexpr int64_t kMiB = int64_t{1} << 20;
  const int64_t limitMiB = std::clamp<int64_t>(maxPixels / kMiB * 8 + 1, 128, INT32_MAX);
  QImageReader::setAllocationLimit(static_cast<int>(limitMiB));
  QImage image;
  if (!reader.read(&image)) throw EInvalidGraphic(kUnreadablePicture);
  RequireImagePixelBudget(image.width(), image.height(), maxPixels);
  FromQImage(bitmap, std::move(image));
}

void SaveBitmapToPng(const TBitmap& bitmap, const std::string& path, bool withAlpha,
                     TColor transparentKey) {
  const QImage image = ToQImage(bitmap, withAlpha, transparentKey);
  if (image.isNull() || !image.save(QString::fromStdString(path), "PNG"))
    throw EWriteError(FormatMessage("Cannot write image file \"%s\"", path.c_str()));
}

void LoadBitmapFromImageFile(TBitmap& bitmap, const std::string& path) {
  QImage image;
  if (!image.load(QString::fromStdString(path)))
    throw EReadError(FormatMessage("Cannot read image file \"%s\"", path.c_str()));
  FromQImage(bitmap, std::move(image));
}
