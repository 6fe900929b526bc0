// Raster graphics of the toolkit: device contexts over 32-bit surfaces, the canvas that draws on
// them, the graphic base class with its assignment protocol, and the bitmap.
//
// Everything here is our own raster code; the windowing backend only presents finished surfaces
// and renders text (through the text renderer hook).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/classes.h"
#include "platform/core/dispatch.h"
#include "platform/core/progress.h"
#include "platform/core/stream.h"
#include "platform/core/types.h"
#include "platform/gfx/bitmap_file.h"
#include "platform/gfx/pixel_blocks.h"

// A block of 32-bit pixels (0xFFRRGGBB), top row first. Stride counts pixels.
struct TSurface {
  TPixel* Pixels = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  ptrdiff_t Stride = 0;

  TPixel* Row(int32_t y) const { return Pixels + y * Stride; }
  TRect Bounds() const { return {0, 0, Width, Height}; }
};

// Where drawing lands: a surface, the origin of logical coordinates on it, and a clip rectangle
// in surface coordinates. SaveState/RestoreState keep the origin and clip on a stack, as a
// device context's SaveDC/RestoreDC do.
class TDeviceContext {
 public:
  TDeviceContext() = default;
  explicit TDeviceContext(const TSurface& surface) { Reset(surface); }

  void Reset(const TSurface& surface) {
    surface_ = surface;
    origin_ = {};
    clip_ = surface.Bounds();
    saved_.clear();
  }
  const TSurface& Surface() const { return surface_; }
  TPoint Origin() const { return origin_; }
  TRect Clip() const { return clip_; }

  // Moves the logical origin by (dx, dy) surface pixels.
  void OffsetOrigin(int32_t dx, int32_t dy) { origin_ = {origin_.X + dx, origin_.Y + dy}; }
  void SetOrigin(TPoint origin) { origin_ = origin; }
  // Intersects the clip with a rectangle in logical coordinates.
  void IntersectClip(const TRect& logical) {
    clip_ = clip_.Intersect(logical.Offset(origin_.X, origin_.Y));
  }
  int SaveState() {
    saved_.push_back({origin_, clip_});
    return static_cast<int>(saved_.size());
  }
  // Restores the state saved by the SaveState call that returned `level`.
  void RestoreState(int level) {
    if (level < 1 || level > static_cast<int>(saved_.size())) return;
    origin_ = saved_[level - 1].origin;
    clip_ = saved_[level - 1].clip;
    saved_.resize(level - 1);
  }

 private:
  struct TState {
    TPoint origin;
    TRect clip;
  };
  TSurface surface_;
  TPoint origin_;
  TRect clip_;
  std::vector<TState> saved_;
};

enum class TBrushStyle { bsSolid, bsClear };
enum class TPenStyle { psSolid, psDash, psDot, psClear };
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TPen {
  TColor Color = clBlack;
  TPenStyle Style = TPenStyle::psSolid;
  int Width = 1;
};

struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = -11;  // negative: character height in pixels; positive: cell height
  TColor Color = clWindowText;
  uint8_t Style = 0;  // TFontStyle bits
  int PixelsPerInch = 96;
  friend bool operator==(const TFont&, const TFont&) = default;
};

// Text is the one thing the raster code cannot do alone: the backend renders it. Without a
// backend, text measures as a fixed-pitch estimate and draws nothing.
class ITextRenderer {
 public:
  virtual ~ITextRenderer() = default;
  virtual TSize Measure(const TFont& font, std::string_view text) = 0;
  // Draws text with its cell's top-left corner at (x, y) in the context's logical coordinates.
  virtual void Draw(TDeviceContext& dc, int32_t x, int32_t y, const TFont& font, TColor color,
                    std::string_view text) = 0;
};
void SetTextRenderer(ITextRenderer* renderer);
ITextRenderer& TextRenderer();

class TGraphic;
class TBitmap;
struct TClassInfo;

// Predefined clipboard formats (the Windows numbers; clipboard_formats.h registers the others by
// name). A bitmap travels as a device-independent bitmap: the bitmap file without its 14-byte
// file header.
inline constexpr unsigned kClipboardBitmap = 2;
inline constexpr unsigned kClipboardDIB = 8;
// What pasting data of a format the reader does not take raises (EInvalidGraphic).
inline constexpr const char* kUnsupportedClipboardFormat = "Unsupported clipboard format";

// Draws on a device context. A canvas is either bound to a device context from outside (a paint
// request hands one in) or supplies its own (a bitmap's canvas). The re-entrant lock serialises
// drawing between the user-interface thread and workers; callers hold it around their drawing.
class TCanvas : public TPersistent {
 public:
  BONUS_CLASS_NAME(TCanvas)
  TCanvas() = default;
  ~TCanvas() override = default;

