/*
 * Provides canvas drawing onto a device context, the shared behaviour of graphics (change
 * signalling, file input and output, data comparison) and a bitmap that stores either bottom-up
 * indexed DIB rows of 1, 4 or 8 bits with a palette and a colour lookup, or 32-bit pixels with the
 * top row first. Canvas calls shift by the context origin and write only where both the clip and
 * the surface bounds allow. A bitmap's canvas draws on the bitmap's surface, and asking for that
 * surface first turns an indexed bitmap into 32-bit pixels. Reading a bitmap file checks every
 * size and offset in CheckBitmapLayout before it allocates. Writing stores indexed rows unchanged
 * and 32-bit pixels as 24-bit rows.
 */
#include "platform/gfx/graphics.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "platform/core/error.h"
#include "platform/core/rtti.h"
#include "platform/gfx/pixel_budget.h"
#include "platform/gfx/pixel_ops.h"

namespace {

// Measures text without any font data and draws nothing, so text stays invisible until
// SetTextRenderer installs a real renderer.
class TEstimatingTextRenderer : public ITextRenderer {
 public:
  TSize Measure(const TFont& font, std::string_view text) override {
    // A negative height -h counts as h + 2 pixels and a positive one counts as itself, with 1 as
    // the minimum. Each character is half that height wide, at least 1 pixel: Height -12 gives 14
    // pixels tall and 7 per character, so "abc" measures 21 x 14.
    const int32_t height = font.Height < 0 ? -font.Height + 2 : std::max(font.Height, 1);
    return {static_cast<int32_t>(text.size()) * std::max(height / 2, 1), height};
  }
  void Draw(TDeviceContext&, int32_t, int32_t, const TFont&, TColor, std::string_view) override {}
};

// Atomic so that installing and looking up the renderer can happen on different threads. Null
// selects the fallback. The pointer is not owned, so the caller must keep the renderer alive while
// it is installed.
std::atomic<ITextRenderer*> g_textRenderer = nullptr;

// Fills a clipped rectangle given in surface coordinates.
void FillSurface(const TDeviceContext& dc, const TRect& surfaceRect, TPixel pixel) {
  const TRect r = surfaceRect.Intersect(dc.Clip()).Intersect(dc.Surface().Bounds());
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    FillPixels(dc.Surface().Row(y) + r.Left, static_cast<size_t>(r.Width()), pixel);
}

}  // namespace

void SetTextRenderer(ITextRenderer* renderer) {
  g_textRenderer = renderer;
}

ITextRenderer& TextRenderer() {
  // A function-local static, so C++ builds it once and does so thread-safely on first use.
  static TEstimatingTextRenderer fallback;
  ITextRenderer* renderer = g_textRenderer.load();
  return renderer ? *renderer : fallback;
}

// ---------------------------------------------------------------------------------------------
// TCanvas

TDeviceContext* TCanvas::RequireContext() {
  // Virtual: the bitmap canvas overrides it and supplies its own context when no handle is
  // allocated.
  if (attached_ == nullptr) throw EInvalidGraphicOperation("Canvas does not allow drawing");
  return attached_;
}

void TCanvas::FillRect(const TRect& rect) {
  // Returns before RequireContext, so a clear brush never throws, not even on a canvas that is not
  // attached.
  if (Brush.Style == TBrushStyle::bsClear) return;
  TDeviceContext& dc = *RequireContext();
  FillSurface(dc, rect.Offset(dc.Origin().X, dc.Origin().Y), ColorToPixel(Brush.Color));
}

// Draws the pixels from x0 up to x1, with x1 excluded, in canvas coordinates. The dash or dot
// phase restarts at x0: with psDash the offsets 0 to 17 are drawn and 18 to 23 are skipped, then
// the pattern repeats.
void TCanvas::HorizontalSpan(TDeviceContext& dc, int32_t x0, int32_t x1, int32_t y, TPixel pixel,
                             TPenStyle style) {
  // Dashes follow the classic 18-on, 6-off pattern; dots 3 on, 3 off.
  const int32_t on = style == TPenStyle::psDash ? 18 : 3;
  const int32_t period = style == TPenStyle::psDash ? 24 : 6;
  for (int32_t x = x0; x < x1; ++x) {
    if (style != TPenStyle::psSolid && (x - x0) % period >= on) continue;
    const TPoint p{x + dc.Origin().X, y + dc.Origin().Y};
    // Each pixel is tested on its own against the clip and the bounds, so a span that is only
    // partly visible still draws its visible part.
    if (dc.Clip().Contains(p) && dc.Surface().Bounds().Contains(p))
      dc.Surface().Row(p.Y)[p.X] = pixel;
  }
}

