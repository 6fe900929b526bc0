// libFuzzer target: the clipboard's paste path with arbitrary bytes. The first byte chooses
// what the clipboard holds: the rest as a device-independent bitmap alone, or as GIF data
// (length prefix and stream) with a bitmap beside it, which the picture pastes as its first
// frame's image. Only this system's own exceptions are expected.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/gif_messages.h"
#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/exchange/clipboard.h"
#include "platform/exchange/clipboard_formats.h"
#include "platform/gfx/pixel_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  SetPicturePixelBudget(int64_t{1} << 20);
  const std::vector<uint8_t> rest(data + 1, data + size);
  TClipboard& clipboard = Clipboard();
  clipboard.Clear();
  if (data[0] & 1) {
    // The GIF data first, the bitmap after it; the second byte gives the GIF data's share of
    // the bytes after it, in 256ths.
    const size_t split = rest.empty() ? 0 : 1 + (rest.size() - 1) * rest[0] / 256;
    const auto from = rest.begin() + (rest.empty() ? 0 : 1);
    clipboard.Open();
    clipboard.SetAsBytes(RegisterClipboardFormat(gif_messages::kClipboardFormatName),
                         {from, rest.begin() + static_cast<ptrdiff_t>(split)});
    clipboard.SetAsBytes(kClipboardDIB, {rest.begin() + static_cast<ptrdiff_t>(split), rest.end()});
    clipboard.Close();
  } else {
    clipboard.SetAsBytes(kClipboardDIB, rest);
  }
  try {
    TGIFImage picture;
    picture.MaxPixels = int64_t{1} << 20;
    clipboard.Paste(picture, kClipboardDIB);
    for (int i = 0; i < picture.FrameCount(); ++i) (void)picture.FrameAt(i).FrameBitmap();
  } catch (const Exception&) {
  }
  try {
    TBitmap bitmap;
    clipboard.Paste(bitmap, kClipboardDIB);
  } catch (const Exception&) {
  }
  return 0;
}