  TBrush Brush;
  TPen Pen;
  TFont Font;

  // Binds an outside device context (nullptr detaches). The canvas does not own it.
  void SetHandle(TDeviceContext* dc) { attached_ = dc; }
  TDeviceContext* Handle() { return RequireContext(); }
  bool HandleAllocated() const { return attached_ != nullptr; }

  void Lock() {
    mutex_.lock();
    ++lockCount_;
  }
  bool TryLock() {
    if (!mutex_.try_lock()) return false;
    ++lockCount_;
    return true;
  }
  void Unlock() {
    --lockCount_;
    mutex_.unlock();
  }
  int LockCount() const { return lockCount_; }

  void FillRect(const TRect& rect);
  // Interior filled with the brush, outline drawn with the pen, right and bottom exclusive.
  void Rectangle(const TRect& rect);
  void MoveTo(int32_t x, int32_t y) { penPos_ = {x, y}; }
  // Draws from the pen position up to, but not including, (x, y).
  void LineTo(int32_t x, int32_t y);
  TPoint PenPos() const { return penPos_; }
  void SetPixel(int32_t x, int32_t y, TColor color);
  TColor GetPixel(int32_t x, int32_t y);

  void TextOut(int32_t x, int32_t y, std::string_view text);
  TSize TextExtent(std::string_view text) { return TextRenderer().Measure(Font, text); }
  int32_t TextWidth(std::string_view text) { return TextExtent(text).Width; }
  int32_t TextHeight(std::string_view text) { return TextExtent(text).Height; }

  void Draw(int32_t x, int32_t y, TGraphic& graphic);
  void StretchDraw(const TRect& rect, TGraphic& graphic);
  // Stretched copy of a rectangle of another canvas's surface.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);

  int SaveState() { return RequireContext()->SaveState(); }
  void RestoreState(int level) { RequireContext()->RestoreState(level); }

 protected:
  // The device context to draw on; raises when there is none.
  virtual TDeviceContext* RequireContext();

 private:
  void HorizontalSpan(TDeviceContext& dc, int32_t x0, int32_t x1, int32_t y, TPixel pixel,
                      TPenStyle style);
  TDeviceContext* attached_ = nullptr;
  TPoint penPos_;
  TReentrantLock mutex_;
  std::atomic<int> lockCount_ = 0;
};

// Keeps a canvas's device-context state (origin, clip) for a scope.
class TCanvasStateSaver {
 public:
  explicit TCanvasStateSaver(TCanvas& canvas) : canvas_(canvas), level_(canvas.SaveState()) {}
  ~TCanvasStateSaver() { canvas_.RestoreState(level_); }
  TCanvasStateSaver(const TCanvasStateSaver&) = delete;
  TCanvasStateSaver& operator=(const TCanvasStateSaver&) = delete;

 private:
  TCanvas& canvas_;
  int level_;
};

// Holds a canvas lock for a scope.
class TCanvasLock {
 public:
  explicit TCanvasLock(TCanvas& canvas) : canvas_(canvas) { canvas_.Lock(); }
  ~TCanvasLock() { canvas_.Unlock(); }
  TCanvasLock(const TCanvasLock&) = delete;
  TCanvasLock& operator=(const TCanvasLock&) = delete;

 private:
  TCanvas& canvas_;
};

// A palette as the bitmap holds it: entries in RGBQUAD order (blue, green, red, reserved).
struct TRGBQuad {
  uint8_t Blue = 0, Green = 0, Red = 0, Reserved = 0;
  friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};
struct TLogPalette {
  std::vector<TRGBQuad> Entries;
};
// A palette handle: the bitmap's palette object, or null for none.
using TPaletteHandle = const TLogPalette*;

// The progress event of pictures.
using TProgressEvent =
    std::function<void(TObject* sender, TProgressStage stage, int percentDone, bool redrawNow,
                       const TRect& rect, const std::string& message)>;

// The graphic base: a picture kind that can draw itself, be read and written as a stream, and
// take part in assignment. Operations that decode (width, height, palette) are not const.
class TGraphic : public TPersistent {
 public:
  BONUS_CLASS_NAME(TGraphic)
  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