// The outline is drawn with four LineTo calls. Each call leaves out its end point, but that point
// is where the next call starts, so every corner is drawn exactly once.
void TCanvas::Rectangle(const TRect& rect) {
  TDeviceContext& dc = *RequireContext();
  if (Brush.Style != TBrushStyle::bsClear) {
    // With a visible pen the fill is inset by one pixel on each side, because the frame covers the
    // border pixels anyway.
    const TRect inner = Pen.Style == TPenStyle::psClear
                            ? rect
                            : TRect{rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
    FillSurface(dc, inner.Offset(dc.Origin().X, dc.Origin().Y), ColorToPixel(Brush.Color));
  }
  // An empty rectangle gets no outline. The pen position is saved and restored, so a Rectangle
  // call never moves the pen.
  if (Pen.Style == TPenStyle::psClear || rect.IsEmpty()) return;
  const TPoint saved = penPos_;
  MoveTo(rect.Left, rect.Top);
  LineTo(rect.Right - 1, rect.Top);
  LineTo(rect.Right - 1, rect.Bottom - 1);
  LineTo(rect.Left, rect.Bottom - 1);
  LineTo(rect.Left, rect.Top);
  penPos_ = saved;
}

void TCanvas::LineTo(int32_t x, int32_t y) {
  TDeviceContext& dc = *RequireContext();
  const TPixel pixel = ColorToPixel(Pen.Color);
  if (Pen.Style != TPenStyle::psClear) {
    // A horizontal move draws the span itself. Moving right covers the start up to x, with x
    // excluded. Moving left shifts the span one pixel right: from a pen at 10, LineTo(4, y) draws
    // 5 to 10, so the start is drawn and the end is left out. A move of zero length draws nothing.
    if (y == penPos_.Y) {
      HorizontalSpan(dc, std::min(penPos_.X, x) + (x < penPos_.X ? 1 : 0),
                     std::max(penPos_.X, x) + (x < penPos_.X ? 1 : 0), y, pixel, Pen.Style);
    } else {
      // Bresenham, end point excluded.
      int32_t x0 = penPos_.X, y0 = penPos_.Y;
      const int32_t dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
      const int32_t dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
      // Integer error term of Bresenham's line, with dy stored negative. `step` counts the pixels
      // visited so that dashes keep their 18-on, 6-off rhythm along slanted lines.
      int32_t err = dx + dy, step = 0;
      while (x0 != x || y0 != y) {
        // Off-pattern pixels still advance the line and the step count, so gaps keep their length;
        // for a dash, steps 18 to 23 of each 24 are skipped.
        const bool on = Pen.Style == TPenStyle::psSolid ||
                        (Pen.Style == TPenStyle::psDash ? step % 24 < 18 : step % 6 < 3);
        const TPoint p{x0 + dc.Origin().X, y0 + dc.Origin().Y};
        if (on && dc.Clip().Contains(p) && dc.Surface().Bounds().Contains(p))
          dc.Surface().Row(p.Y)[p.X] = pixel;
        ++step;
        const int32_t e2 = 2 * err;
        // The two tests are independent, so on a diagonal both coordinates can advance in the same
        // iteration.
        if (e2 >= dy) {
          err += dy;
          x0 += sx;
        }
        if (e2 <= dx) {
          err += dx;
          y0 += sy;
        }
      }
    }
  }
  // The pen moves to the target even when the pen style is psClear.
  penPos_ = {x, y};
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor color) {
  TDeviceContext& dc = *RequireContext();
  const TPoint p{x + dc.Origin().X, y + dc.Origin().Y};
  if (dc.Clip().Contains(p) && dc.Surface().Bounds().Contains(p))
    dc.Surface().Row(p.Y)[p.X] = ColorToPixel(color);
}

// Unlike SetPixel, it ignores the clip and tests only the surface bounds, returning clNone for
// points off the surface.
TColor TCanvas::GetPixel(int32_t x, int32_t y) {
  TDeviceContext& dc = *RequireContext();
  const TPoint p{x + dc.Origin().X, y + dc.Origin().Y};
  if (!dc.Surface().Bounds().Contains(p)) return clNone;
  return PixelToColor(dc.Surface().Row(p.Y)[p.X]);
}

void TCanvas::TextOut(int32_t x, int32_t y, std::string_view text) {
  TDeviceContext& dc = *RequireContext();
  // Fills the text's measured extent with the brush before drawing the text. The pen then moves to
  // the right end of the text on the same baseline y.
  if (Brush.Style != TBrushStyle::bsClear) {
    const TSize size = TextExtent(text);
    FillRect(TRect::FromSize(x, y, size.Width, size.Height));
  }
  TextRenderer().Draw(dc, x, y, Font, Font.Color, text);
  penPos_ = {x + TextWidth(text), y};
}

void TCanvas::Draw(int32_t x, int32_t y, TGraphic& graphic) {
  // Draws at the graphic's natural size; an empty graphic is skipped without asking for a drawing
  // context.
  if (graphic.IsEmpty()) return;
  graphic.DrawPicture(*this,
                      TRect::FromSize(x, y, graphic.PictureWidth(), graphic.PictureHeight()));
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) {
  if (!graphic.IsEmpty()) graphic.DrawPicture(*this, rect);
}

// Nearest-neighbour scaling with integer division. With a destination 4 wide and a source 2 wide,
// destination offsets 0 and 1 read source column 0, and offsets 2 and 3 read column 1. The source
// canvas's clip is not applied, only its surface bounds.
void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
  TDeviceContext& to = *RequireContext();
  TDeviceContext& from = *source.RequireContext();
  const int32_t dw = dest.Width(), dh = dest.Height();
  const int32_t sw = sourceRect.Width(), sh = sourceRect.Height();
  // Either rectangle being empty or inverted ends the call, which also keeps dw and dh from being
  // zero divisors below.
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  const TRect target = dest.Offset(to.Origin().X, to.Origin().Y)
                           .Intersect(to.Clip())
                           .Intersect(to.Surface().Bounds());
  // Read the source through a copy so that overlapping copies within one surface work.
  std::vector<TPixel> block(static_cast<size_t>(dw) * target.Height());
  for (int32_t y = target.Top; y < target.Bottom; ++y) {
    // Converts the destination row to an offset inside dest, scales it by sh / dh, and then adds
    // the source origin to get a source surface row.
    const int32_t sy = sourceRect.Top + (y - to.Origin().Y - dest.Top) * sh / dh + from.Origin().Y;
    for (int32_t x = target.Left; x < target.Right; ++x) {
      const int32_t sx =
          sourceRect.Left + (x - to.Origin().X - dest.Left) * sw / dw + from.Origin().X;
      const bool inside = from.Surface().Bounds().Contains({sx, sy});
      // A source point that falls off the source surface keeps the destination's current pixel
      // instead of inventing one.
      block[(y - target.Top) * dw + (x - target.Left)] =
          inside ? from.Surface().Row(sy)[sx] : to.Surface().Row(y)[x];
    }
  }
  for (int32_t y = target.Top; y < target.Bottom; ++y)
    std::copy_n(&block[(y - target.Top) * dw], target.Width(), to.Surface().Row(y) + target.Left);
}

