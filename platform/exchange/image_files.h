// Image files outside the GIF format, for tools and tests: PNG out; PNG, BMP, PPM (and whatever
// else the system's image reader knows) in. The in-memory forms let callers do their own file
// handling (standard input and output, the operating system's error texts).
//
// Windows reads and writes them through the Windows Imaging Component, a part of the system
// (platform/os/win32). On Linux the window-system backend's codecs do it (Qt's, platform/qt).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/graphics.h"

// The bitmap as PNG bytes: opaque RGB, or RGBA when withAlpha (alpha taken from the bitmap's
// 32-bit pixels; pixels of the colour transparentKey, when it is not clNone, are fully
// transparent). Raises EInvalidGraphic when the picture cannot be encoded, EOutOfMemory when
// there is no memory for it.
std::vector<uint8_t> EncodeBitmapAsPng(const TBitmap& bitmap, bool withAlpha = false,
                                       TColor transparentKey = clNone);

// Decodes an image file held in memory (the format is told by its contents) into a 32-bit
// bitmap, alpha kept in the pixels' top byte. Raises EInvalidGraphic
// "Unknown picture format or damaged picture" when it cannot be read.
void DecodeImageFile(TBitmap& bitmap, std::span<const uint8_t> bytes);

// Saves the bitmap as a PNG file, as EncodeBitmapAsPng makes it. Raises EWriteError
// "Cannot write image file \"path\"".
void SaveBitmapToPng(const TBitmap& bitmap, const std::string& path, bool withAlpha = false,
                     TColor transparentKey = clNone);

// Loads a PNG, BMP or PPM file into a 32-bit bitmap (alpha kept in the pixels' top byte).
// Raises EReadError "Cannot read image file \"path\"" on failure.
void LoadBitmapFromImageFile(TBitmap& bitmap, const std::string& path);
