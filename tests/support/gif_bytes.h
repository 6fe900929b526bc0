// Hand-made GIF bytes for tests: LZW code streams packed at the widths a decoder reads them,
// compressed-data stores, the blocks of a GIF stream, and whole pictures of frames whose image
// data the library's own encoder makes; and the indices read back from a frame's bitmap.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "gif/dib_rows.h"
#include "gif/gifimage.h"
#include "platform/core/stream.h"

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

inline Bytes Le16(uint16_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// ---------------------------------------------------------------------------------------------
// Code streams.

// Packs codes least significant bit first, each with its own width.
class BitPacker {
 public:
  void Put(unsigned code, unsigned width) {
    for (unsigned i = 0; i < width; ++i) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((code >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1u << (bits_ % 8));
      ++bits_;
    }
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t bits_ = 0;
};

// Writes codes of minimum code size m at the width a GIF decoder expects next: m + 1 at the start
// and after a clear code, one bit more whenever the slot count reaches the next power of two, 12
// at most. Every code adds a slot but a clear code, the end code and the first code after a clear
// code or at the start of the stream.
class CodeWriter {
 public:
  explicit CodeWriter(unsigned m) : m_(m), width_(m + 1), next_((1u << m) + 2) {}
  CodeWriter& operator<<(unsigned code) {
    bits_.Put(code, width_);
    if (code == (1u << m_)) {
      width_ = m_ + 1;
      next_ = (1u << m_) + 2;
      first_ = true;
    } else if (first_) {  // the table holds no string yet: nothing to extend
      first_ = false;
    } else if (next_ < 4096 && ++next_ == (1u << width_) && width_ < 12) {
      ++width_;
    }
    return *this;
  }
  const Bytes& bytes() const { return bits_.bytes(); }

 private:
  unsigned m_, width_, next_;
  bool first_ = true;
  BitPacker bits_;
};

inline Bytes Codes(unsigned m, const std::vector<unsigned>& codes) {
  CodeWriter writer(m);
  for (const unsigned code : codes) writer << code;
  return writer.bytes();
}

// A code stream of literal codes only: a clear code before every run short enough that the code
// size never grows, then the end code.
inline Bytes LiteralCodes(const std::vector<uint8_t>& pixels, unsigned m) {
  const unsigned clear = 1u << m;
  const size_t run = clear - 2;
  BitPacker packer;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % run == 0) packer.Put(clear, m + 1);
    packer.Put(pixels[i], m + 1);
  }
  packer.Put(clear + 1, m + 1);
  return packer.bytes();
}

// Data bytes cut into sub-blocks of at most `chunk` bytes, with the zero terminator.
inline Bytes SubBlocks(const Bytes& data, size_t chunk = 255, bool terminator = true) {
  Bytes out;
  for (size_t at = 0; at < data.size(); at += chunk) {
    const size_t n = std::min(chunk, data.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(at),
               data.begin() + static_cast<ptrdiff_t>(at + n));
  }
  if (terminator) out.push_back(0);
  return out;
}

// A frame's compressed-data store: the minimum code size m, then the code stream in sub-blocks.
inline Bytes Store(unsigned m, const Bytes& codes, size_t chunk = 255, bool terminator = true) {
  return Cat({{static_cast<uint8_t>(m)}, SubBlocks(codes, chunk, terminator)});
}

// ---------------------------------------------------------------------------------------------
// Blocks of a GIF stream.

// A table's bytes: red, green, blue of each 0xRRGGBB colour.
inline Bytes TableBytes(const std::vector<uint32_t>& colors) {
  Bytes out;
  for (const uint32_t c : colors)
    out.insert(out.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                           static_cast<uint8_t>(c)});
  return out;
}

// The size field of a table of `count` entries, which holds 2^(field + 1).
inline uint8_t TableSizeField(size_t count) {
  uint8_t field = 0;
  while ((2u << field) < count) ++field;
  return field;
}

// A signature and a logical screen descriptor with a global table of the given colours (empty
// for none, otherwise a power of two of them).
inline Bytes Header(uint16_t width, uint16_t height, const std::vector<uint32_t>& colors,
                    uint8_t background = 0, const std::string& version = "GIF89a") {
  const uint8_t flags =
      colors.empty() ? 0 : static_cast<uint8_t>(0x80 | 0x70 | TableSizeField(colors.size()));
  return Cat(
      {Text(version), Le16(width), Le16(height), {flags, background, 0}, TableBytes(colors)});
}

// An image separator and descriptor (packed flags as given).
inline Bytes Descriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                        uint8_t flags = 0) {
  return Cat({{0x2C}, Le16(left), Le16(top), Le16(width), Le16(height), {flags}});
}

