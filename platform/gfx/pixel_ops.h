// The pixel routines of the graphics (pixel_ops.cpp): indexed rows read as 32-bit pixels, fills
// and the blits between bitmaps, canvases and surfaces.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/types.h"
#include "platform/gfx/graphics.h"

// The rows of an indexed bitmap as 32-bit pixels: 8 bits a pixel through the palette lookup, 1
// and 4 bits a byte at a time through a table of the pixels each byte stands for. Made once for
// a drawing or a conversion; the bitmap must stay indexed while it is used.
class TIndexedRows {
 public:
  explicit TIndexedRows(const TBitmap& bitmap);
  // Pixels x .. x + count - 1 of row y (0 = top) into `out`.
  void Read(int32_t y, int32_t x, int32_t count, TPixel* out) const;

 private:
  const TBitmap& bitmap_;
  const std::array<TPixel, 256>& lookup_;
  const int bitsPerPixel_;
  // 1 bit: the 4 pixels of each nibble; 4 bits: the 2 pixels of each byte.
  std::array<TPixel, 512> byteTable_;  // filled for 1 and 4 bits only
};

// Fills `count` pixels with `value`. In line, as canvases are filled row by row for every composed
// frame.
inline void FillPixels(TPixel* pixels, size_t count, TPixel value) {
  // Four pixels a store, sixteen a round: canvases are filled whole for every composed frame. The
  // four pixels are one vector value, which stays in a register (a block in memory was read back
  // for every store).
  using TFourPixels [[gnu::vector_size(4 * sizeof(TPixel))]] = TPixel;
  const TFourPixels four = {value, value, value, value};
  constexpr size_t kRound = 16;
  for (; count >= kRound; pixels += kRound, count -= kRound)
    for (size_t at = 0; at < kRound; at += 4) std::memcpy(pixels + at, &four, sizeof four);
  std::fill_n(pixels, count, value);
}

// Stretched copy of a source rectangle of a bitmap into a destination rectangle of a canvas, by
// dropping or repeating pixels (never blending). Pixels whose colour equals `key` (an RGB
// colour, clNone for none) leave the destination unchanged.
void StretchBitmap(TCanvas& dest, const TRect& destRect, const TBitmap& source,
                   const TRect& sourceRect, TColor key);

// Copies a whole surface to (x, y) in the device context's logical coordinates, clipped.
void CopySurface(TDeviceContext& dest, int32_t x, int32_t y, const TSurface& source);

// The keyed stretched blit: draws sourceRect of `bitmap` into the destination rectangle, leaving
// the destination unchanged wherever the source pixel has the key colour. A destination width or
// height below 1 takes the bitmap's; a source rectangle with width or height below 1 is the whole
// bitmap. Key clNone: a plain copy; key 0x20000000: the colour of the bottom-left pixel. Keys work
// by colour for every pixel format, two-colour bitmaps included.
void DrawBitmapKeyed(TCanvas& dest, int32_t left, int32_t top, int32_t width, int32_t height,
                     const TRect& sourceRect, TBitmap& bitmap, TColor key);