// ---------------------------------------------------------------------------------------------
// TGraphic

void TGraphic::SetTransparentFlag(bool value) {
  // Setting the same value again signals no change.
  if (value == transparent_) return;
  transparent_ = value;
  SignalChange(this);
}

// Equal only for the same class, and then only if both are empty or both serialise to identical
// bytes. A non-empty comparison writes both graphics out in full.
bool TGraphic::SameDataAs(TGraphic* other) {
  if (other == this) return true;
  if (other == nullptr || std::strcmp(other->ClassName(), ClassName()) != 0) return false;
  if (IsEmpty() || other->IsEmpty()) return IsEmpty() && other->IsEmpty();
  TMemoryStream mine, theirs;
  WriteToStream(mine);
  other->WriteToStream(theirs);
  return std::ranges::equal(mine.Bytes(), theirs.Bytes());
}

void TGraphic::ReadFromFile(const std::string& path) {
  TMemoryStream stream;
  stream.LoadFromFile(path);
  ReadFromStream(stream);
}

void TGraphic::WriteToFile(const std::string& path) {
  TMemoryStream stream;
  WriteToStream(stream);
  stream.SaveToFile(path);
}

// The sender argument is ignored: the graphic marks itself modified and reports itself to
// OnChange.
void TGraphic::SignalChange(TObject*) {
  modified_ = true;
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------------------------
// TBitmap

std::atomic<int> TBitmap::drawLockScopes_ = 0;

// The canvas of a bitmap draws on the bitmap's own 32-bit surface.
class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}

 protected:
  // With a handle allocated, the base context is used. Otherwise the private context wraps the
  // bitmap's surface and is reset only when the pixel storage or the size differs from the last
  // call. Because Surface() converts, drawing turns an indexed bitmap into 32-bit pixels.
  TDeviceContext* RequireContext() override {
    if (HandleAllocated()) return TCanvas::RequireContext();
    const TSurface surface = bitmap_.Surface();
    if (surface.Pixels != dc_.Surface().Pixels || surface.Width != dc_.Surface().Width ||
        surface.Height != dc_.Surface().Height)
      dc_.Reset(surface);
    return &dc_;
  }

 private:
  // The bitmap owns this canvas through canvas_, so the reference lives no longer than the bitmap
  // does.
  TBitmap& bitmap_;
  TDeviceContext dc_;
};

TBitmap::TBitmap() : canvas_(std::make_unique<TBitmapCanvas>(*this)) {}
TBitmap::~TBitmap() = default;

// Reports the format label, not the storage: pf24bit and any other format without an indexed
// depth, pfDevice included, are held as 4 bytes per pixel.
int TBitmap::BitsPerPixel() const {
  switch (format_) {
    case TPixelFormat::pf1bit:
      return 1;
    case TPixelFormat::pf4bit:
      return 4;
    case TPixelFormat::pf8bit:
      return 8;
    case TPixelFormat::pf24bit:
      return 24;
    default:
      return 32;
  }
}

