// A PNG writer that works a row at a time: each row is converted from the bitmap, filtered and
// handed to zlib, and the compressed bytes go to the sink as IDAT chunks as they come, so a
// picture is never held whole in another form. Written on zlib alone, for both systems' image
// files (the Windows Imaging Component would make the file whole, at one level).
#pragma once

#include "platform/exchange/image_files.h"

void WritePngRows(const TBitmap& bitmap, const TPngOptions& options, const TByteSink& sink);
