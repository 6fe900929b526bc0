// LZW compression of a picture in which some pixels may be written with either of two indices:
// an animation frame's unchanged pixel shows the same screen as its own colour or as the
// transparent index. The choice is made while encoding, where it pays: each string is the
// longest in the table that the pixels ahead can spell with their choices, so an unchanged pixel
// takes whichever index continues the string rather than one fixed by a rule beforehand.
//
// The code stream follows the plain encoder's conventions (gif/lzw_encoder.h): a clear code at
// the start and after code 4094 has been assigned, every sub-block but the last holding 255
// bytes, strings running on across row ends.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/stream.h"

// The pixels, top row first: each pixel's index and the index it may take instead (the same
// index where it has no choice).
struct TLzwChoices {
  std::span<const uint8_t> Indices;
  std::span<const uint8_t> Alternatives;  // as many as Indices
  int32_t Width = 0;                      // pixels a row; Indices.size() is a multiple of it
};

// Told after each row whose pixels have all been encoded, with the bytes of image data so far
// (from the code size byte on, whether written yet or not); returns true to stop the encoding
// there (for callers that try several encodings and drop those already larger than the best).
class TLzwRowWatch {
 public:
  virtual ~TLzwRowWatch() = default;
  virtual bool RowDone(int32_t y, size_t bytes) = 0;
};

// How hard the encoder looks: the number of other ways (pixels taking their other index) a
// string's search may keep to try besides the one it follows first. 0 is a greedy match that
// prefers each pixel's first index.
inline constexpr int kLzwDefaultBranches = 16;

// Writes the pixels as GIF image data (minimum code size byte, sub-blocks, terminator) with the
// minimum code size of pixels of `pixelBits` (1..8) bits: 2 for 1-bit pixels, else pixelBits.
// Every index must be below 2^pixelBits. Returns false when `watch` stopped it, leaving the data
// unfinished.
bool EncodeLzwChoosing(const TLzwChoices& pixels, int pixelBits, TStream& destination,
                       TLzwRowWatch* watch = nullptr, int branches = kLzwDefaultBranches);
