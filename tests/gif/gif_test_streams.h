// Building blocks for hand-made GIF streams in tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// "GIF89a" and a logical screen descriptor with a global table of the given colours (RGB
// triples; empty for none, otherwise a power of two of them).
inline Bytes Header(uint16_t width, uint16_t height, const std::vector<uint32_t>& colors,
                    uint8_t background = 0, const std::string& version = "GIF89a") {
  Bytes out = Text(version);
  uint8_t field = 0;
  while ((2u << field) < colors.size()) ++field;
  const uint8_t flags = colors.empty() ? 0 : static_cast<uint8_t>(0x80 | 0x70 | field);
  out.insert(out.end(), {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                         static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8), flags,
                         background, 0});
  for (uint32_t c : colors)
    out.insert(out.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                           static_cast<uint8_t>(c)});
  return out;
}

// Codes packed least significant bit first, each `width` bits wide.
class CodePacker {
 public:
  void Put(unsigned code, int width) {
    for (int i = 0; i < width; ++i) {
      if (bit_ % 8 == 0) bytes_.push_back(0);
      if ((code >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1u << (bit_ % 8));
      ++bit_;
    }
  }
  const Bytes& Data() const { return bytes_; }

 private:
  Bytes bytes_;
  unsigned bit_ = 0;
};

// Data bytes cut into sub-blocks of at most `chunk` bytes, with the zero terminator.
inline Bytes SubBlocks(const Bytes& data, size_t chunk = 255, bool terminator = true) {
  Bytes out;
  for (size_t i = 0; i < data.size(); i += chunk) {
    const size_t n = std::min(chunk, data.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + i, data.begin() + i + n);
  }
  if (terminator) out.push_back(0);
  return out;
}

// An LZW code stream of literal codes only (minimum code size m): a clear code before every
// run short enough that the code size never grows, then the end code.
inline Bytes LiteralCodes(const std::vector<uint8_t>& pixels, int m) {
  const unsigned clear = 1u << m;
  const size_t run = (1u << m) - 2;
  CodePacker packer;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % run == 0) packer.Put(clear, m + 1);
    packer.Put(pixels[i], m + 1);
  }
  packer.Put(clear + 1, m + 1);
  return packer.Data();
}

// Codes of minimum code size m packed at the widths a decoder reads them: m + 1 at the start and
// after a clear code, one bit more each time the next free slot reaches a power of two (12 at
// most). Every code but a clear code, the end code and the first code after a clear code (or at
// the start) takes a slot.
inline Bytes PackCodes(int m, const std::vector<unsigned>& codes) {
  const unsigned clear = 1u << m;
  unsigned width = m + 1, next = clear + 2;
  bool first = true;
  CodePacker packer;
  for (const unsigned code : codes) {
    packer.Put(code, static_cast<int>(width));
    if (code == clear) {
      width = m + 1, next = clear + 2, first = true;
    } else if (first) {
      first = false;
    } else if (next < 4096 && ++next == (1u << width) && width < 12) {
      ++width;
    }
  }
  return packer.Data();
}

// An image descriptor without a local table, then the LZW data of the given codes.
inline Bytes ImageOfCodes(uint16_t width, uint16_t height, int m,
                          const std::vector<unsigned>& codes) {
  Bytes out{0x2C,
            0,
            0,
            0,
            0,
            static_cast<uint8_t>(width),
            static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(height),
            static_cast<uint8_t>(height >> 8),
            0,
            static_cast<uint8_t>(m)};
  const Bytes blocks = SubBlocks(PackCodes(m, codes));
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// An image descriptor (no local table unless `localColors` is given), then the LZW data.
inline Bytes Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                   const std::vector<uint8_t>& pixels, int m = 2,
                   const std::vector<uint32_t>& localColors = {}, bool interlaced = false) {
  uint8_t flags = interlaced ? 0x40 : 0;
  uint8_t field = 0;
  while ((2u << field) < localColors.size()) ++field;
  if (!localColors.empty()) flags |= static_cast<uint8_t>(0x80 | field);
  Bytes out{0x2C,
            static_cast<uint8_t>(left),
            static_cast<uint8_t>(left >> 8),
            static_cast<uint8_t>(top),
            static_cast<uint8_t>(top >> 8),
            static_cast<uint8_t>(width),
            static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(height),
            static_cast<uint8_t>(height >> 8),
            flags};
  for (uint32_t c : localColors)
    out.insert(out.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                           static_cast<uint8_t>(c)});
  out.push_back(static_cast<uint8_t>(m));
  const Bytes codes = LiteralCodes(pixels, m);
  const Bytes blocks = SubBlocks(codes);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

// A graphic control extension: flags (bit 0 transparent, bits 2-4 disposal), delay in 1/100 s.
inline Bytes Control(uint8_t flags, uint16_t delay, uint8_t index) {
  return {0x21,  0xF9, 4, flags, static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8),
          index, 0};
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
  Bytes out{0x21, 0xFF, 11};
  out.insert(out.end(), id.begin(), id.end());
  out.insert(out.end(), {3, 1, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), 0});
  return out;
}

inline const Bytes kTrailer{0x3B};
