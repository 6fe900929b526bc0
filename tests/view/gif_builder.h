// Builds small GIF streams for tests: a logical screen, a global colour table and frames with
// their placement, disposal, transparency and delay, the image data compressed with the
// library's own encoder.
#pragma once

#include <cstdint>
#include <vector>

#include "gif/dib_rows.h"
#include "gif/gifimage.h"
#include "platform/stream.h"

struct TestFrame {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::vector<uint8_t> Indices;  // Width * Height, top row first
  int Disposal = 0;
  int Transparent = -1;  // colour index, or -1 for none
  int DelayCs = 0;       // hundredths of a second
};

struct TestPicture {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Palette;  // 0xRRGGBB; a power of two from 2 to 256 entries
  int BackgroundIndex = 0;
  std::vector<TestFrame> Frames;
};

inline std::vector<uint8_t> BuildGif(const TestPicture& picture) {
  TMemoryStream out;
  out.WriteBytes(std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'});
  out.WriteUInt16LE(static_cast<uint16_t>(picture.Width));
  out.WriteUInt16LE(static_cast<uint16_t>(picture.Height));
  int sizeField = 0;
  while ((2u << sizeField) < picture.Palette.size()) ++sizeField;
  out.WriteByte(static_cast<uint8_t>(0x80 | 0x70 | sizeField));
  out.WriteByte(static_cast<uint8_t>(picture.BackgroundIndex));
  out.WriteByte(0);
  for (size_t i = 0; i < (2u << sizeField); ++i) {
    const uint32_t c = i < picture.Palette.size() ? picture.Palette[i] : 0;
    out.WriteByte(static_cast<uint8_t>(c >> 16));
    out.WriteByte(static_cast<uint8_t>(c >> 8));
    out.WriteByte(static_cast<uint8_t>(c));
  }
  for (const TestFrame& f : picture.Frames) {
    const uint8_t flags =
        static_cast<uint8_t>((f.Disposal & 7) << 2 | (f.Transparent >= 0 ? 1 : 0));
    out.WriteBytes(std::vector<uint8_t>{
        0x21, 0xF9, 4, flags, static_cast<uint8_t>(f.DelayCs), static_cast<uint8_t>(f.DelayCs >> 8),
        static_cast<uint8_t>(f.Transparent >= 0 ? f.Transparent : 0), 0});
    out.WriteByte(0x2C);
    out.WriteUInt16LE(static_cast<uint16_t>(f.Left));
    out.WriteUInt16LE(static_cast<uint16_t>(f.Top));
    out.WriteUInt16LE(static_cast<uint16_t>(f.Width));
    out.WriteUInt16LE(static_cast<uint16_t>(f.Height));
    out.WriteByte(0);
    // The encoder takes bottom-up rows of 4-byte-aligned 8-bit pixels.
    const size_t stride = (static_cast<size_t>(f.Width) + 3) / 4 * 4;
    std::vector<uint8_t> rows(stride * f.Height);
    for (int32_t y = 0; y < f.Height; ++y)
      for (int32_t x = 0; x < f.Width; ++x)
        rows[(f.Height - 1 - y) * stride + x] = f.Indices[y * f.Width + x];
    TEncodeSource source{f.Width, f.Height, 8, rows.data()};
    EncodeFramePixels(out, source, nullptr);
  }
  out.WriteByte(0x3B);
  return {out.Bytes().begin(), out.Bytes().end()};
}

inline void LoadPicture(TGIFImage& image, const TestPicture& picture) {
  TMemoryStream stream(BuildGif(picture));
  image.ReadFromStream(stream);
}

// A frame of one colour.
inline TestFrame SolidFrame(int32_t left, int32_t top, int32_t width, int32_t height, uint8_t index,
                            int disposal = 0, int transparent = -1, int delayCs = 0) {
  return {left,
          top,
          width,
          height,
          std::vector<uint8_t>(static_cast<size_t>(width) * height, index),
          disposal,
          transparent,
          delayCs};
}
