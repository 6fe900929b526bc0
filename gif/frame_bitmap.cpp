// The displayable bitmaps of GIF frames: decoding on first use, the in-memory bitmap file, and
// keyed drawing.
#include <algorithm>
#include <array>
#include <new>

#include "gif/dib_rows.h"
#include "gif/gif_messages.h"
#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/gfx/pixel_ops.h"

namespace {

// Bitmap depth for a frame's colour depth b: 1 bit for 2 colours, 4 for up to 16, 8 for more.
int DibBitsForColorBits(int colorBits) {
  if (colorBits == 1) return 1;
  if (colorBits >= 2 && colorBits <= 4) return 4;
  if (colorBits >= 5 && colorBits <= 8) return 8;
  throw EInvalidGraphicOperation(gif_messages::kWrongColorCount);
}

// The LZW minimum code size of a frame's compressed data, 2 when there is none to read.
int MinimumCodeSize(const TMemoryStream* data) {
  return data != nullptr && !data->Bytes().empty() ? data->Bytes()[0] : 2;
}

}  // namespace

struct TGIFFrame::TDibLayout {
  int32_t width;
  int32_t height;
  int colorBits;  // b: bits of the frame's colour table
  int dibBits;    // B: 1, 4 or 8
  // 2^B entries: the frame's colours, then opaque black up to the full count. Black is also
  // the colour of every index beyond the frame's table (see DecodeFramePixels).
  std::array<TRGBQuad, 256> palette;
  uint32_t paletteEntries() const { return 1u << dibBits; }
  uint64_t pixelBytes() const {
    return uint64_t{DibStride(width, dibBits)} * static_cast<uint64_t>(std::max(height, 0));
  }
};

TGIFFrame::TDibLayout TGIFFrame::Layout() const {
  const TGIFItem& item = *sharedItem_;
  // A frame for which the stream gave no colour table at all is shown with the default one.
  const bool hasTable = item.ColorTable.EntryCount > 0;
  const TRGBTable& table =
      hasTable ? item.ColorTable : DefaultColorTable(MinimumCodeSize(item.CompressedData.get()));
  TDibLayout layout;
  layout.colorBits = hasTable ? item.ColorBits() : BitsForColorCount(table.EntryCount);
  layout.dibBits = DibBitsForColorBits(layout.colorBits);
  layout.width = item.PixelSize.X;
  layout.height = item.PixelSize.Y;
  layout.palette.fill({0, 0, 0, 0});
  const int32_t colors = std::clamp<int32_t>(table.EntryCount, 0, 256);
  for (int32_t i = 0; i < colors; ++i) {
    const TRGBEntry& entry = table.Entries[i];
    layout.palette[i] = {entry.Blue, entry.Green, entry.Red, 0};
  }
  return layout;
}

TDibBits TGIFFrame::DecodePixels(TDibLayout& layout) {
  // A frame without data decodes as an empty store would.
  if (!sharedItem_->CompressedData) throw EReadError(toolkit_messages::kStreamRead);
  RequirePixelBudget("frame", layout.width, layout.height,
                     OwnerImage != nullptr ? OwnerImage->MaxPixels : kDefaultMaxPixels);
  // Progress costs a report per code: hand the decoder a callback only when someone listens.
  TProgressCallback relay;
  if (OwnerImage != nullptr && OwnerImage->OnProgress) {
    relay = [owner = OwnerImage](TProgressStage stage, int percent, const std::string& message) {
      owner->RelayProgress(stage, percent, message);
    };
  }
  // A frame outside any picture decodes as a picture's would by default.
  const bool acceptDamaged = OwnerImage == nullptr || OwnerImage->AcceptDamagedData;
  const TFrameDecodeOptions options{.ColorBits = layout.colorBits,
                                    .Interlaced = IsInterlaced,
                                    .AcceptDamaged = acceptDamaged,
                                    .Progress = relay ? &relay : nullptr,
                                    .Release = sharedItem_->CompressedData->ReleaseHint()};
  TDibBits pixels;  // every byte is written by the decoder
  for (;;) {
    try {
      pixels.resize(static_cast<size_t>(layout.pixelBytes()));
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory(FormatMessage(
          "Out of memory: cannot allocate the %dx%d frame bitmap (%llu bytes)", layout.width,
          layout.height, static_cast<unsigned long long>(layout.pixelBytes())));
    }
    const TFrameDecodeResult decoded =
        DecodeFramePixels(sharedItem_->CompressedData->Bytes(),
                          {layout.width, layout.height, layout.dibBits, pixels.data()}, options);
    DataDamaged = DataDamaged || decoded.Damaged;
    if (decoded.Fits) return pixels;
    // Indices beyond a table that fills the palette: 8 bits leave room for the index that
    // stands for them. Decoding is repeated, which happens only for such rare streams.
    pixels = {};
    layout.dibBits = 8;
  }
}

