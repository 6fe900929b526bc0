// The clipboard service: data in numbered formats (predefined ones and those registered by name,
// clipboard_formats.h), several formats placed together, and graphics copied and pasted through
// their clipboard operations. The data lives behind a backend: an in-process one by default
// (tests, headless runs) and the system clipboard once a program installs it
// (InstallSystemClipboard in platform/os/system_clipboard.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/gfx/graphics.h"

// Predefined formats. A bitmap travels as a device-independent bitmap: the bitmap file without
// its 14-byte file header.
inline constexpr unsigned CF_BITMAP = 2;
inline constexpr unsigned CF_DIB = 8;

struct TClipboardItem {
  unsigned Format = 0;
  std::vector<uint8_t> Data;
};

// Where clipboard contents live. Publish replaces the whole contents at once.
class IClipboardBackend {
 public:
  virtual ~IClipboardBackend() = default;
  virtual void Publish(std::vector<TClipboardItem> items) = 0;
  virtual bool HasFormat(unsigned format) = 0;
  // The data of a format, or nothing when the clipboard does not hold it.
  virtual std::optional<std::vector<uint8_t>> Read(unsigned format) = 0;
};

// Contents kept in this process only.
class TInProcessClipboard : public IClipboardBackend {
 public:
  void Publish(std::vector<TClipboardItem> items) override { items_ = std::move(items); }
  bool HasFormat(unsigned format) override;
  std::optional<std::vector<uint8_t>> Read(unsigned format) override;

 private:
  std::vector<TClipboardItem> items_;
};

// The process's clipboard. Between Open and the matching Close, formats set are gathered and
// published together at the last Close (the first SetAsBytes after Open starts the contents
// afresh, as emptying an opened clipboard does). Used from the user-interface thread only.
class TClipboard {
 public:
  void Open();
  void Close();
  // Empties the clipboard (at the last Close when open).
  void Clear();

  bool HasFormat(unsigned format);
  std::optional<std::vector<uint8_t>> GetAsBytes(unsigned format);
  void SetAsBytes(unsigned format, std::vector<uint8_t> data);

  // Puts a graphic on the clipboard: its CopyToClipboard gives the main format (and may place
  // further formats itself). Graphics without clipboard support fail with EConvertError
  // "Cannot assign a <class> to a TClipboard".
  void Assign(TGraphic& graphic);
  // Fills a graphic from the clipboard's data in `format`; EInvalidGraphic "Unsupported
  // clipboard format" when the clipboard does not hold it.
  void Paste(TGraphic& graphic, unsigned format);

  void SetBackend(std::unique_ptr<IClipboardBackend> backend);
  IClipboardBackend& Backend() { return *backend_; }

 private:
  std::unique_ptr<IClipboardBackend> backend_ = std::make_unique<TInProcessClipboard>();
  int openCount_ = 0;
  bool cleared_ = false;
  std::vector<TClipboardItem> pending_;
};

TClipboard& Clipboard();
