/*
 * Reads go straight to the installed backend, while writes are gathered between Open and the
 * matching Close and published in one call at the last Close. Open nests by counting, and Clear
 * and SetAsBytes open and close around themselves, so inside an outer Open their effects stay
 * pending. The cleared_ flag marks that the contents were started afresh; a last Close without it
 * publishes nothing. Assign and Paste move a graphic's own clipboard data along this path.
 */
#include "platform/exchange/clipboard.h"

#include <algorithm>
#include <optional>

#include "platform/core/error.h"

// ---------------------------------------------------------------------------------------------
// Backends

bool TInProcessClipboard::HasFormat(unsigned format) {
  return std::ranges::any_of(items_, [&](const TClipboardItem& i) { return i.Format == format; });
}

std::optional<std::vector<uint8_t>> TInProcessClipboard::Read(unsigned format) {
  // Takes the first item of the format. Items published by TClipboard hold each format once,
  // because SetAsBytes removes an earlier one.
  const auto found =
      std::ranges::find_if(items_, [&](const TClipboardItem& i) { return i.Format == format; });
  if (found == items_.end()) return std::nullopt;
  return found->Data;
}

// ---------------------------------------------------------------------------------------------
// TClipboard

void TClipboard::Open() {
  // Only the outermost Open resets the gathered state. For example, Open then Open leaves
  // openCount_ at 2 and keeps what is pending.
  if (openCount_++ == 0) {
    cleared_ = false;
    pending_.clear();
  }
}

void TClipboard::Close() {
  // An unmatched Close is ignored, so the count never goes below zero.
  if (openCount_ == 0) return;
  if (--openCount_ > 0 || !cleared_) return;
  // State is reset before Publish, so a backend that throws still leaves the clipboard closed and
  // empty of pending items.
  std::vector<TClipboardItem> items = std::move(pending_);
  pending_.clear();
  cleared_ = false;
  backend_->Publish(std::move(items));
}

void TClipboard::Clear() {
  Open();
  // With cleared_ set and nothing pending, the last Close publishes an empty list, which replaces
  // the whole contents.
  cleared_ = true;
  pending_.clear();
  Close();
}

bool TClipboard::HasFormat(unsigned format) {
  return backend_->HasFormat(format);
}

std::optional<std::vector<uint8_t>> TClipboard::GetAsBytes(unsigned format) {
  return backend_->Read(format);
}

void TClipboard::SetAsBytes(unsigned format, std::vector<uint8_t> data) {
  Open();
  if (!cleared_) {
    cleared_ = true;
    pending_.clear();
  }
  // Setting a format twice keeps only the later data.
  std::erase_if(pending_, [&](const TClipboardItem& i) { return i.Format == format; });
  pending_.push_back({format, std::move(data)});
  Close();
}

void TClipboard::Assign(TGraphic& graphic) {
  Open();
  // Whatever fails, the clipboard is closed again; what was gathered so far is then dropped.
  struct TCloser {
    TClipboard& clipboard;
    bool done = false;
    ~TCloser() {
      if (done) return;
      clipboard.pending_.clear();
      clipboard.cleared_ = false;
      clipboard.Close();
    }
  } closer{*this};
  // Because of the Open above, this only marks the contents cleared; nothing is published until
  // the final Close.
  Clear();
  unsigned format = 0;
  std::vector<uint8_t> data;
  TPaletteHandle palette = nullptr;
  graphic.CopyToClipboard(format, data, palette);
  if (format != 0) SetAsBytes(format, std::move(data));  // 0: the graphic had nothing to give
  closer.done = true;
  Close();
}

void TClipboard::Paste(TGraphic& graphic, unsigned format) {
  const std::optional<std::vector<uint8_t>> data = GetAsBytes(format);
  // Fails before the graphic is touched.
  if (!data) throw EInvalidGraphic(kUnsupportedClipboardFormat);
  graphic.PasteFromClipboard(format, *data, nullptr);
}

void TClipboard::SetBackend(std::unique_ptr<IClipboardBackend> backend) {
  backend_ = std::move(backend);
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}