// An image descriptor without a local table, then the compressed data of the given codes.
inline Bytes ImageOfCodes(uint16_t width, uint16_t height, unsigned m,
                          const std::vector<unsigned>& codes) {
  return Cat({Descriptor(0, 0, width, height), Store(m, Codes(m, codes))});
}

// An image descriptor (no local table unless `localColors` is given), then literal codes of the
// pixels.
inline Bytes Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                   const std::vector<uint8_t>& pixels, unsigned m = 2,
                   const std::vector<uint32_t>& localColors = {}, bool interlaced = false) {
  uint8_t flags = interlaced ? 0x40 : 0;
  if (!localColors.empty())
    flags |= static_cast<uint8_t>(0x80 | TableSizeField(localColors.size()));
  return Cat({Descriptor(left, top, width, height, flags), TableBytes(localColors),
              Store(m, LiteralCodes(pixels, m))});
}

// A graphic control extension: flags (bit 0 transparent, bits 2-4 disposal), delay in 1/100 s.
inline Bytes Control(uint8_t flags, uint16_t delay, uint8_t index) {
  return Cat({{0x21, 0xF9, 4, flags}, Le16(delay), {index, 0}});
}

inline Bytes Comment(std::initializer_list<std::string> lines) {
  Bytes out{0x21, 0xFE};
  for (const std::string& line : lines) {
    out.push_back(static_cast<uint8_t>(line.size()));
    out.insert(out.end(), line.begin(), line.end());
  }
  out.push_back(0);
  return out;
}

inline Bytes LoopBlock(uint16_t count, const std::string& id = "NETSCAPE2.0") {
  return Cat({{0x21, 0xFF, 11}, Text(id), {3, 1}, Le16(count), {0}});
}

inline const Bytes kTrailer{0x3B};

// ---------------------------------------------------------------------------------------------
// Whole pictures, the image data made by the library's encoder.

struct TestFrame {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::vector<uint8_t> Indices;  // Width * Height, top row first
  int Disposal = 0;
  int Transparent = -1;  // colour index, or -1 for none
  int DelayCs = 0;       // hundredths of a second
};

struct TestPicture {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Palette;  // 0xRRGGBB; padded with black to a power of two
  int BackgroundIndex = 0;
  std::vector<TestFrame> Frames;
};

// The frame's pixels as bottom-up 8-bit bitmap rows, encoded.
inline Bytes EncodedIndices(const TestFrame& f) {
  const size_t stride = DibStride(f.Width, 8);
  Bytes rows(stride * static_cast<size_t>(f.Height));
  for (int32_t y = 0; y < f.Height; ++y)
    std::copy_n(f.Indices.begin() + static_cast<ptrdiff_t>(y) * f.Width, f.Width,
                rows.begin() + static_cast<ptrdiff_t>((f.Height - 1 - y) * stride));
  TMemoryStream out;
  EncodeFramePixels(out, {f.Width, f.Height, 8, rows.data()}, nullptr);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// GIF89a: the screen with the palette as its global table, then each frame behind a graphic
// control extension.
inline Bytes BuildGif(const TestPicture& picture) {
  std::vector<uint32_t> palette = picture.Palette;
  palette.resize(size_t{2} << TableSizeField(palette.size()), 0);
  Bytes out = Header(static_cast<uint16_t>(picture.Width), static_cast<uint16_t>(picture.Height),
                     palette, static_cast<uint8_t>(picture.BackgroundIndex));
  for (const TestFrame& f : picture.Frames) {
    const auto flags = static_cast<uint8_t>((f.Disposal & 7) << 2 | (f.Transparent >= 0 ? 1 : 0));
    out = Cat({out,
               Control(flags, static_cast<uint16_t>(f.DelayCs),
                       static_cast<uint8_t>(f.Transparent >= 0 ? f.Transparent : 0)),
               Descriptor(static_cast<uint16_t>(f.Left), static_cast<uint16_t>(f.Top),
                          static_cast<uint16_t>(f.Width), static_cast<uint16_t>(f.Height)),
               EncodedIndices(f)});
  }
  return Cat({out, kTrailer});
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

// ---------------------------------------------------------------------------------------------
// Reading back.

// The colour index at (x, y) of an indexed bitmap (1, 4 or 8 bits per pixel).
inline uint8_t IndexAt(const TBitmap& bitmap, int32_t x, int32_t y) {
  const uint8_t* row = bitmap.DibRow(y);
  switch (bitmap.BitsPerPixel()) {
    case 1:
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
      return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    default:
      return row[x];
  }
}

// Every index of an indexed bitmap, top row first.
inline Bytes Indices(const TBitmap& bitmap) {
  Bytes out;
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) out.push_back(IndexAt(bitmap, x, y));
  return out;
}
