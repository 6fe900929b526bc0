#include "platform/core/types.h"

#include <array>
#include <atomic>

namespace {

// Windows' default system colours, used until the backend reports the desktop's own.
struct SystemColorTable {
  std::array<std::atomic<TColor>, kSystemColorCount> colors;
  SystemColorTable() {
    for (auto& c : colors) c = RGBColor(192, 192, 192);
    colors[COLOR_WINDOW] = RGBColor(255, 255, 255);
    colors[COLOR_WINDOWTEXT] = RGBColor(0, 0, 0);
    colors[COLOR_BTNFACE] = RGBColor(240, 240, 240);
    colors[COLOR_BTNSHADOW] = RGBColor(160, 160, 160);
    colors[COLOR_GRAYTEXT] = RGBColor(109, 109, 109);
    colors[COLOR_BTNTEXT] = RGBColor(0, 0, 0);
    colors[COLOR_BTNHIGHLIGHT] = RGBColor(255, 255, 255);
    colors[COLOR_3DDKSHADOW] = RGBColor(105, 105, 105);
    colors[COLOR_3DLIGHT] = RGBColor(227, 227, 227);
  }
};

std::array<std::atomic<TColor>, kSystemColorCount>& SystemColors() {
  static SystemColorTable table;
  return table.colors;
}

}  // namespace

TColor ColorToRGB(TColor color) {
  if (color == clNone || color == clDefault) return color;
  if (IsSystemColor(color)) {
    const uint32_t index = color & 0xFF;
    return index < kSystemColorCount ? SystemColors()[index].load() : clBlack;
  }
  return color & 0x00FFFFFF;
}

void SetSystemColor(TSystemColorIndex index, TColor rgb) {
  if (index < kSystemColorCount) SystemColors()[index] = rgb & 0x00FFFFFF;
}
