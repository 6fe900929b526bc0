// Reads arbitrary bytes as a GIF stream; when every frame decodes, writes the picture, reads it
// back and requires the same pixels in every frame. Then encodes the decoded bitmaps afresh and
// requires the same again: the first trip checks the stream layout the writer gives frames read
// from a stream, the second the LZW encoder on whatever pixels the decoder produced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gif/gifimage.h"
#include "platform/core/error.h"

namespace {

// A pixel budget below the default keeps each run fast: larger frames fail the read, as frames
// over the default budget do. The frames of one input are also held to this many pixels in all.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 20;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> Write(TGIFImage& picture) {
  TMemoryStream out;
  WriteGIFStream(picture, out, false);
  return out.Storage();
}

// Reading back takes any budget: writing recomputes the logical screen from the frames' origins
// and sizes, which can exceed the budget that admitted every frame (a frame placed far off).
void Read(TGIFImage& picture, const std::vector<uint8_t>& bytes, int64_t maxPixels = INT64_MAX) {
  picture.MaxPixels = maxPixels;
  TMemoryStream in(bytes);
  ReadGIFStream(picture, static_cast<int32_t>(bytes.size()), in, false);
}

void RequireSamePixels(TBitmap& a, TBitmap& b) {
  Require(a.Width() == b.Width() && a.Height() == b.Height());
  Require(a.BitsPerPixel() == b.BitsPerPixel());
  Require(std::ranges::equal(a.DibBits(), b.DibBits()));
  // Colours only: the reserved byte of unused palette entries is no part of the picture.
  Require(std::ranges::equal(a.PaletteEntries(), b.PaletteEntries(),
                             [](const TRGBQuad& x, const TRGBQuad& y) {
                               return x.Red == y.Red && x.Green == y.Green && x.Blue == y.Blue;
                             }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TGIFImage picture;
  try {
    Read(picture, std::vector<uint8_t>(data, data + size), kFuzzMaxPixels);
    int64_t pixels = 0;
    for (int i = 0; i < picture.FrameCount(); ++i) {
      const TPoint s = picture.FrameAt(i).SharedItem().PixelSize;
      // A zero width or height in a descriptor means "the screen's" when read, and writing
      // recomputes the screen from the frames' origins: such frames cannot come back unchanged.
      if (s.X <= 0 || s.Y <= 0) return 0;
      pixels += int64_t{s.X} * s.Y;
      if (pixels > kFuzzMaxPixels) return 0;
    }
    for (int i = 0; i < picture.FrameCount(); ++i) picture.FrameAt(i).FrameBitmap();
  } catch (const Exception&) {
    return 0;  // not a stream this library reads: nothing to compare
  }
  if (picture.FrameCount() == 0) return 0;

  // Frames read from a stream are written back as read: the same pixels come back.
  TGIFImage reread;
  Read(reread, Write(picture));
  Require(reread.FrameCount() == picture.FrameCount());
  for (int i = 0; i < picture.FrameCount(); ++i)
    RequireSamePixels(picture.FrameAt(i).FrameBitmap(), reread.FrameAt(i).FrameBitmap());

  // The decoded bitmaps encoded afresh give the same pixels again.
  TGIFImage encoded;
  for (int i = 0; i < picture.FrameCount(); ++i) {
    TBitmap& bitmap = picture.FrameAt(i).FrameBitmap();
    if (bitmap.IsEmpty()) return 0;  // an empty frame has nothing to encode
    encoded.AppendFrame(&bitmap);
  }
  TGIFImage decoded;
  Read(decoded, Write(encoded));
  Require(decoded.FrameCount() == picture.FrameCount());
  for (int i = 0; i < picture.FrameCount(); ++i) {
    Require(!decoded.FrameAt(i).DataDamaged);
    RequireSamePixels(picture.FrameAt(i).FrameBitmap(), decoded.FrameAt(i).FrameBitmap());
  }
  return 0;
}
