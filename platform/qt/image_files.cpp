// PNG, BMP and PPM files through QImage. QImage needs no QGuiApplication for reading and writing
// files, so tools can use this without a display.
#include "platform/image_files.h"

#include <QImage>
#include <QString>

#include "platform/error.h"

void SaveBitmapToPng(const TBitmap& bitmap, const std::string& path, bool withAlpha,
                     TColor transparentKey) {
  QImage image(bitmap.Width(), bitmap.Height(),
               withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  // QImage reports a failed allocation only as a null image, whose rows are null pointers.
  if (image.isNull() && bitmap.Width() > 0 && bitmap.Height() > 0)
    throw EOutOfMemory(FormatMessage("Out of memory: cannot make the %dx%d image of \"%s\"",
                                     bitmap.Width(), bitmap.Height(), path.c_str()));
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    auto* row = reinterpret_cast<TPixel*>(image.scanLine(y));
    bitmap.ReadRow(y, row);  // 0xAARRGGBB, the layout of QImage's 32-bit formats
    if (withAlpha && transparentKey != clNone) {
      const TPixel key = ColorToPixel(transparentKey);
      for (int32_t x = 0; x < bitmap.Width(); ++x)
        if (row[x] == key) row[x] &= 0x00FFFFFFu;
    }
  }
  if (!withAlpha) image = image.convertToFormat(QImage::Format_RGB888);
  if (image.isNull() || !image.save(QString::fromStdString(path), "PNG"))
    throw EWriteError(FormatMessage("Cannot write image file \"%s\"", path.c_str()));
}

void LoadBitmapFromImageFile(TBitmap& bitmap, const std::string& path) {
  QImage image;
  if (!image.load(QString::fromStdString(path)))
    throw EReadError(FormatMessage("Cannot read image file \"%s\"", path.c_str()));
  image = image.convertToFormat(QImage::Format_ARGB32);
  bitmap.CopyContentsFrom(nullptr);
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  bitmap.SetSize(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const TPixel*>(image.constScanLine(y));
    std::copy_n(row, image.width(), bitmap.PixelRow(y));
  }
}
