/*
 * The Qt clipboard backs Clipboard(). Bitmap formats travel as a QImage and registered formats as
 * mime data under their registered names. Other numbers are dropped on write and reported absent
 * on read. Bitmap data passes between DIB bytes and QImage through a TBitmap, whose clipboard
 * operations do the DIB encoding in both directions. InstallSystemClipboard makes a
 * QGuiApplication when there is none yet. ServeClipboard runs an event loop so that Qt can answer
 * other programs while this process owns the clipboard.
 */
#include "platform/exchange/system_clipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/core/error.h"
#include "platform/exchange/clipboard.h"
#include "platform/exchange/clipboard_formats.h"
#include "platform/qt/qt_session.h"

namespace {

bool IsBitmapFormat(unsigned format) {
  // Both numbers map to the one image slot of the mime data.
  return format == CF_DIB || format == CF_BITMAP;
}

QString MimeName(unsigned format) {
  // Predefined numbers give an empty name, which the callers below treat as having no mime type.
  return QString::fromStdString(ClipboardFormatName(format));
}

QImage DibToImage(const std::vector<uint8_t>& dib) {
  TBitmap bitmap;
  bitmap.PasteFromClipboard(CF_DIB, dib, nullptr);
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  // QImage reports a failed allocation only as a null image, whose rows are null pointers.
  if (image.isNull() && bitmap.Width() > 0 && bitmap.Height() > 0)
    throw EOutOfMemory(FormatMessage("Out of memory: cannot make the %dx%d clipboard image",
                                     bitmap.Width(), bitmap.Height()));
  // Each ReadRow writes a full row of 4-byte pixels straight into the scan line; Format_RGB32 rows
  // hold exactly that many bytes.
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    bitmap.ReadRow(y, reinterpret_cast<TPixel*>(image.scanLine(y)));
  return image;
}

std::vector<uint8_t> ImageToDib(const QImage& source) {
  // The conversion gives every source format the same 4-byte rows that the copy below relies on.
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  TBitmap bitmap;
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  bitmap.SetSize(image.width(), image.height());
  // Format_RGB32 pixels are 0xFFRRGGBB, the bitmap's own layout.
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(bitmap.PixelRow(y), image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
  unsigned format = 0;
  std::vector<uint8_t> data;
  TPaletteHandle palette = nullptr;
  // Only the DIB bytes are kept; the format and palette the bitmap reports are dropped.
  bitmap.CopyToClipboard(format, data, palette);
  return data;
}

class TQtClipboard : public IClipboardBackend {
 public:
  void Publish(std::vector<TClipboardItem> items) override {
    auto mime = std::make_unique<QMimeData>();
    for (const TClipboardItem& item : items) {
      if (IsBitmapFormat(item.Format)) {
        // If both CF_DIB and CF_BITMAP are present, the later item's image replaces the earlier
        // one.
        mime->setImageData(DibToImage(item.Data));
      } else if (const QString name = MimeName(item.Format); !name.isEmpty()) {
        mime->setData(name, QByteArray(reinterpret_cast<const char*>(item.Data.data()),
                                       static_cast<qsizetype>(item.Data.size())));
      }
    }
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(mime.release(), QClipboard::Clipboard);
  }

  bool HasFormat(unsigned format) override {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (mime == nullptr) return false;
    if (IsBitmapFormat(format)) return mime->hasImage();
    const QString name = MimeName(format);
    return !name.isEmpty() && mime->hasFormat(name);
  }

  std::optional<std::vector<uint8_t>> Read(unsigned format) override {
    // Absent or unnamed formats return nothing before any data is fetched.
    if (!HasFormat(format)) return std::nullopt;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (IsBitmapFormat(format)) {
      const QImage image = qvariant_cast<QImage>(mime->imageData());
      // The clipboard can report an image that does not convert to a QImage; that reads as absent.
      if (image.isNull()) return std::nullopt;
      return ImageToDib(image);
    }
    const QByteArray data = mime->data(MimeName(format));
    return std::vector<uint8_t>(data.begin(), data.end());
  }
};

}  // namespace

void InstallSystemClipboard() {
  // An application that already exists is reused; only a process without one gets the one made
  // here.
  if (QGuiApplication::instance() == nullptr) {
    RequireQtDisplay();
    QuietQtSetupNotices();
    // These are static because QGuiApplication keeps references to argc and argv for its whole
    // life.
    static int argc = 1;
    static char name[] = "bonus-clipboard";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
  }
  Clipboard().SetBackend(std::make_unique<TQtClipboard>());
}

bool ServeClipboard(std::chrono::milliseconds limit) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  QEventLoop loop;
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer poll;
  bool takenOver = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Losing ownership means another program has put its own data on the clipboard.
    takenOver = !clipboard->ownsClipboard();
    if (takenOver || elapsed.elapsed() >= limit.count()) loop.quit();
  });
  // Polls every 50 ms, so the limit is noticed up to about 50 ms late.
  poll.start(50);
  loop.exec();
  // This is true only when another program took over; a timeout gives false.
  return takenOver;
}
