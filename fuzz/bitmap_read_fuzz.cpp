// libFuzzer target: arbitrary bytes read as a bitmap file, as a clipboard bitmap (the file
// without its first 14 bytes) and through the in-memory picture reader's bitmap path; a bitmap
// that is read is then drawn and converted into a GIF picture, as the conversions do. Only this
// system's own exceptions are expected; anything else (a crash, a sanitizer report, a foreign
// exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/exchange/clipboard.h"
#include "platform/gfx/pixel_budget.h"

namespace {

// A budget below the default keeps each run fast; pictures above it take the same path as
// those above the default.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 20;

void UseBitmap(TBitmap& bitmap) {
  if (bitmap.IsEmpty()) return;
  (void)bitmap.PixelAt(bitmap.Width() - 1, 0);
  TBitmap canvas;
  canvas.SetSize(8, 8);
  canvas.Canvas().StretchDraw({0, 0, 8, 8}, bitmap);
  TGIFImage picture;
  picture.CopyContentsFrom(&bitmap);
  TMemoryStream out;
  picture.WriteToStream(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetPicturePixelBudget(kFuzzMaxPixels);
  const std::span<const uint8_t> bytes(data, size);
  try {
    TBitmap bitmap;
    TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    bitmap.ReadFromStream(stream);
    UseBitmap(bitmap);
  } catch (const Exception&) {
  }
  try {
    TBitmap bitmap;
    if (LooksLikeBitmapFile(bytes) && DecodeBitmapFile(bitmap, bytes)) UseBitmap(bitmap);
  } catch (const Exception&) {
  }
  if (size >= kBitmapFileHeaderBytes) {
    try {
      TBitmap bitmap;
      bitmap.PasteFromClipboard(kClipboardDIB, bytes.subspan(kBitmapFileHeaderBytes), nullptr);
      UseBitmap(bitmap);
    } catch (const Exception&) {
    }
  }
  return 0;
}
