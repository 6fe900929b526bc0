// The displayable bitmaps of GIF frames: decoding on first use, the in-memory bitmap file, and
// keyed drawing.
#include <algorithm>
#include <array>
#include <new>

#include "gif/gifimage.h"
#include "gif/lzw_decoder.h"
#include "platform/error.h"

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;

// Bitmap depth for a frame's colour depth b: 1 bit for 2 colours, 4 for up to 16, 8 for more.
int DibBitsForColorBits(int colorBits) {
  if (colorBits == 1) return 1;
  if (colorBits >= 2 && colorBits <= 4) return 4;
  if (colorBits >= 5 && colorBits <= 8) return 8;
  throw EInvalidGraphicOperation("Wrong number of colors; must be a power of 2");
}

}  // namespace

struct TGIFFrame::TDibLayout {
  int32_t width;
  int32_t height;
  int colorBits;  // b: bits of the frame's colour table
  int dibBits;    // B: 1, 4 or 8
  uint64_t pixelBytes;
  // 2^B entries: the frame's colours, then grey (0x80 in every byte) up to the full count.
  std::array<TRGBQuad, 256> palette;
  uint32_t paletteEntries() const { return 1u << dibBits; }
};

TGIFFrame::TDibLayout TGIFFrame::Layout() const {
  const TGIFItem& item = *SharedItem;
  TDibLayout layout;
  layout.colorBits = item.ColorBits;
  layout.dibBits = DibBitsForColorBits(item.ColorBits);
  layout.width = item.PixelSize.X;
  layout.height = item.PixelSize.Y;
  layout.pixelBytes = uint64_t{DibRowStride(layout.width, layout.dibBits)} *
                      static_cast<uint64_t>(std::max(layout.height, 0));
  layout.palette.fill({0x80, 0x80, 0x80, 0x80});
  const int32_t colors = std::clamp<int32_t>(item.ColorTable.EntryCount, 0, 256);
  for (int32_t i = 0; i < colors; ++i) {
    const TRGBEntry& entry = item.ColorTable.Entries[i];
    layout.palette[i] = {entry.Blue, entry.Green, entry.Red, 0};
  }
  return layout;
}

std::vector<uint8_t> TGIFFrame::DecodePixels(const TDibLayout& layout) {
  // A frame without data decodes as an empty store would.
  if (!SharedItem->CompressedData) throw EReadError(toolkit_messages::kStreamRead);
  std::vector<uint8_t> pixels;
  try {
    pixels.resize(static_cast<size_t>(layout.pixelBytes));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(FormatMessage(
        "Out of memory: cannot allocate the %dx%d frame bitmap (%llu bytes)", layout.width,
        layout.height, static_cast<unsigned long long>(layout.pixelBytes)));
  }
  // Progress costs a report per code: hand the decoder a callback only when someone listens.
  TProgressCallback relay;
  if (OwnerImage != nullptr && OwnerImage->OnProgress) {
    relay = [owner = OwnerImage](TProgressStage stage, int percent, const std::string& message) {
      owner->RelayProgress(stage, percent, message);
    };
  }
  TMemoryStream& store = *SharedItem->CompressedData;
  store.SetPosition(0);
  bool corrupted = false;
  DecodeFramePixels(store, {layout.width, layout.height, layout.dibBits, pixels.data()},
                    IsInterlaced, relay ? &relay : nullptr, corrupted, layout.colorBits,
                    AcceptDamagedData);
  DataDamaged = DataDamaged || corrupted;
  return pixels;
}

TBitmap& TGIFFrame::FrameBitmap() {
  if (BitmapCache && !BitmapCache->IsEmpty()) return *BitmapCache;
  RenewBitmap();
  if (!SharedItem->CompressedData) return *BitmapCache;
  // The pixels are decoded straight into the block the bitmap adopts; BuildFrameDIB writes the
  // same pixels as a bitmap file.
  const TDibLayout layout = Layout();
  std::vector<uint8_t> pixels = DecodePixels(layout);
  BitmapCache->AssignDib(layout.width, layout.height, layout.dibBits,
                         std::span(layout.palette).first(layout.paletteEntries()),
                         std::move(pixels));
  // Two-colour frames stay device-independent (a monochrome bitmap draws with the canvas's
  // colours on a device bitmap); deeper ones are held ready for the display.
  if (!BitmapCache->Monochrome()) BitmapCache->SetHandleType(THandleType::bmDDB);
  return *BitmapCache;
}

void TGIFFrame::BuildFrameDIB(TMemoryStream& stream) {
  const TDibLayout layout = Layout();
  const uint32_t paletteBytes = 4 * layout.paletteEntries();
  const uint32_t pixelOffset = kFileHeaderBytes + kInfoHeaderBytes + paletteBytes;
  const auto pixelBytes = static_cast<uint32_t>(layout.pixelBytes);
  stream.Clear();
  // BITMAPFILEHEADER
  stream.WriteBytes(std::array<uint8_t, 2>{'B', 'M'});
  stream.WriteUInt32LE(pixelOffset + pixelBytes);
  stream.WriteUInt16LE(0);
  stream.WriteUInt16LE(0);
  stream.WriteUInt32LE(pixelOffset);
  // BITMAPINFOHEADER: positive height, so the rows run bottom-up; uncompressed.
  stream.WriteUInt32LE(kInfoHeaderBytes);
  stream.WriteUInt32LE(static_cast<uint32_t>(layout.width));
  stream.WriteUInt32LE(static_cast<uint32_t>(layout.height));
  stream.WriteUInt16LE(1);
  stream.WriteUInt16LE(static_cast<uint16_t>(layout.dibBits));
  stream.WriteUInt32LE(0);
  stream.WriteUInt32LE(pixelBytes);
  for (int i = 0; i < 4; ++i) stream.WriteUInt32LE(0);  // resolutions, colours used, important
  stream.WriteBuffer(layout.palette.data(), paletteBytes);
  const std::vector<uint8_t> pixels = DecodePixels(layout);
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
