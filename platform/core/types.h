// Geometry and colour values shared by every layer.
#pragma once

#include <algorithm>
#include <cstdint>

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TSize&, const TSize&) = default;
};

// Left and top are inside the rectangle, right and bottom outside.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  static TRect FromSize(int32_t left, int32_t top, int32_t width, int32_t height) {
    return {left, top, left + width, top + height};
  }
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  TRect Offset(int32_t dx, int32_t dy) const {
    return {Left + dx, Top + dy, Right + dx, Bottom + dy};
  }
  TRect Intersect(const TRect& o) const {
    TRect r{std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right),
            std::min(Bottom, o.Bottom)};
    if (r.IsEmpty()) return {};
    return r;
  }
  bool Intersects(const TRect& o) const { return !Intersect(o).IsEmpty(); }
  // The smallest rectangle holding both; an empty one adds nothing.
  TRect Union(const TRect& o) const {
    if (o.IsEmpty()) return *this;
    if (IsEmpty()) return o;
    return {std::min(Left, o.Left), std::min(Top, o.Top), std::max(Right, o.Right),
            std::max(Bottom, o.Bottom)};
  }
  friend bool operator==(const TRect&, const TRect&) = default;
};

// A colour value: 0x00BBGGRR. System colours carry 0x80 in the top byte and the system colour
// index in the low byte; they are resolved through the system colour table (ColorToRGB).
using TColor = uint32_t;

constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return TColor{r} | TColor{g} << 8 | TColor{b} << 16;
}
constexpr uint8_t RedOf(TColor c) {
  return static_cast<uint8_t>(c);
}
constexpr uint8_t GreenOf(TColor c) {
  return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t BlueOf(TColor c) {
  return static_cast<uint8_t>(c >> 16);
}

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor kPaletteRelativeFlag = 0x02000000;
inline constexpr TColor kSystemColorFlag = 0x80000000;

// System colour indexes (the Windows COLOR_* numbering).
enum TSystemColorIndex : uint8_t {
  COLOR_WINDOW = 5,
  COLOR_WINDOWTEXT = 8,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  kSystemColorCount = 31
};

inline constexpr TColor clWindow = kSystemColorFlag | COLOR_WINDOW;
inline constexpr TColor clWindowText = kSystemColorFlag | COLOR_WINDOWTEXT;
inline constexpr TColor clBtnFace = kSystemColorFlag | COLOR_BTNFACE;
inline constexpr TColor clBtnShadow = kSystemColorFlag | COLOR_BTNSHADOW;
inline constexpr TColor clBtnText = kSystemColorFlag | COLOR_BTNTEXT;
inline constexpr TColor clBtnHighlight = kSystemColorFlag | COLOR_BTNHIGHLIGHT;
inline constexpr TColor clGrayText = kSystemColorFlag | COLOR_GRAYTEXT;

inline constexpr TColor clBlack = RGBColor(0, 0, 0);
inline constexpr TColor clMaroon = RGBColor(128, 0, 0);
inline constexpr TColor clGreen = RGBColor(0, 128, 0);
inline constexpr TColor clNavy = RGBColor(0, 0, 128);
inline constexpr TColor clGray = RGBColor(128, 128, 128);
inline constexpr TColor clSilver = RGBColor(192, 192, 192);
inline constexpr TColor clRed = RGBColor(255, 0, 0);
inline constexpr TColor clLime = RGBColor(0, 255, 0);
inline constexpr TColor clBlue = RGBColor(0, 0, 255);
inline constexpr TColor clFuchsia = RGBColor(255, 0, 255);
inline constexpr TColor clYellow = RGBColor(255, 255, 0);
inline constexpr TColor clWhite = RGBColor(255, 255, 255);

constexpr bool IsSystemColor(TColor c) {
  return (c & kSystemColorFlag) != 0;
}

// Resolves system colours to RGB through the system colour table; other colours lose their
// flag byte (palette-relative and the like). clNone resolves to itself.
TColor ColorToRGB(TColor color);
// The backend sets the system's current colours; until then Windows' defaults apply.
void SetSystemColor(TSystemColorIndex index, TColor rgb);
// The palette-relative form of a colour: its resolved RGB with 0x02000000 set.
inline TColor PaletteRelative(TColor color) {
  return ColorToRGB(color) | kPaletteRelativeFlag;
}

// Pixels of 32-bit surfaces are 0xFFRRGGBB (the layout of a DIB section's RGBQUAD, alpha set).
using TPixel = uint32_t;
inline TPixel ColorToPixel(TColor color) {
  const TColor c = ColorToRGB(color);
  return 0xFF000000u | TPixel{RedOf(c)} << 16 | TPixel{GreenOf(c)} << 8 | BlueOf(c);
}
constexpr TColor PixelToColor(TPixel p) {
  return RGBColor(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                  static_cast<uint8_t>(p));
}
