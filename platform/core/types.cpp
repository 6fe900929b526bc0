/*
 * Keeps the process-wide system colour table and resolves colours through it. The table is built
 * once on first use, with every slot silver and then the named slots set. Each entry is atomic, so
 * the backend can store a colour while another thread reads one.
 */
#include "platform/core/types.h"

#include <array>
#include <atomic>

namespace {

constexpr size_t Slot(TSystemColor index) {
  return static_cast<size_t>(index);
}

// Windows' default system colours, used until the backend reports the desktop's own.
struct TSystemColorTable {
  std::array<std::atomic<TColor>, kSystemColorCount> colors;
  TSystemColorTable() {
    for (auto& c : colors) c = RGBColor(192, 192, 192);
    colors[Slot(TSystemColor::Window)] = RGBColor(255, 255, 255);
    colors[Slot(TSystemColor::WindowText)] = RGBColor(0, 0, 0);
    colors[Slot(TSystemColor::ButtonFace)] = RGBColor(240, 240, 240);
    colors[Slot(TSystemColor::ButtonShadow)] = RGBColor(160, 160, 160);
    colors[Slot(TSystemColor::GrayText)] = RGBColor(109, 109, 109);
    colors[Slot(TSystemColor::ButtonText)] = RGBColor(0, 0, 0);
    colors[Slot(TSystemColor::ButtonHighlight)] = RGBColor(255, 255, 255);
    colors[Slot(TSystemColor::DarkShadow3D)] = RGBColor(105, 105, 105);
    colors[Slot(TSystemColor::Light3D)] = RGBColor(227, 227, 227);
  }
};

std::array<std::atomic<TColor>, kSystemColorCount>& SystemColors() {
  static TSystemColorTable table;
  return table.colors;
}

}  // namespace

TColor ColorToRGB(TColor color) {
  if (color == clNone || color == clDefault) return color;
  if (IsSystemColor(color)) {
    // clBtnFace, 0x8000000F, reads slot 15; a low byte of 31 to 255 gives clBlack.
    const uint32_t index = color & 0xFF;
    return index < kSystemColorCount ? SystemColors()[index].load() : clBlack;
  }
  // A palette-relative 0x020000FF becomes 0x0000FF.
  return color & 0x00FFFFFF;
}

void SetSystemColor(TSystemColor index, TColor rgb) {
  // The flag byte is stripped, so a stored entry is never taken for a system colour again.
  if (Slot(index) < kSystemColorCount) SystemColors()[Slot(index)] = rgb & 0x00FFFFFF;
}