namespace {
// The bytes of a width x height bitmap, set to `fill`, or left for the caller to write when it
// has none. A failure names the bitmap's size.
TDibBits AllocatePixels(size_t bytes, int32_t width, int32_t height,
                        std::optional<uint8_t> fill = 0) {
  // Turns allocation failures, bad_alloc or length_error for an oversized request, into
  // EOutOfMemory naming the picture's size. With std::nullopt the caller must write every byte
  // itself.
  const auto fail = [&] {
    return EOutOfMemory(
        FormatMessage("Out of memory: cannot allocate a bitmap of %d x %d pixels", width, height));
  };
  try {
    return fill ? TDibBits(bytes, *fill) : TDibBits(bytes);
  } catch (const std::bad_alloc&) {
    throw fail();
  } catch (const std::length_error&) {
    throw fail();
  }
}
}  // namespace

// Negative sizes clamp to 0, and an unchanged size returns without signalling. width_ and height_
// change only after copying, because DibRow and PixelRow index by the old size.
void TBitmap::SetSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  if (Indexed()) {
    // Keep the picture where it overlaps, as a resized device bitmap does.
    const int bpp = BitsPerPixel();
    // Indexed rows stay bottom-up: picture row y lands at buffer row height - 1 - y, and the new
    // area is index 0 because the buffer is zero-filled.
    TDibBits bits = AllocatePixels(DibStride(width, bpp) * height, width, height);
    const size_t copyBytes = std::min(DibStride(width, bpp), DibStride(width_, bpp));
    for (int32_t y = 0; y < std::min(height, height_); ++y)
      std::memcpy(bits.data() + (height - 1 - y) * DibStride(width, bpp), DibRow(y), copyBytes);
    bits_ = std::move(bits);
  } else {
    // New area is white, like a freshly created device bitmap's canvas brush.
    TDibBits bits =
        AllocatePixels(static_cast<size_t>(width) * height * 4, width, height, std::nullopt);
    TPixel* out = reinterpret_cast<TPixel*>(bits.data());
    const size_t kept = static_cast<size_t>(std::min(width, width_));
    const TPixel brush = ColorToPixel(canvas_->Brush.Color);
    // Overlapping rows keep their first min(width, width_) pixels, and the rest is filled with the
    // canvas brush. Going from 2 x 2 to 3 x 3, rows 0 and 1 keep 2 pixels and gain 1 brush pixel,
    // and row 2 is all brush.
    for (int32_t y = 0; y < height; ++y) {
      TPixel* row = out + static_cast<size_t>(y) * width;
      const size_t from = y < height_ ? kept : 0;
      if (from > 0) std::copy_n(PixelRow(y), from, row);
      FillPixels(row + from, static_cast<size_t>(width) - from, brush);
    }
    bits_ = std::move(bits);
  }
  width_ = width;
  height_ = height;
  SignalChange(this);
}

void TBitmap::RebuildLookup() {
  // Entries beyond the palette are opaque black; each palette entry becomes 0xFFRRGGBB.
  lookup_.fill(0xFF000000u);
  for (size_t i = 0; i < palette_.Entries.size() && i < lookup_.size(); ++i) {
    const TRGBQuad& q = palette_.Entries[i];
    lookup_[i] = 0xFF000000u | TPixel{q.Red} << 16 | TPixel{q.Green} << 8 | q.Blue;
  }
}

void TBitmap::AssignDib(int32_t width, int32_t height, int bitsPerPixel,
                        std::span<const TRGBQuad> palette, TDibBits bits) {
  // Refuses depths other than 1, 4 or 8, negative sizes, and bits shorter than stride times
  // height, before changing any state.
  if (width < 0 || height < 0 || (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) ||
      bits.size() < DibStride(width, bitsPerPixel) * height)
    throw EInvalidGraphic("Bitmap image is not valid");
  width_ = width;
  height_ = height;
  format_ = bitsPerPixel == 1   ? TPixelFormat::pf1bit
            : bitsPerPixel == 4 ? TPixelFormat::pf4bit
                                : TPixelFormat::pf8bit;
  handleType_ = THandleType::bmDIB;
  bits_ = std::move(bits);
  palette_.Entries.assign(palette.begin(), palette.end());
  // The palette is always padded or cut to exactly 2^bpp entries, with padding all zero.
  // WriteToStream relies on this when it writes 4 << bpp palette bytes. For example, 16 entries at
  // 8 bits become 256, and the last 240 are black.
  palette_.Entries.resize(size_t{1} << bitsPerPixel);
  RebuildLookup();
  SetPaletteDirty(true);
  SignalChange(this);
}

std::span<const TRGBQuad> TBitmap::PaletteEntries() const {
  return palette_.Entries;
}

