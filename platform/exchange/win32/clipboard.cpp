// The system clipboard on Windows. The toolkit numbers its registered formats itself
// (platform/clipboard_formats.h); here each is registered with Windows under the same name
// (RegisterClipboardFormatA("GIF Image")), so that other programs find the data by that name.
// Bitmaps go up as CF_DIB, from which Windows makes CF_BITMAP and CF_DIBV5 for other programs.
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/error.h"
#include "platform/exchange/clipboard.h"
#include "platform/exchange/clipboard_formats.h"
#include "platform/exchange/system_clipboard.h"

#include "platform/os/win32/windows_api.h"

namespace {

// Another program may hold the clipboard open for a moment: try for a while before failing.
constexpr int kOpenAttempts = 50;
constexpr auto kOpenRetryDelay = std::chrono::milliseconds(10);

[[noreturn]] void FailClipboard(const char* what) {
  throw EOSError(FormatMessage("Cannot %s the clipboard (system error %lu)", what,
                               static_cast<unsigned long>(GetLastError())));
}

// The Windows number of a toolkit format: predefined formats are Windows' own numbers.
UINT WindowsFormat(unsigned format) {
  if (format < kFirstRegisteredClipboardFormat) return format;
  const std::string name = ClipboardFormatName(format);
  return name.empty() ? 0 : RegisterClipboardFormatA(name.c_str());
}

// Open between construction and destruction; `owner` becomes the owner when the contents are
// replaced.
class TOpenClipboard {
 public:
  explicit TOpenClipboard(HWND owner) {
    for (int attempt = 0; !OpenClipboard(owner); ++attempt) {
      if (attempt == kOpenAttempts) FailClipboard("open");
      std::this_thread::sleep_for(kOpenRetryDelay);
    }
  }
  ~TOpenClipboard() { CloseClipboard(); }
  TOpenClipboard(const TOpenClipboard&) = delete;
  TOpenClipboard& operator=(const TOpenClipboard&) = delete;
};

// A movable global memory block, freed unless the clipboard has taken it.
class TGlobalBlock {
 public:
  explicit TGlobalBlock(std::span<const uint8_t> bytes)
      : block_(GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size())) {
    if (block_ == nullptr) throw EOutOfMemory("Out of memory for the clipboard");
    void* target = GlobalLock(block_);
    if (!bytes.empty()) std::memcpy(target, bytes.data(), bytes.size());
    GlobalUnlock(block_);
  }
  ~TGlobalBlock() {
    if (block_ != nullptr) GlobalFree(block_);
  }
  TGlobalBlock(const TGlobalBlock&) = delete;
  TGlobalBlock& operator=(const TGlobalBlock&) = delete;
  HGLOBAL Get() const { return block_; }
  // The clipboard owns the block from now on.
  void Release() { block_ = nullptr; }

 private:
  HGLOBAL block_;
};

// The window that owns what this program puts on the clipboard: a message-only window, which
// only has to exist for Windows to accept the data.
class TOwnerWindow {
 public:
  TOwnerWindow() {
    window_ = CreateWindowExA(0, "STATIC", "bonus clipboard owner", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window_ == nullptr) FailClipboard("own");
  }
  ~TOwnerWindow() { DestroyWindow(window_); }
  TOwnerWindow(const TOwnerWindow&) = delete;
  TOwnerWindow& operator=(const TOwnerWindow&) = delete;
  HWND Get() const { return window_; }

 private:
  HWND window_;
};

class TWin32Clipboard : public IClipboardBackend {
 public:
  void Publish(std::vector<TClipboardItem> items) override {
    if (!owner_) owner_ = std::make_unique<TOwnerWindow>();
    const TOpenClipboard open(owner_->Get());
    if (!EmptyClipboard()) FailClipboard("empty");
    for (const TClipboardItem& item : items) {
      const UINT format = WindowsFormat(item.Format);
      if (format == 0) continue;
      TGlobalBlock block(item.Data);
      if (SetClipboardData(format, block.Get()) == nullptr) FailClipboard("fill");
      block.Release();
    }
  }

  bool HasFormat(unsigned format) override {
    if (format == CF_BITMAP) format = CF_DIB;  // both are read as a DIB
    const UINT windowsFormat = WindowsFormat(format);
    return windowsFormat != 0 && IsClipboardFormatAvailable(windowsFormat);
  }

  std::optional<std::vector<uint8_t>> Read(unsigned format) override {
    if (format == CF_BITMAP) format = CF_DIB;
    const UINT windowsFormat = WindowsFormat(format);
    if (windowsFormat == 0) return std::nullopt;
    const TOpenClipboard open(nullptr);
    const HANDLE data = GetClipboardData(windowsFormat);
    if (data == nullptr) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(data));
    if (bytes == nullptr) return std::nullopt;
    std::vector<uint8_t> copy(bytes, bytes + GlobalSize(data));
    GlobalUnlock(data);
    return copy;
  }

  HWND Owner() const { return owner_ ? owner_->Get() : nullptr; }

 private:
  std::unique_ptr<TOwnerWindow> owner_;
};

}  // namespace

void InstallSystemClipboard() {
  Clipboard().SetBackend(std::make_unique<TWin32Clipboard>());
}

bool ServeClipboard(std::chrono::milliseconds limit) {
  // Windows keeps the data itself; what is left is to notice another program taking over.
  const auto* installed = dynamic_cast<const TWin32Clipboard*>(&Clipboard().Backend());
  const HWND owner = installed != nullptr ? installed->Owner() : nullptr;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    if (owner == nullptr || GetClipboardOwner() != owner) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
}
