// Image files outside the GIF format, for tools and tests: PNG out, PNG/BMP/PPM in.
#pragma once

#include <string>

#include "platform/graphics.h"

// Saves the bitmap as a PNG file: opaque RGB, or RGBA when withAlpha (alpha taken from the
// bitmap's 32-bit pixels; pixels of the colour transparentKey, when it is not clNone, are fully
// transparent). Raises EWriteError "Cannot write image file \"path\"" on failure.
void SaveBitmapToPng(const TBitmap& bitmap, const std::string& path, bool withAlpha = false,
                     TColor transparentKey = clNone);

// Loads a PNG, BMP or PPM file into a 32-bit bitmap (alpha kept in the pixels' top byte).
// Raises EReadError "Cannot read image file \"path\"" on failure.
void LoadBitmapFromImageFile(TBitmap& bitmap, const std::string& path);
