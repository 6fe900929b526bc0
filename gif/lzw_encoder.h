// LZW compression of one frame's pixel rows into GIF image data (GIF89a section 22 and
// appendix F): the minimum code size byte, the data sub-blocks and the block terminator.
#pragma once

#include <cstdint>

#include "platform/progress.h"
#include "platform/stream.h"

// The pixel rows of a bottom-up device-independent bitmap.
struct TEncodeSource {
  int32_t Width = 0, Height = 0;
  int BitsPerPixel = 8;  // 1, 4 or 8
  // Height rows of DibStride(Width, BitsPerPixel) bytes; the last row in memory is the top row
  // of the picture. At 1 and 4 bits the leftmost pixel sits in the high bits of a byte.
  const uint8_t* Pixels = nullptr;
};

// Writes the minimum code size byte, the data sub-blocks and the zero terminator to
// `destination`. The code stream is fixed: greedy longest match, a clear code at the start and
// after code 4094 has been assigned, every sub-block but the last holding 255 bytes.
// `progress`, when given, hears start, one report after each row, and end (end carries percent 0
// and the error text when an error passes). A bit count other than 1, 4 or 8, a negative size or
// missing pixels fail with EInvalidGraphicOperation "GIF image encoding error" before anything is
// written or reported.
void EncodeFramePixels(TStream& destination, const TEncodeSource& source,
                       const TProgressCallback* progress);