TBitmap& TGIFFrame::FrameBitmap() {
  if (bitmapCache_ && !bitmapCache_->IsEmpty()) return *bitmapCache_;
  RenewBitmap();
  if (!sharedItem_->CompressedData) return *bitmapCache_;
  // The pixels are decoded straight into the block the bitmap adopts; BuildFrameDIB writes the
  // same pixels as a bitmap file.
  TDibLayout layout = Layout();
  TDibBits pixels = DecodePixels(layout);
  bitmapCache_->AssignDib(layout.width, layout.height, layout.dibBits,
                          std::span(layout.palette).first(layout.paletteEntries()),
                          std::move(pixels));
  // Two-colour frames stay device-independent (a monochrome bitmap draws with the canvas's
  // colours on a device bitmap); deeper ones are held ready for the display.
  if (!bitmapCache_->Monochrome()) bitmapCache_->SetHandleType(THandleType::bmDDB);
  return *bitmapCache_;
}

void TGIFFrame::BuildFrameDIB(TMemoryStream& stream) {
  TDibLayout layout = Layout();
  // Decoded first: the depth may grow for indices beyond the table.
  const TDibBits pixels = DecodePixels(layout);
  const auto paletteBytes =
      static_cast<uint32_t>(kBitmapPaletteEntryBytes * layout.paletteEntries());
  const uint32_t pixelOffset = kBitmapPaletteOffset + paletteBytes;
  // Sizes in a bitmap file are 32 bits wide: only a raised pixel budget lets a frame outgrow them.
  if (pixels.size() > UINT32_MAX - pixelOffset)
    throw EInvalidGraphicOperation(FormatMessage(
        "A frame of %d x %d pixels is too large for a bitmap file", layout.width, layout.height));
  const auto pixelBytes = static_cast<uint32_t>(pixels.size());
  stream.Clear();
  TBitmapFileHeader{.FileSize = pixelOffset + pixelBytes, .PixelOffset = pixelOffset}.Write(stream);
  // Positive height, so the rows run bottom-up; uncompressed.
  TBitmapInfoHeader info;
  info.Width = layout.width;
  info.Height = layout.height;
  info.BitCount = static_cast<uint16_t>(layout.dibBits);
  info.ImageSize = pixelBytes;
  info.Write(stream);
  stream.WriteBuffer(layout.palette.data(), paletteBytes);
  stream.WriteBytes(pixels);
  stream.SetPosition(0);
}

void TGIFFrame::DrawFrame(TCanvas& canvas, const TRect& rect, bool transparent) {
  TBitmap& bitmap = FrameBitmap();
  if (KeyColor != clNone && transparent) {
    DrawBitmapKeyed(canvas, rect.Left, rect.Top, rect.Width(), rect.Height(),
                    {0, 0, bitmap.Width(), bitmap.Height()}, bitmap, KeyColor);
  } else {
    canvas.StretchDraw(rect, bitmap);
  }
}
