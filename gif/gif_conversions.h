// Conversions between GIF pictures and the platform's other graphics, and the exchange of GIF
// pictures through the clipboard. TGIFImage and TGIFFrame call these from their assignment and
// clipboard operations.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gif/gifimage.h"
#include "platform/gfx/animated_cursor.h"

// Background of graphics that a bitmap cannot take directly: they are drawn on it, and it
// becomes the frame's key colour when the graphic is transparent.
inline constexpr TColor kFallbackBackground = 0xFF00FF;

// Fills a frame from a platform graphic other than a GIF picture or frame: an empty source
// empties the frame; otherwise the frame starts afresh with a bitmap copied from the source, or,
// when a bitmap cannot take the source, the source drawn on the fallback background. A
// transparent source gives the frame a key colour. The owning picture's screen is recomputed.
void CopyGraphicIntoFrame(TGIFFrame& frame, TGraphic& source);

// Replaces the picture by the cursor's steps: one frame per step showing its icon, DelayMs from
// the step's rate in jiffies (rate x 100 / 6, truncated), background clWindow; then notifies.
// A failing step passes on; the frames appended before it stay and nothing is notified.
void CopyAnimatedCursorIntoPicture(TGIFImage& picture, TAnimatedCursor& cursor);

// The picture's side of copying to the clipboard: frame 0's bitmap fills format, data and
// palette for the caller to place; when every frame has compressed data, the length-prefixed
// GIF stream is placed under "GIF Image" as well. A picture without frames places nothing
// (format stays 0).
void CopyPictureToClipboard(TGIFImage& picture, unsigned& format, std::vector<uint8_t>& data,
                            TPaletteHandle& palette);

// The picture's side of pasting: "GIF Image" data on the clipboard wins over whatever format was
// asked for and is read without decoding; frame 0 then shows the clipboard's bitmap, when there
// is one, and keeps its compressed data. Without GIF data the picture becomes one frame made
// from the bitmap in format/data.
void PastePictureFromClipboard(TGIFImage& picture, unsigned format, std::span<const uint8_t> data,
                               TPaletteHandle palette);
