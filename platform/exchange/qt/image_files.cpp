// Pictures read through QImageReader (PNG, PPM and whatever else Qt reads; bitmap files through
// the toolkit's own reader). It needs no QGuiApplication, so tools can use this without a display.
#include "platform/exchange/image_files.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QObject>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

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

// Qt makes its image plugins on the thread that first reads a picture, and they hold on to that
// thread's data. When the thread ends before the program (a worker of a thread pool), Qt 6.4
// releases that data once too often as the plugins are destroyed at exit: a use after free. One
// object made on each thread that reads pictures, kept to the end, holds the data until then.
void KeepThreadDataToTheEnd() {
  static std::mutex mutex;
  static std::vector<QObject*>* const keepers = new std::vector<QObject*>;
  thread_local bool kept = false;
  if (kept) return;
  const std::lock_guard lock(mutex);
  keepers->push_back(new QObject);
  kept = true;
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
  KeepThreadDataToTheEnd();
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
