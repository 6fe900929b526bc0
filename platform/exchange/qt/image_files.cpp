// Pictures read through QImageReader (PNG, PPM and whatever else Qt reads; bitmap files through
// the toolkit's own reader). It needs no QGuiApplication, so tools can use this without a display.
#include "platform/exchange/image_files.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <cstdint>

#include "platform/core/error.h"
#include "platform/gfx/pixel_budget.h"

namespace {

constexpr const char* kUnreadablePicture = "Unknown picture format or damaged picture";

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

void DecodeImageFile(TBitmap& bitmap, std::span<const uint8_t> bytes, int64_t maxPixels) {
  // QImage takes an int length: larger inputs are refused rather than cut.
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX))
    throw EInvalidGraphic(kUnreadablePicture);
  // Uncompressed bitmap files go through the toolkit's own reader, which checks every size and
  // offset against the bytes; Qt's would take pixels from past the end.
  if (LooksLikeBitmapFile(bytes)) {
    if (DecodeBitmapFile(bitmap, bytes)) {
      RequireImagePixelBudget(bitmap.Width(), bitmap.Height(), maxPixels);
      return;
    }
  }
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
