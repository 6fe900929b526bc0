#include "platform/gfx/graphics.h"

#include <algorithm>
#include <optional>

#include "platform/core/error.h"

// The clipboard operations of the graphic base and the bitmap: what a graphic gives to and takes
// from the clipboard service (exchange/clipboard.h), which calls them.

namespace {

[[noreturn]] void RefuseClipboard(const TGraphic& graphic) {
  throw EConvertError(FormatMessage(toolkit_messages::kAssign, graphic.ClassName(), "TClipboard"));
}

}  // namespace

void TGraphic::CopyToClipboard(unsigned&, std::vector<uint8_t>&, TPaletteHandle&) {
  RefuseClipboard(*this);
}

void TGraphic::PasteFromClipboard(unsigned, std::span<const uint8_t>, TPaletteHandle) {
  RefuseClipboard(*this);
}

void TBitmap::CopyToClipboard(unsigned& format, std::vector<uint8_t>& data,
                              TPaletteHandle& palette) {
  TMemoryStream file;
  WriteToStream(file);
  format = kClipboardDIB;
  data.assign(file.Bytes().begin() + kBitmapFileHeaderBytes, file.Bytes().end());
  palette = PicturePalette();
}

void TBitmap::PasteFromClipboard(unsigned format, std::span<const uint8_t> data, TPaletteHandle) {
  if (format != kClipboardDIB && format != kClipboardBitmap)
    throw EInvalidGraphic(kUnsupportedClipboardFormat);
  const std::optional<TBitmapInfoHeader> info = TBitmapInfoHeader::Read(data);
  if (!info) throw EInvalidGraphic("Bitmap image is not valid");
  // Put the file header back: the pixels follow the info header and the colour table.
  const uint64_t offset = kBitmapFileHeaderBytes + uint64_t{info->HeaderSize} +
                          kBitmapPaletteEntryBytes * info->StoredPaletteEntries();
  TMemoryStream file;
  file.Reserve(static_cast<int64_t>(kBitmapFileHeaderBytes + data.size()));
  TBitmapFileHeader{.FileSize = static_cast<uint32_t>(kBitmapFileHeaderBytes + data.size()),
                    .PixelOffset = static_cast<uint32_t>(std::min<uint64_t>(offset, UINT32_MAX))}
      .Write(file);
  file.WriteBytes(data);
  file.SetPosition(0);
  ReadFromStream(file);
}
