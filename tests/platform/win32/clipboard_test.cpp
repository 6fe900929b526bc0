// The Windows clipboard behind the toolkit's Clipboard(): what the program places is found by
// other programs under the registered name "GIF Image" and as the system's bitmap formats, and
// what they place is read back. "Other programs" are played here by the raw Windows calls.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/exchange/clipboard.h"
#include "platform/exchange/clipboard_formats.h"
#include "platform/exchange/system_clipboard.h"
#include "platform/gfx/graphics.h"

#include "platform/os/win32/windows_api.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A window of "another program": a message-only window that can own the clipboard.
class TOtherOwner {
 public:
  TOtherOwner()
      : window_(CreateWindowExA(0, "STATIC", "other", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleA(nullptr), nullptr)) {}
  ~TOtherOwner() { DestroyWindow(window_); }
  HWND Get() const { return window_; }

  // Replaces the clipboard's contents with `data` under `format`, as another program would.
  void Place(UINT format, const Bytes& data) const {
    ASSERT_TRUE(OpenClipboard(window_));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, data.size());
    std::memcpy(GlobalLock(block), data.data(), data.size());
    GlobalUnlock(block);
    EXPECT_NE(SetClipboardData(format, block), nullptr);
    CloseClipboard();
  }

 private:
  HWND window_;
};

// The data of a format as another program reads it: nothing when it is not there.
Bytes ReadAsAnotherProgram(UINT format) {
  Bytes bytes;
  if (!OpenClipboard(nullptr)) return bytes;
  if (HANDLE data = GetClipboardData(format)) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(data));
    bytes.assign(p, p + GlobalSize(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return bytes;
}

Bytes DibOf(TBitmap& bitmap) {
  unsigned format = 0;
  Bytes dib;
  TPaletteHandle palette = nullptr;
  bitmap.CopyToClipboard(format, dib, palette);
  return dib;
}

class Win32ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallSystemClipboard(); }
  void TearDown() override { Clipboard().SetBackend(std::make_unique<TInProcessClipboard>()); }

  const unsigned gifFormat_ = RegisterClipboardFormat("GIF Image");
  const UINT windowsGifFormat_ = RegisterClipboardFormatA("GIF Image");
  const Bytes gifData_ = {3, 0, 0, 0, 'G', 'I', 'F'};
};

TEST_F(Win32ClipboardTest, OtherProgramsFindTheGifDataByNameAndTheBitmapAsSystemFormats) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  bitmap.SetSize(5, 3);
  bitmap.Canvas().SetPixel(2, 1, clRed);
  TClipboard& clipboard = Clipboard();
  clipboard.Open();
  clipboard.SetAsBytes(gifFormat_, gifData_);
  clipboard.SetAsBytes(CF_DIB, DibOf(bitmap));
  clipboard.Close();

  Bytes gif = ReadAsAnotherProgram(windowsGifFormat_);
  ASSERT_GE(gif.size(), gifData_.size());
  gif.resize(gifData_.size());
  EXPECT_EQ(gif, gifData_);
  // Windows makes the other bitmap formats from the DIB for programs that want them.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_TRUE(clipboard.HasFormat(CF_BITMAP));

  TBitmap pasted;
  clipboard.Paste(pasted, CF_BITMAP);
  ASSERT_EQ(pasted.Width(), 5);
  ASSERT_EQ(pasted.Height(), 3);
  EXPECT_EQ(PixelToColor(pasted.PixelAt(2, 1)), clRed);
  EXPECT_EQ(PixelToColor(pasted.PixelAt(0, 0)), PixelToColor(bitmap.PixelAt(0, 0)));
}

TEST_F(Win32ClipboardTest, DataOfAnotherProgramIsReadUnderTheSameName) {
  const TOtherOwner other;
  // Registered names are matched without regard to case, as Windows matches them.
  other.Place(RegisterClipboardFormatA("gif image"), gifData_);
  TClipboard& clipboard = Clipboard();
  EXPECT_TRUE(clipboard.HasFormat(gifFormat_));
  EXPECT_FALSE(clipboard.HasFormat(CF_DIB));
  const auto read = clipboard.GetAsBytes(gifFormat_);
  ASSERT_TRUE(read.has_value());
  ASSERT_GE(read->size(), gifData_.size());
  EXPECT_TRUE(std::equal(gifData_.begin(), gifData_.end(), read->begin()));
  EXPECT_FALSE(clipboard.GetAsBytes(RegisterClipboardFormat("Some Other Format")).has_value());
}

TEST_F(Win32ClipboardTest, ServingEndsWhenAnotherProgramTakesTheClipboard) {
  Clipboard().SetAsBytes(gifFormat_, gifData_);
  EXPECT_FALSE(ServeClipboard(std::chrono::milliseconds(100)));  // nobody took it: time ran out

  const TOtherOwner other;
  other.Place(CF_TEXT, {'x', 0});
  EXPECT_TRUE(ServeClipboard(std::chrono::seconds(60)));  // true: taken, not timed out
  EXPECT_FALSE(Clipboard().HasFormat(gifFormat_));
}

}  // namespace
