// LZW compression of a picture's rows into GIF image data (GIF89a section 22 and appendix F): the
// minimum code size byte, the data sub-blocks and the block terminator. The rows come from a row
// source, which decides where they are read from (gif/dib_rows.h reads bitmap rows).
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/stream.h"

// Where the encoder takes its rows from.
class TRowSource {
 public:
  virtual ~TRowSource() = default;
  virtual int32_t RowCount() const = 0;
  // Row y (0 is the top row), one colour index per pixel; valid until the next call.
  virtual std::span<const uint8_t> Row(int32_t y) = 0;
  // Told once the code size byte is written, and after each row is encoded (for progress).
  virtual void Started() {}
  virtual void RowEncoded(int32_t /*y*/) {}
  // Asked after each row: true ends the encoding there, leaving the data unfinished (for callers
  // that try several encodings and drop those already larger than the best).
  virtual bool Abandoned() const { return false; }
};

// Writes the rows as GIF image data with the minimum code size of pixels of `pixelBits` (1..8)
// bits: 2 for 1-bit pixels, else pixelBits. Every index must be below 2^pixelBits. The code stream
// is fixed: greedy longest match, a clear code at the start and after code 4094 has been assigned
// (the pending pixel goes out as a code of its own first), every sub-block but the last holding
// 255 bytes. Strings run on across row ends.
void EncodeLzw(TRowSource& rows, int pixelBits, TStream& destination);
