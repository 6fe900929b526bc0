// Image files outside the GIF format, for tools and tests: PNG out; PNG, BMP, PPM (and whatever
// else the system's image reader knows) in. The in-memory forms let callers do their own file
// handling (standard input and output, the operating system's error texts).
//
// PNG is written by the project's own writer on zlib (exchange/png_writer.h). Windows reads
// pictures through the Windows Imaging Component, a part of the system (exchange/win32); on
// Linux the window-system backend's codecs read them (Qt's, exchange/qt).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/graphics.h"
#include "platform/gfx/pixel_budget.h"

// zlib's levels for PNG output: the fast one (the default: a 2^28-pixel picture in seconds)
// and the one for the smallest files.
inline constexpr int kFastPngLevel = 1;
inline constexpr int kSmallestPngLevel = 9;

struct TPngOptions {
  bool WithAlpha = false;          // RGBA instead of opaque RGB
  TColor TransparentKey = clNone;  // with WithAlpha: pixels of this colour fully transparent
  int Level = kFastPngLevel;       // 0..9, as zlib counts them
};

// Receives output a piece at a time.
using TByteSink = std::function<void(std::span<const uint8_t>)>;

// Writes the bitmap as a PNG file to `sink` a row at a time. Nothing beside the bitmap is held
// but a few rows and the compressor's window. Raises as EncodeBitmapAsPng does, and passes on what
// the sink raises.
void WriteBitmapAsPng(const TBitmap& bitmap, const TPngOptions& options, const TByteSink& sink);

// The bitmap as PNG bytes: opaque RGB, or RGBA when withAlpha (alpha taken from the bitmap's
// 32-bit pixels; pixels of the colour transparentKey, when it is not clNone, are fully
// transparent). Raises EInvalidGraphic when the picture cannot be encoded, EOutOfMemory when
// there is no memory for it.
std::vector<uint8_t> EncodeBitmapAsPng(const TBitmap& bitmap, bool withAlpha = false,
                                       TColor transparentKey = clNone);

// The most pixels DecodeImageFile takes unless told otherwise: 2^28, a 16384 x 16384 picture.
inline constexpr int64_t kDefaultImagePixelBudget = kDefaultPicturePixelBudget;

// Decodes an image file held in memory (the format is told by its contents) into a 32-bit
// bitmap, alpha kept in the pixels' top byte. Raises EInvalidGraphic
// "Unknown picture format or damaged picture" when it cannot be read, and
// "a picture of W x H pixels is over the pixel budget of N pixels" when its header gives more
// than maxPixels pixels, before any pixel is decoded. Pictures up to the budget are decoded
// whatever limit the system's reader sets by default.
void DecodeImageFile(TBitmap& bitmap, std::span<const uint8_t> bytes,
                     int64_t maxPixels = kDefaultImagePixelBudget);

// Saves the bitmap as a PNG file, as EncodeBitmapAsPng makes it. Raises EWriteError
// "Cannot write image file \"path\"".
void SaveBitmapToPng(const TBitmap& bitmap, const std::string& path, bool withAlpha = false,
                     TColor transparentKey = clNone);

// Loads a PNG, BMP or PPM file into a 32-bit bitmap (alpha kept in the pixels' top byte).
// Raises EReadError "Cannot read image file \"path\"" on failure.
void LoadBitmapFromImageFile(TBitmap& bitmap, const std::string& path);
