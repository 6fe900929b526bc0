// PNG, BMP and PPM files through QImage. QImage needs no QGuiApplication for reading and writing
// files, so tools can use this without a display.
#include "platform/exchange/image_files.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>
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

void DecodeImageFile(TBitmap& bitmap, std::span<const uint8_t> bytes) {
  QImage image;
  // QImage takes an int length: larger inputs are refused rather than cut.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX) ||
      !image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<int>(bytes.size())))
    throw EInvalidGraphic(kUnreadablePicture);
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
