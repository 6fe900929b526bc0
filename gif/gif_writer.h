// The GIF writer's steps: encoding frames that hold only a bitmap, refreshing graphic control
// extensions, and the small routines of the stream layout. WriteGIFStream (gifimage.h) runs them;
// they are public for the conversions and for tests.
#pragma once

#include <span>

#include "gif/gifimage.h"
#include "platform/core/stream.h"
#include "platform/gfx/graphics.h"

// Encodes every frame without compressed data (or with an empty one) from its bitmap, then
// refreshes every frame's graphic control extension.
void EncodeMissingFrames(TGIFImage& picture);

// Brings the frame's graphic control extension in line with DelayMs, KeyColor and
// DisposalMethod (making one only when any of them needs it), drops comment extensions without
// lines, and raises the picture to GIF89a when the frame keeps any extension.
void RefreshControlExtension(TGIFFrame& frame);

// Encodes BitmapCache into the frame's item. Bitmaps deeper than 8 bits are first reduced to
// 256 colours (grey levels when GrayscaleReduced is set). A frame without a bitmap or with an
// empty one fails with "No GIF Data to write".
void EncodeFrameBitmap(TGIFFrame& frame);

// Encodes a Windows bitmap file of 1, 4 or 8 bits per pixel (bottom-up, uncompressed) into the
// frame: colour table, CompressedData, ColorBits, PixelSize and OwnColorTable; the first frame
// encoded into a picture without a global colour table gives the picture its table. Other bit
// counts fail with "GIF image encoding error"; a file too short for its headers, palette or
// pixels fails with EReadError "Stream read error". An EAbort from a progress handler resets the
// frame before it passes on.
void EncodeFrameFromDIB(TGIFFrame& frame, const TMemoryStream& dib);

// One sub-block per non-empty line (cut to 255 bytes), then the zero terminator.
void WriteSubBlockLines(TStream& destination, const TStringList& lines);

// Clears the table and fills it from palette quads (blue, green, red, reserved); at most 256.
void CopyQuadsToTable(TRGBTable& table, std::span<const TRGBQuad> quads);
