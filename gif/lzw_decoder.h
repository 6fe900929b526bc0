// LZW decoding of GIF image data into the pixel area of a bottom-up device-independent bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/progress.h"
#include "platform/stream.h"

// The pixel area of a bottom-up device-independent bitmap: picture row Y lies at byte offset
// (Height - 1 - Y) * DibRowStride(Width, BitsPerPixel).
struct TDecodeTarget {
  int32_t Width = 0, Height = 0;
  int BitsPerPixel = 8;       // 1, 4 or 8
  uint8_t* Pixels = nullptr;  // Height rows of DibRowStride bytes, zero-filled by the caller
};

// Bytes per bitmap row: rows are padded to a multiple of 4 bytes.
constexpr size_t DibRowStride(int32_t width, int bitsPerPixel) {
  return static_cast<size_t>((static_cast<int64_t>(width) * bitsPerPixel + 31) / 32) * 4;
}

// Decodes one frame's compressed-data store, positioned at its first byte (the LZW minimum code
// size m, then sub-blocks of 1..255 data bytes, then an optional zero length byte). The pixels'
// colour indices are written packed at target.BitsPerPixel; rows not reached keep index 0.
// colorBits (1..8) sets the literal boundary 2^colorBits - 1 of the code stream.
//
// Damage: m outside 2..9 raises EInvalidGraphicOperation "GIF code size not in range 2 to 9", a
// runaway string in the table "GIF encoded data is corrupt", unless acceptDamaged is set, in
// which case `corrupted` is set instead and decoding stops. An empty store or a sub-block that
// runs past the end raises EReadError "Stream read error". Running out of codes is no damage.
// The store is left positioned after the last sub-block the code reader took in.
//
// progress (may be null) gets start 0, running after every code with the share of the store
// consumed, and end 100 (or end 0 with the message of an error that passes).
// Not re-entrant for one store; different stores may be decoded on different threads at once.
void DecodeFramePixels(TMemoryStream& store, const TDecodeTarget& target, bool interlaced,
                       const TProgressCallback* progress, bool& corrupted, int colorBits,
                       bool acceptDamaged);

// The picture row that follows `row` in GIF interlaced order (passes start at rows 0, 4, 2, 1 and
// step by 8, 8, 4, 2); `pass` (0..3) is carried between calls. A result at or above `height`
// means the picture is complete.
int32_t NextInterlaceRow(int32_t row, int32_t height, int& pass);