  virtual void DrawPicture(TCanvas& canvas, const TRect& rect) = 0;
  virtual bool IsEmpty() = 0;
  virtual int32_t PictureWidth() = 0;
  virtual int32_t PictureHeight() = 0;
  virtual void SetPictureWidth(int32_t width) = 0;
  virtual void SetPictureHeight(int32_t height) = 0;
  virtual TPaletteHandle PicturePalette() { return nullptr; }
  virtual void SetPicturePalette(TPaletteHandle) {}
  virtual bool IsTransparent() { return transparent_; }
  virtual void SetTransparentFlag(bool value);
  // True when the other graphic holds the same data.
  virtual bool SameDataAs(TGraphic* other);

  // The binary property `Data` of a window definition.
  virtual void ReadDataProperty(TStream& stream) { ReadFromStream(stream); }
  virtual void WriteDataProperty(TStream& stream) { WriteToStream(stream); }
  virtual void ReadFromStream(TStream& stream) = 0;
  virtual void WriteToStream(TStream& stream) = 0;
  virtual void ReadFromFile(const std::string& path);
  virtual void WriteToFile(const std::string& path);

  // Clipboard exchange (defined with the clipboard service, clipboard.cpp). CopyToClipboard
  // fills the format, data and palette that the caller places on the open clipboard, and may
  // place further formats itself; PasteFromClipboard reads data in a format the clipboard holds.
  // Graphics without clipboard support refuse both with EConvertError.
  virtual void CopyToClipboard(unsigned& format, std::vector<uint8_t>& data,
                               TPaletteHandle& palette);
  virtual void PasteFromClipboard(unsigned format, std::span<const uint8_t> data,
                                  TPaletteHandle palette);

  // Marks the graphic modified and fires OnChange.
  virtual void SignalChange(TObject* sender);
  void Progress(TObject* sender, TProgressStage stage, int percentDone, bool redrawNow,
                const TRect& rect, const std::string& message) {
    if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, rect, message);
  }

  bool PaletteDirty() const { return paletteDirty_; }
  void SetPaletteDirty(bool value) { paletteDirty_ = value; }
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }

 protected:
  bool transparent_ = false;

 private:
  bool paletteDirty_ = false;
  bool modified_ = false;
};

// TGraphic's class info for window definitions (rtti.h): its binary "Data" goes to
// ReadDataProperty.
const TClassInfo& TGraphicClass();

// The pixel bytes of a bitmap. Sizing it without a fill value leaves the bytes uninitialised:
// the pixels of a large bitmap are written whole by whoever makes them (a decoder writes every
// row), and clearing them first would cost as much again. Large blocks come from and go back to
// the pixel block pool, so that frames, passes and pictures reuse the same memory.
using TDibBits = std::vector<uint8_t, TPixelAllocator<uint8_t>>;

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf24bit, pf32bit };
enum class THandleType { bmDIB, bmDDB };
enum class TTransparentMode { tmAuto, tmFixed };

// A bitmap. Indexed bitmaps (1, 4 or 8 bits per pixel) keep their pixels as a bottom-up
// device-independent pixel block with a palette, exactly as a bitmap file holds them, so that
// decoders can write into it directly; deeper bitmaps keep 32-bit pixels, top row first, which
// is also the surface their canvas draws on. Drawing on the canvas of an indexed bitmap first
// turns it into a 32-bit one.
class TBitmap : public TGraphic {
 public:
  BONUS_CLASS_NAME(TBitmap)
  TBitmap();
  ~TBitmap() override;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  void SetSize(int32_t width, int32_t height);
  TPixelFormat PixelFormat() const { return format_; }
  void SetPixelFormat(TPixelFormat format);
  int BitsPerPixel() const;
  bool Monochrome() const { return format_ == TPixelFormat::pf1bit; }
  void SetMonochrome(bool value);
  THandleType HandleType() const { return handleType_; }
  void SetHandleType(THandleType type) { handleType_ = type; }
  bool Indexed() const {
    return format_ == TPixelFormat::pf1bit || format_ == TPixelFormat::pf4bit ||
           format_ == TPixelFormat::pf8bit;
  }

