// LZW decoding of GIF image data into the pixel area of a bottom-up device-independent bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bitmap_file.h"
#include "platform/progress.h"
#include "platform/stream.h"

// The pixel area of a bottom-up device-independent bitmap: picture row Y lies at byte offset
// (Height - 1 - Y) * DibStride(Width, BitsPerPixel).
struct TDecodeTarget {
  int32_t Width = 0, Height = 0;
  int BitsPerPixel = 8;       // 1, 4 or 8
  uint8_t* Pixels = nullptr;  // Height rows of DibStride bytes, zero-filled by the caller
};

// Decodes one frame's compressed-data store, positioned at its first byte (the LZW minimum code
// size m, then sub-blocks of 1..255 data bytes, then an optional zero length byte). The pixels'
// colour indices are written packed at target.BitsPerPixel; rows not reached keep index 0.
//
// The code stream is standard GIF LZW: codes below the clear code 2^m are literals, and decoding
// starts as after a clear code, so a stream need not begin with one. colorBits (1..8) gives the
// colour table's 2^colorBits entries: a literal at or beyond them is written as the palette's
// last index 2^BitsPerPixel - 1, which the frame bitmap's palette shows as opaque black. When the
// table fills the palette (2 entries at 1 bit, 16 at 4 bits) no index is left for such literals:
// decoding stops at the first one, the function returns false and the caller decodes again at
// 8 bits per pixel. It returns true otherwise.
//
// Damage: m outside 2..9 raises EInvalidGraphicOperation "GIF code size not in range 2 to 9"; a
// runaway string in the table, a table code with no string yet (right after a clear code), and a
// literal at or beyond a 256-entry table (possible only with m = 9) raise "GIF encoded data is
// corrupt"; unless acceptDamaged is set, in which case `corrupted` is set instead and decoding
// stops. An empty store or a sub-block that runs past the end raises EReadError "Stream read
// error". Running out of codes is no damage. The store is left positioned after the last
// sub-block the code reader took in.
//
// progress (may be null) gets start 0, running after every code with the share of the store
// consumed, and end 100 (or end 0 with the message of an error that passes).
// Not re-entrant for one store; different stores may be decoded on different threads at once.
[[nodiscard]] bool DecodeFramePixels(TMemoryStream& store, const TDecodeTarget& target,
                                     bool interlaced, const TProgressCallback* progress,
                                     bool& corrupted, int colorBits, bool acceptDamaged);

// The picture row that follows `row` in GIF interlaced order (passes start at rows 0, 4, 2, 1 and
// step by 8, 8, 4, 2); `pass` (0..3) is carried between calls. A result at or above `height`
// means the picture is complete.
int32_t NextInterlaceRow(int32_t row, int32_t height, int& pass);
