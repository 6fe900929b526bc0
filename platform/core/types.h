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
    TRect r{(std::max)(Left, o.Left), (std::max)(Top, o.Top), (std::min)(Right, o.Right),
            (std::min)(Bottom, o.Bottom)};
    if (r.IsEmpty()) return {};
    return r;
  }
  bool Intersects(const TRect& o) const { return !Intersect(o).IsEmpty(); }
  // The smallest rectangle holding both; an empty one adds nothing.
  TRect Union(const TRect& o) const {
    if (o.IsEmpty()) return *this;
    if (IsEmpty()) return o;
    return {(std::min)(Left, o.Left), (std::min)(Top, o.Top), (std::max)(Right, o.Right),
            (std::max)(Bottom, o.Bottom)};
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

// The system colours the toolkit names, numbered as Windows numbers its colour indexes (the low
// byte of a system colour, so stored colour values keep their meaning).
enum class TSystemColor : uint8_t {
  Window = 5,
  WindowText = 8,
  ButtonFace = 15,
  ButtonShadow = 16,
  GrayText = 17,
  ButtonText = 18,
  ButtonHighlight = 20,
  DarkShadow3D = 21,
  Light3D = 22,
};
// Size of the system colour table: every index Windows defines (0..30).
inline constexpr int kSystemColorCount = 31;

constexpr TColor SystemColor(TSystemColor index) {
  return kSystemColorFlag | static_cast<TColor>(index);
}

inline constexpr TColor clWindow = SystemColor(TSystemColor::Window);
inline constexpr TColor clWindowText = SystemColor(TSystemColor::WindowText);
inline constexpr TColor clBtnFace = SystemColor(TSystemColor::ButtonFace);
inline constexpr TColor clBtnShadow = SystemColor(TSystemColor::ButtonShadow);
inline constexpr TColor clBtnText = SystemColor(TSystemColor::ButtonText);
inline constexpr TColor clBtnHighlight = SystemColor(TSystemColor::ButtonHighlight);
inline constexpr TColor clGrayText = SystemColor(TSystemColor::GrayText);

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
void SetSystemColor(TSystemColor index, TColor rgb);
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
