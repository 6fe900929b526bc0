// Reduction of true-colour pixels to an indexed picture of at most 256 colours, for writing
// pictures deeper than 8 bits per pixel to formats with a colour table (GIF).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct TReducedImage {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Indices;   // top row first, Width * Height entries
  std::vector<uint32_t> Palette;  // 0x00RRGGBB, at most 256 entries
};

// `pixels` are 0x00RRGGBB, top row first, width * height of them (the top byte is ignored).
// A picture of at most 256 distinct colours keeps them exactly, in order of first appearance,
// and is never dithered. Otherwise the palette comes from Wu's variance-minimising box cuts
// and every pixel takes its nearest palette colour, with Floyd-Steinberg error diffusion when
// `dither` is set. A pixel count that does not match the size fails with EInvalidGraphic.
TReducedImage ReduceColors(std::span<const uint32_t> pixels, int32_t width, int32_t height,
                           bool dither);

// 256 grey levels (entry i is i, i, i); each pixel takes its luma (ITU-R BT.601 weights).
TReducedImage ReduceToGrayscale(std::span<const uint32_t> pixels, int32_t width, int32_t height);
