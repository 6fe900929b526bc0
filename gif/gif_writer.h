// The GIF writer's parts: encoding a frame from colour indices and a palette, encoding a frame
// that holds only a bitmap, refreshing graphic control extensions, and the small routines of the
// stream layout. WriteGIFStream (gifimage.h) uses them without changing the picture it writes;
// they are public for the conversions, for tools that build pictures, and for tests.
#pragma once

#include <span>
#include <vector>

#include "gif/gifimage.h"
#include "platform/core/progress.h"
#include "platform/core/stream.h"
#include "platform/gfx/graphics.h"

// A frame's pixels as colour indices and the colours they index: what the writer encodes.
struct TIndexedPixels {
  int32_t Width = 0, Height = 0;  // 0..65535 each
  // 1, 4 or 8: every index is below 2^BitsPerPixel, the colour table gets 2^BitsPerPixel entries
  // and the image data its minimum code size (2, 4 or 8).
  int BitsPerPixel = 8;
  std::span<const uint8_t> Indices;    // Width x Height, one byte a pixel, top row first
  std::span<const TRGBEntry> Palette;  // at most 2^BitsPerPixel; the entries after it are black
};

// A frame as the writer puts it out.
struct TEncodedFrame {
  TPoint PixelSize;
  TRGBTable ColorTable;       // 2^BitsPerPixel entries
  std::vector<uint8_t> Data;  // the minimum code size byte, the sub-blocks and the terminator
};

// Encodes the indices with the palette. Sizes, bits, indices or a palette outside the ranges
// above fail with EInvalidGraphicOperation "GIF image encoding error" before anything is
// reported. `progress` hears start, a report after each row and end.
TEncodedFrame EncodeIndexedPixels(const TIndexedPixels& pixels,
                                  const TProgressCallback* progress = nullptr);

// Encodes the frame's BitmapCache, reporting through the owner's OnProgress. Bitmaps deeper than
// 8 bits are first reduced to 256 colours (grey levels when GrayscaleReduced is set). A frame
// without a bitmap or with an empty one fails with "No GIF Data to write". The frame is left as
// it is.
TEncodedFrame EncodeFrameBitmap(const TGIFFrame& frame);

// Encodes every frame without compressed data (or with an empty one) from its bitmap into the
// frame (colour table, CompressedData, PixelSize; the first such frame of a picture without a
// global colour table gives the picture its table and is written without one of its own), then
// refreshes every frame's graphic control extension. Writing does none of this to a picture; a
// tool calls it to keep the encoded frames.
void EncodeMissingFrames(TGIFImage& picture);

// Brings the frame's graphic control extension in line with DelayMs, KeyColor and
// DisposalMethod (making one only when any of them needs it), drops comment extensions without
// lines, and raises the picture to GIF89a when the frame keeps any extension.
void RefreshControlExtension(TGIFFrame& frame);

// The frame's extensions as RefreshControlExtension leaves them, with the key colour looked up in
// `table`: copies, the frame is left as it is.
TExtensionList RefreshedExtensions(const TGIFFrame& frame, const TRGBTable& table);

// One sub-block per non-empty line (cut to 255 bytes), then the zero terminator.
void WriteSubBlockLines(TStream& destination, const TStringList& lines);

// Clears the table and fills it from palette quads (blue, green, red, reserved); at most 256.
void CopyQuadsToTable(TRGBTable& table, std::span<const TRGBQuad> quads);