  // Indexed bitmaps: adopt a bottom-up pixel block of height rows of DibStride bytes.
  void AssignDib(int32_t width, int32_t height, int bitsPerPixel, std::span<const TRGBQuad> palette,
                 TDibBits bits);
  std::span<const TRGBQuad> PaletteEntries() const;
  std::span<uint8_t> DibBits() { return bits_; }
  std::span<const uint8_t> DibBits() const { return bits_; }
  // Row y (0 = top) of an indexed bitmap.
  uint8_t* DibRow(int32_t y) {
    return bits_.data() + static_cast<size_t>(height_ - 1 - y) * DibStride(width_, BitsPerPixel());
  }
  const uint8_t* DibRow(int32_t y) const {
    return bits_.data() + static_cast<size_t>(height_ - 1 - y) * DibStride(width_, BitsPerPixel());
  }
  // Row y (0 = top) of a 32-bit bitmap. The offset is computed in size_t: a bitmap may hold more
  // than 2^31 pixels.
  TPixel* PixelRow(int32_t y) {
    return reinterpret_cast<TPixel*>(bits_.data()) + static_cast<size_t>(y) * width_;
  }
  const TPixel* PixelRow(int32_t y) const {
    return reinterpret_cast<const TPixel*>(bits_.data()) + static_cast<size_t>(y) * width_;
  }
  // The pixel at (x, y) as 0xFFRRGGBB, whatever the format.
  TPixel PixelAt(int32_t x, int32_t y) const;
  // Converts one row to 32-bit pixels (palette resolved); `out` holds Width() pixels.
  void ReadRow(int32_t y, TPixel* out) const;
  // The 32-bit pixel of each palette index (all 256 for any indexed format).
  const std::array<TPixel, 256>& PaletteLookup() const { return lookup_; }

  TCanvas& Canvas();
  // The 32-bit surface; an indexed bitmap is converted first.
  TSurface Surface();

  TColor TransparentColor() const;
  void SetTransparentColor(TColor color);
  TTransparentMode TransparentMode() const { return transparentMode_; }
  void SetTransparentMode(TTransparentMode mode) { transparentMode_ = mode; }
  void SetTransparent(bool value) { SetTransparentFlag(value); }

  // While any of these lives, every plain drawing of a non-empty bitmap holds that bitmap's
  // canvas lock: a view that draws from a worker thread holds one, so that bitmaps it shares
  // with the user-interface thread are never drawn while they are drawn into. Scopes may be held
  // on any thread and overlap.
  class TDrawLockScope {
   public:
    TDrawLockScope() { ++drawLockScopes_; }
    ~TDrawLockScope() { --drawLockScopes_; }
    TDrawLockScope(const TDrawLockScope&) = delete;
    TDrawLockScope& operator=(const TDrawLockScope&) = delete;
  };
  static bool DrawLockActive() { return drawLockScopes_ > 0; }

  void DrawPicture(TCanvas& canvas, const TRect& rect) override;
  bool IsEmpty() override { return width_ == 0 || height_ == 0; }
  int32_t PictureWidth() override { return width_; }
  int32_t PictureHeight() override { return height_; }
  void SetPictureWidth(int32_t width) override { SetSize(width, height_); }
  void SetPictureHeight(int32_t height) override { SetSize(width_, height); }
  TPaletteHandle PicturePalette() override { return Indexed() ? &palette_ : nullptr; }
  // Reads a bitmap file (BITMAPFILEHEADER, BITMAPINFOHEADER, 1/4/8/24/32 bits, uncompressed).
  void ReadFromStream(TStream& stream) override;
  // Writes a bitmap file in the bitmap's own pixel format (32-bit bitmaps as 24 bits).
  void WriteToStream(TStream& stream) override;
  void CopyContentsFrom(TPersistent* source) override;
  // kClipboardDIB: the bitmap file without its file header.
  void CopyToClipboard(unsigned& format, std::vector<uint8_t>& data,
                       TPaletteHandle& palette) override;
  void PasteFromClipboard(unsigned format, std::span<const uint8_t> data,
                          TPaletteHandle palette) override;

 private:
  friend class TBitmapCanvas;
  void ConvertToDeep();
  void RebuildLookup();

  int32_t width_ = 0;
  int32_t height_ = 0;
  TPixelFormat format_ = TPixelFormat::pfDevice;
  THandleType handleType_ = THandleType::bmDDB;
  TDibBits bits_;
  TLogPalette palette_;
  std::array<TPixel, 256> lookup_{};
  TColor transparentColor_ = clDefault;
  TTransparentMode transparentMode_ = TTransparentMode::tmAuto;
  std::unique_ptr<TCanvas> canvas_;
  static std::atomic<int> drawLockScopes_;
};

// True when the bytes start as a bitmap file does ("BM").
bool LooksLikeBitmapFile(std::span<const uint8_t> bytes);

// Reads a bitmap file held in memory into a 32-bit bitmap (opaque), with every size and offset
// checked as TBitmap::ReadFromStream checks them. For a file the toolkit does not read itself
// (a compressed one, or one with a short info header) it returns false once the checks that
// need no decoding have passed (the pixel budget, the pixel offset within the bytes): the caller
// may hand it to the system's codec. Raises EInvalidGraphic naming what is wrong.
bool DecodeBitmapFile(TBitmap& bitmap, std::span<const uint8_t> bytes);