TPixel TBitmap::PixelAt(int32_t x, int32_t y) const {
  // Points outside the picture read as opaque black.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFF000000u;
  switch (format_) {
    case TPixelFormat::pf1bit:
      // The leftmost pixel is the top bit: x = 10 reads byte 1, shifted right by 5.
      return lookup_[(DibRow(y)[x >> 3] >> (7 - (x & 7))) & 1];
    case TPixelFormat::pf4bit:
      // An even x takes the high nibble and an odd x the low one.
      return lookup_[(DibRow(y)[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
    case TPixelFormat::pf8bit:
      return lookup_[DibRow(y)[x]];
    default:
      return PixelRow(y)[x];
  }
}

// out must hold width_ pixels.
void TBitmap::ReadRow(int32_t y, TPixel* out) const {
  if (Indexed())
    TIndexedRows(*this).Read(y, 0, width_, out);
  else
    std::copy_n(PixelRow(y), width_, out);
}

// A no-op for deep bitmaps. It signals no change because every pixel keeps its colour; only the
// storage, the format label pfDevice and the cleared palette differ.
void TBitmap::ConvertToDeep() {
  if (!Indexed()) return;
  TDibBits bits =
      AllocatePixels(static_cast<size_t>(width_) * height_ * 4, width_, height_, std::nullopt);
  TPixel* out = reinterpret_cast<TPixel*>(bits.data());
  const TIndexedRows rows(*this);
  for (int32_t y = 0; y < height_; ++y)
    rows.Read(y, 0, width_, out + static_cast<size_t>(y) * width_);
  bits_ = std::move(bits);
  format_ = TPixelFormat::pfDevice;
  handleType_ = THandleType::bmDDB;
  palette_.Entries.clear();
  RebuildLookup();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  if (format == TPixelFormat::pf1bit) {
    SetMonochrome(true);
    return;
  }
  if (format == TPixelFormat::pf4bit || format == TPixelFormat::pf8bit) {
    // Widen or narrow an indexed bitmap, or start an empty one: the palette becomes the
    // default grey ramp when there is none to carry over.
    const int bpp = format == TPixelFormat::pf4bit ? 4 : 8;
    // Grey ramp spread over 0 to 255: at 4 bits, entry i is i * 17.
    std::vector<TRGBQuad> palette(size_t{1} << bpp);
    for (size_t i = 0; i < palette.size(); ++i) {
      const auto v = static_cast<uint8_t>(i * 255 / (palette.size() - 1));
      palette[i] = {v, v, v, 0};
    }
    TDibBits bits = AllocatePixels(DibStride(width_, bpp) * height_, width_, height_);
    if (!Indexed()) {
      for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) {
          const TPixel p = PixelRow(y)[x];
          // Luma with weights 30/59/11, scaled onto the ramp. Pixel (200, 100, 50) gives grey 124,
          // which is index 7 at 4 bits and 124 at 8 bits.
          const int grey = (((p >> 16) & 255) * 30 + ((p >> 8) & 255) * 59 + (p & 255) * 11) / 100;
          const auto index = static_cast<uint8_t>(grey * (palette.size() - 1) / 255);
          uint8_t* row = bits.data() + (height_ - 1 - y) * DibStride(width_, bpp);
          if (bpp == 8)
            row[x] = index;
          else
            row[x >> 1] |= static_cast<uint8_t>((x & 1) ? index : index << 4);
        }
    }
    AssignDib(width_, height_, bpp, palette, std::move(bits));
    return;
  }
  // Any other format converts to 32-bit storage first and then only relabels format_.
  ConvertToDeep();
  format_ = format;
}

void TBitmap::SetMonochrome(bool value) {
  if (value == Monochrome()) return;
  if (!value) {
    ConvertToDeep();
    return;
  }
  // Each pixel is read through PixelAt, which works for indexed and deep sources alike. Luma of
  // 128 or more sets the bit (white), and anything darker stays 0 (black): (200, 100, 50) has luma
  // 124 and turns black.
  TDibBits bits = AllocatePixels(DibStride(width_, 1) * height_, width_, height_);
  for (int32_t y = 0; y < height_; ++y)
    for (int32_t x = 0; x < width_; ++x) {
      const TPixel p = PixelAt(x, y);
      const int grey = (((p >> 16) & 255) * 30 + ((p >> 8) & 255) * 59 + (p & 255) * 11) / 100;
      if (grey >= 128) bits[(height_ - 1 - y) * DibStride(width_, 1) + (x >> 3)] |= 0x80 >> (x & 7);
    }
  const TRGBQuad palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  AssignDib(width_, height_, 1, palette, std::move(bits));
}

TCanvas& TBitmap::Canvas() {
  return *canvas_;
}

// The stride equals the width in pixels. Asking for the surface converts an indexed bitmap into
// 32-bit pixels and drops its palette.
TSurface TBitmap::Surface() {
  ConvertToDeep();
  return {reinterpret_cast<TPixel*>(bits_.data()), width_, height_, width_};
}

TColor TBitmap::TransparentColor() const {
  // In auto mode, or with no colour set, the key is the bottom-left pixel, which is the last row
  // because y counts from the top, marked palette-relative. An empty bitmap has no pixel to take,
  // so clDefault is returned.
  if (transparentColor_ == clDefault || transparentMode_ == TTransparentMode::tmAuto) {
    if (width_ == 0 || height_ == 0) return clDefault;
    return PixelToColor(PixelAt(0, height_ - 1)) | kPaletteRelativeFlag;
  }
  return transparentColor_;
}

void TBitmap::SetTransparentColor(TColor color) {
  if (color == transparentColor_) return;
  transparentColor_ = color;
  // Setting clDefault switches back to auto mode; any other colour fixes the key.
  transparentMode_ = color == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed;
  SignalChange(this);
}

void TBitmap::DrawPicture(TCanvas& canvas, const TRect& rect) {
  // While draw-lock scopes are active, the bitmap's own canvas stays locked during the draw, and
  // TUnlocker releases it even if StretchBitmap throws.
  const bool lock = DrawLockActive() && !IsEmpty();
  if (lock) canvas_->Lock();
  struct TUnlocker {
    TCanvas* canvas;
    ~TUnlocker() {
      if (canvas) canvas->Unlock();
    }
  } unlocker{lock ? canvas_.get() : nullptr};
  // The top byte, which carries flags such as the palette-relative mark, is masked off before
  // conversion; clNone means no colour is keyed out.
  const TColor key = IsTransparent() ? ColorToRGB(TransparentColor() & 0x00FFFFFF) : clNone;
  StretchBitmap(canvas, rect, *this, {0, 0, width_, height_}, key);
}

namespace {

[[noreturn]] void InvalidBitmap(const std::string& why) {
  throw EInvalidGraphic("Bitmap image is not valid: " + why);
}

// Where the parts of a bitmap file lie and how large they are, every number checked against
// the bytes there are before anything is allocated or read.
struct TBitmapLayout {
  // Height comes from the header's absolute value. The row direction is kept separately in
  // TopDown.
  int32_t Width = 0, Height = 0;  // Height is the number of rows, whatever the direction
  bool TopDown = false;
  int BitsPerPixel = 0;
  size_t Stride = 0;
  uint64_t PaletteOffset = 0;  // from the start of the file
  // For 24 and 32 bits the cap is 2^24 or 2^32, so stored entries are kept and read but never
  // used.
  size_t PaletteEntries = 0;   // kept: at most what the depth can index
  uint64_t PixelOffset = 0;
  size_t PixelBytes = 0;
};

TBitmapLayout CheckBitmapLayout(const TBitmapInfoHeader& info, uint64_t pixelOffset,
                                uint64_t available) {
  // The checks run in order, and the first failure throws with the offending numbers.
  if (info.HeaderSize < kBitmapInfoHeaderBytes)
    InvalidBitmap(FormatMessage("its info header of %u bytes is shorter than %zu", info.HeaderSize,
                                kBitmapInfoHeaderBytes));
  if (info.Planes != 1) InvalidBitmap(FormatMessage("it has %u planes", info.Planes));
  if (info.Compression != 0)
    InvalidBitmap(FormatMessage("compression %u is not supported", info.Compression));
  const int bpp = info.BitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    InvalidBitmap(FormatMessage("%d bits per pixel are not supported", bpp));
  // The size is judged before any row is counted: a side of 0 with a huge other is refused here.
  const int64_t height = info.Height < 0 ? -int64_t{info.Height} : int64_t{info.Height};
  if (info.Width < 0) InvalidBitmap(FormatMessage("its width is negative (%d)", info.Width));
  // The budget check runs before the INT32_MAX test, since a height of -INT32_MIN only fits in
  // int64.
  RequirePictureBudget("bitmap", info.Width, height);
  if (height > INT32_MAX) InvalidBitmap("its height is out of range");
  // A side of 0 leaves no pixels, whatever the other side claims: such a picture is read as
  // 0 x 0, so that nothing walks the rows (or columns) of an empty picture.
  const bool empty = info.Width == 0 || height == 0;
  TBitmapLayout layout;
  // A picture of 0 x 1000000 becomes 0 x 0, so its pixel bytes are 0.
  layout.Width = empty ? 0 : info.Width;
  layout.Height = empty ? 0 : static_cast<int32_t>(height);
  layout.TopDown = info.Height < 0;
  layout.BitsPerPixel = bpp;
  layout.Stride = DibStride(layout.Width, bpp);
  uint64_t pixelBytes = 0;
  // The product is computed in 64 bits with an overflow check and must also fit size_t, because it
  // becomes an allocation size.
  if (__builtin_mul_overflow(uint64_t{layout.Stride}, static_cast<uint64_t>(height), &pixelBytes) ||
      pixelBytes > SIZE_MAX)
    InvalidBitmap(FormatMessage("a picture of %d x %lld pixels is too large", layout.Width,
                                static_cast<long long>(height)));
  layout.PixelBytes = static_cast<size_t>(pixelBytes);
  // Offsets count from the start of the file, and available counts the bytes from that same start.
  layout.PaletteOffset = kBitmapFileHeaderBytes + uint64_t{info.HeaderSize};
  // More entries than the depth can index may be stored; they are skipped, not kept.
  const uint64_t stored = info.StoredPaletteEntries();
  layout.PaletteEntries = static_cast<size_t>(std::min(stored, uint64_t{1} << bpp));
  const uint64_t paletteEnd =
      layout.PaletteOffset + layout.PaletteEntries * kBitmapPaletteEntryBytes;
  if (paletteEnd > available)
    InvalidBitmap(
        FormatMessage("its colour table (%zu entries at offset %llu) runs past the end "
                      "of its %llu bytes",
                      layout.PaletteEntries, static_cast<unsigned long long>(layout.PaletteOffset),
                      static_cast<unsigned long long>(available)));
  layout.PixelOffset = pixelOffset;
  // Written as a subtraction, so pixelOffset + pixelBytes cannot wrap.
  if (pixelOffset > available || available - pixelOffset < pixelBytes)
    InvalidBitmap(FormatMessage(
        "the pixels of a %d x %d picture (%llu bytes at offset %llu) run "
        "past the end of its %llu bytes",
        layout.Width, layout.Height, static_cast<unsigned long long>(pixelBytes),
        static_cast<unsigned long long>(pixelOffset), static_cast<unsigned long long>(available)));
  return layout;
}

}  // namespace

void TBitmap::ReadFromStream(TStream& stream) {
  // The stream's current position is taken as the start of the file, so a bitmap embedded in a
  // larger stream reads correctly.
  const int64_t start = stream.Position();
  const uint64_t available = static_cast<uint64_t>(std::max<int64_t>(stream.Size() - start, 0));
  // Both headers must fit before either is read.
  if (available < kBitmapFileHeaderBytes + kBitmapInfoHeaderBytes)
    InvalidBitmap(FormatMessage("its %llu bytes are fewer than the headers' %zu",
                                static_cast<unsigned long long>(available),
                                kBitmapFileHeaderBytes + kBitmapInfoHeaderBytes));
  uint8_t fileBytes[kBitmapFileHeaderBytes];
  stream.ReadBuffer(fileBytes, sizeof fileBytes);
  const TBitmapFileHeader file = *TBitmapFileHeader::Read(fileBytes);
  if (!file.TypeIsBitmap) InvalidBitmap("it does not start with \"BM\"");
  uint8_t infoBytes[kBitmapInfoHeaderBytes];
  stream.ReadBuffer(infoBytes, sizeof infoBytes);
  const TBitmapInfoHeader info = *TBitmapInfoHeader::Read(infoBytes);
  const TBitmapLayout layout = CheckBitmapLayout(info, file.PixelOffset, available);
  const int32_t width = layout.Width, height = layout.Height;
  const int bpp = layout.BitsPerPixel;
  const size_t stride = layout.Stride;
  stream.Seek(start + static_cast<int64_t>(layout.PaletteOffset), TSeekOrigin::soBeginning);
  std::vector<TRGBQuad> palette(layout.PaletteEntries);
  stream.ReadBuffer(palette.data(), palette.size() * sizeof(TRGBQuad));
  stream.Seek(start + static_cast<int64_t>(layout.PixelOffset), TSeekOrigin::soBeginning);
  TDibBits bits = AllocatePixels(layout.PixelBytes, width, height, std::nullopt);
  stream.ReadBuffer(bits.data(), bits.size());
  // Top-down rows are swapped into bottom-up order in place. With height 5, rows 0 and 4 swap,
  // then 1 and 3, and row 2 stays.
  if (layout.TopDown && height > 1) {
    for (int32_t y = 0; y < height / 2; ++y)
      std::swap_ranges(bits.begin() + y * stride, bits.begin() + (y + 1) * stride,
                       bits.begin() + (height - 1 - y) * stride);
  }
  // Indexed depths keep their packed rows and go through AssignDib's checks.
  if (bpp <= 8) {
    AssignDib(width, height, bpp, palette, std::move(bits));
    return;
  }
  TDibBits deep =
      AllocatePixels(static_cast<size_t>(width) * height * 4, width, height, std::nullopt);
  TPixel* out = reinterpret_cast<TPixel*>(deep.data());
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = bits.data() + (height - 1 - y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      // Stored bytes are blue, green, red. At 32 bits the fourth byte is skipped and alpha is set
      // to 0xFF.
      const uint8_t* p = row + x * (bpp / 8);
      out[static_cast<size_t>(y) * width + x] =
          0xFF000000u | TPixel{p[2]} << 16 | TPixel{p[1]} << 8 | p[0];
    }
  }
  bits_ = std::move(deep);
  width_ = width;
  height_ = height;
  // The 24-bit label is kept although storage is 4 bytes per pixel.
  format_ = bpp == 24 ? TPixelFormat::pf24bit : TPixelFormat::pf32bit;
  handleType_ = THandleType::bmDIB;
  palette_.Entries.clear();
  RebuildLookup();
  SignalChange(this);
}

bool LooksLikeBitmapFile(std::span<const uint8_t> bytes) {
  // Checks only the two signature bytes; the rest is left to DecodeBitmapFile.
  return bytes.size() >= 2 && bytes[0] == TBitmapFileHeader::kType[0] &&
         bytes[1] == TBitmapFileHeader::kType[1];
}

bool DecodeBitmapFile(TBitmap& bitmap, std::span<const uint8_t> bytes) {
  const std::optional<TBitmapFileHeader> file = TBitmapFileHeader::Read(bytes);
  const std::optional<TBitmapInfoHeader> info =
      file ? TBitmapInfoHeader::Read(bytes.subspan(kBitmapFileHeaderBytes)) : std::nullopt;
  // Compressed bitmaps or a short info header are not decoded here, and false is returned. The
  // picture budget and the pixel offset are still enforced, and either can throw.
  if (info && (info->Compression != 0 || info->HeaderSize < kBitmapInfoHeaderBytes)) {
    const int64_t height = info->Height < 0 ? -int64_t{info->Height} : int64_t{info->Height};
    RequirePictureBudget("bitmap", info->Width, height);
    if (file->PixelOffset > bytes.size())
      InvalidBitmap(FormatMessage("its pixels start at offset %u, past the end of its %zu bytes",
                                  file->PixelOffset, bytes.size()));
    return false;
  }
  // Decoding into a separate bitmap first leaves the target untouched if reading throws.
  TBitmap decoded;
  TMemoryStream stream(TByteView{bytes});
  decoded.ReadFromStream(stream);
  // The target is emptied, made 32-bit and resized, so any depth is delivered as 32-bit pixels;
  // its transparency settings are kept.
  bitmap.CopyContentsFrom(nullptr);
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  bitmap.SetSize(decoded.Width(), decoded.Height());
  for (int32_t y = 0; y < decoded.Height(); ++y) decoded.ReadRow(y, bitmap.PixelRow(y));
  return true;
}

void TBitmap::WriteToStream(TStream& stream) {
  // Indexed bitmaps are written at their own depth; all others as 24-bit rows, which drops alpha.
  const int bpp = Indexed() ? BitsPerPixel() : 24;
  const size_t stride = DibStride(width_, bpp);
  // The full 2^bpp palette is written, which AssignDib guarantees exists.
  const auto paletteBytes = static_cast<uint32_t>(Indexed() ? kBitmapPaletteEntryBytes << bpp : 0);
  const uint32_t pixelBytes = static_cast<uint32_t>(stride * height_);
  const uint32_t pixelOffset = kBitmapPaletteOffset + paletteBytes;
  const TBitmapFileHeader file{.FileSize = pixelOffset + pixelBytes, .PixelOffset = pixelOffset};
  TBitmapInfoHeader info;
  info.Width = width_;
  // A positive height marks the rows as bottom-up, matching the order written below.
  info.Height = height_;
  info.BitCount = static_cast<uint16_t>(bpp);
  info.ImageSize = pixelBytes;
  TMemoryStream out;
  out.Reserve(file.FileSize);
  file.Write(out);
  info.Write(out);
  if (Indexed()) {
    out.WriteBuffer(palette_.Entries.data(), paletteBytes);
    out.WriteBuffer(bits_.data(), pixelBytes);
  } else {
    // Zeroed once; only pixel bytes are rewritten, so the row padding stays zero.
    std::vector<uint8_t> row(stride, 0);
    for (int32_t y = height_ - 1; y >= 0; --y) {
      const TPixel* in = PixelRow(y);
      for (int32_t x = 0; x < width_; ++x) {
        row[x * 3] = static_cast<uint8_t>(in[x]);
        row[x * 3 + 1] = static_cast<uint8_t>(in[x] >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(in[x] >> 16);
      }
      out.WriteBuffer(row.data(), row.size());
    }
  }
  // The whole file is built in memory and then copied to the caller's stream in one step.
  out.SaveToStream(stream);
}

void TBitmap::CopyContentsFrom(TPersistent* source) {
  // Null empties the bitmap but keeps its format and transparency settings.
  if (source == nullptr) {
    bits_.clear();
    width_ = height_ = 0;
    palette_.Entries.clear();
    RebuildLookup();
    SignalChange(this);
    return;
  }
  if (auto* other = dynamic_cast<TBitmap*>(source)) {
    // Copying a bitmap from itself returns without signalling a change.
    if (other == this) return;
    width_ = other->width_;
    height_ = other->height_;
    format_ = other->format_;
    handleType_ = other->handleType_;
    bits_ = other->bits_;
    palette_ = other->palette_;
    lookup_ = other->lookup_;
    transparentColor_ = other->transparentColor_;
    transparentMode_ = other->transparentMode_;
    transparent_ = other->transparent_;
    SignalChange(this);
    return;
  }
  // Sources that are not bitmaps go to the base class.
  TGraphic::CopyContentsFrom(source);
}

const TClassInfo& TGraphicClass() {
  // Built once. The only property, "Data", accepts a binary value and hands its bytes to
  // ReadDataProperty as a stream; any other kind of value throws EReadError.
  static const TClassInfo info{
      "TGraphic",
      nullptr,
      nullptr,
      {MakeProperty<TGraphic>("Data", [](TGraphic& g, const TPropertyValue& v, TReadContext&) {
        if (v.Kind != TPropertyValue::TKind::Binary) throw EReadError(kInvalidPropertyValue);
        TMemoryStream stream(v.Bytes);
        g.ReadDataProperty(stream);
      })}};
  return info;
}
