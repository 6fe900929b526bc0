// A frame's pixels as a bottom-up device-independent bitmap holds them (rows of 1, 4 or 8 bits
// per pixel, padded to DibStride bytes, the last row in memory the top row of the picture), on
// both sides of the LZW codec: decoding into such rows, in sequential or interlaced order, and
// encoding from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/core/progress.h"
#include "platform/core/stream.h"
#include "platform/gfx/bitmap_file.h"

// The pixel area of a bottom-up device-independent bitmap: picture row Y lies at byte offset
// (Height - 1 - Y) * DibStride(Width, BitsPerPixel).
struct TDecodeTarget {
  int32_t Width = 0, Height = 0;
  int BitsPerPixel = 8;  // 1, 4 or 8
  // Height rows of DibStride bytes. Decoding writes every byte, so they need no clearing first.
  uint8_t* Pixels = nullptr;
};

struct TFrameDecodeOptions {
  int ColorBits = 8;  // b (1..8): the colour table has 2^b entries
  bool Interlaced = false;
  bool AcceptDamaged = true;
  // Hears start 0, running after every code with the share of the data consumed, and end 100 (or
  // end 0 with the message of an error that passes). May be null.
  const TProgressCallback* Progress = nullptr;
  // Told of the data bytes the decoder is done with (TLzwDecodeOptions::Release). May be null.
  TReleaseBytes Release = nullptr;
};

struct TFrameDecodeResult {
  size_t Consumed = 0;   // bytes of the data the decoder took in (TLzwDecodeResult::Consumed)
  bool Damaged = false;  // damage was accepted
  // False when an index had no room in the bits per pixel: decode again at 8 bits.
  bool Fits = true;
};

// Decodes one frame's compressed data (the LZW minimum code size, then its sub-blocks; see
// DecodeLzw) into the target, packed at target.BitsPerPixel. Pixels decoding does not reach get
// index 0 and row padding is 0, also when an error passes.
//
// A literal at or beyond the colour table's 2^ColorBits entries is written as the palette's last
// index 2^BitsPerPixel - 1, which the frame bitmap's palette shows as opaque black. When the
// table fills the palette (2 entries at 1 bit, 16 at 4 bits) no index is left for such literals:
// decoding stops at the first one and the result says it does not fit. At 8 bits (a code size of
// 9 over a 256-entry table) that literal is damage instead.
//
// Damage raises EInvalidGraphicOperation, or with AcceptDamaged ends decoding and sets Damaged;
// bad store layout raises EReadError (see DecodeLzw). A ColorBits outside 1..8 or bits per pixel
// other than 1, 4 and 8 raise EInvalidGraphicOperation before anything is written.
[[nodiscard]] TFrameDecodeResult DecodeFramePixels(std::span<const uint8_t> store,
                                                   const TDecodeTarget& target,
                                                   const TFrameDecodeOptions& options);

// The picture row that follows `row` in GIF interlaced order (passes start at rows 0, 4, 2, 1 and
// step by 8, 8, 4, 2); `pass` (0..3) is carried between calls. A result at or above `height`
// means the picture is complete.
int32_t NextInterlaceRow(int32_t row, int32_t height, int& pass);

// The pixel rows of a bottom-up device-independent bitmap, to be encoded.
struct TEncodeSource {
  int32_t Width = 0, Height = 0;
  int BitsPerPixel = 8;  // 1, 4 or 8
  // Height rows of DibStride(Width, BitsPerPixel) bytes; the last row in memory is the top row
  // of the picture. At 1 and 4 bits the leftmost pixel sits in the high bits of a byte.
  const uint8_t* Pixels = nullptr;
};

// Writes the rows as GIF image data (EncodeLzw): the minimum code size byte, the data sub-blocks
// and the zero terminator. `progress`, when given, hears start, one report after each row, and
// end (end carries percent 0 and the error text when an error passes). A bit count other than 1,
// 4 or 8, a negative size or missing pixels fail with EInvalidGraphicOperation "GIF image encoding
// error" before anything is written or reported.
void EncodeFramePixels(TStream& destination, const TEncodeSource& source,
                       const TProgressCallback* progress);
