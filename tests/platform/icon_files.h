// Builders of Windows icon (ICO/CUR) and animated cursor (ANI) files for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/bitmap_file.h"

namespace icon_files {

using Bytes = std::vector<uint8_t>;

// Little-endian: Put16(0x1234) appends 34 12; bits above 16 are dropped by the casts.
inline void Put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so Put32(40) appends 28 00 00 00.
inline void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// Copies exactly four bytes with no terminator, so every id must be four characters; hence "seq ".
inline void PutId(Bytes& out, const char* id) {
  out.insert(out.end(), id, id + 4);
}

struct IconImage {
  int32_t width = 0, height = 0;
  int bits = 8;                          // 1, 4, 8, 24 or 32
  std::vector<uint32_t> palette;         // 0x00RRGGBB, for bits <= 8
  std::function<uint32_t(int, int)> at;  // index (bits <= 8) or 0xAARRGGBB
  std::function<bool(int, int)> masked;  // AND mask bit: true = transparent
  bool png = false;                      // store a PNG signature instead of a bitmap
};

// The bitmap image of one directory entry: info header (doubled height), palette, colour rows
// and AND mask rows, bottom-up.
inline Bytes ImageBytes(const IconImage& image) {
  Bytes out;
  // Only the 8-byte PNG signature plus four zero bytes: enough to be recognised as PNG data, not a
  // decodable image.
  if (image.png) {
    out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
    return out;
  }
  // 40-byte info header: size, width, height doubled to cover both colour and mask rows, one
  // plane, bit count, then six zero dwords.
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(image.width));
  Put32(out, static_cast<uint32_t>(2 * image.height));
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(image.bits));
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  // The palette always has 2^bits entries; entries past `palette` are written as 0.
  if (image.bits <= 8)
    for (size_t i = 0; i < (size_t{1} << image.bits); ++i)
      Put32(out, i < image.palette.size() ? image.palette[i] : 0);
  const size_t stride = DibStride(image.width, image.bits);
  const size_t maskStride = DibStride(image.width, 1);
  // Rows are written bottom-up, starting at y = height - 1.
  for (int y = image.height - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (int x = 0; x < image.width; ++x) {
      const uint32_t v = image.at(x, y);
      switch (image.bits) {
        case 1:
          // Most significant bit first: x = 3 lands at shift 4 of byte 0.
          row[x / 8] |= static_cast<uint8_t>(v << (7 - x % 8));
          break;
        case 4:
          // An even x takes the high nibble and an odd x the low one.
          row[x / 2] |= static_cast<uint8_t>(x % 2 ? v : v << 4);
          break;
        case 8:
          row[x] = static_cast<uint8_t>(v);
          break;
        // 24 and 32 bits write the value low byte first, so 0x00FF8000 at 24 bits becomes 00 80
        // FF.
        default:
          for (int b = 0; b < image.bits / 8; ++b)
            row[x * (image.bits / 8) + b] = static_cast<uint8_t>(v >> (8 * b));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  // Mask rows follow all colour rows, also bottom-up; with no `masked` every bit stays 0, meaning
  // opaque.
  for (int y = image.height - 1; y >= 0; --y) {
    Bytes row(maskStride, 0);
    for (int x = 0; x < image.width; ++x)
      if (image.masked && image.masked(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// An ICO (type 1) or CUR (type 2) file of the images, in order.
inline Bytes IconFile(const std::vector<IconImage>& images, int type = 1) {
  // Header: reserved 0, type, image count.
  Bytes out;
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(type));
  Put16(out, static_cast<uint32_t>(images.size()));
  std::vector<Bytes> bodies;
  for (const IconImage& image : images) bodies.push_back(ImageBytes(image));
  // Image data starts after the 6-byte header and one 16-byte entry per image, so one image starts
  // at offset 22.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    // Width and height are stored as single bytes, so 256 is written as 0.
    out.push_back(static_cast<uint8_t>(images[i].width));
    out.push_back(static_cast<uint8_t>(images[i].height));
    out.push_back(0);
    out.push_back(0);
    Put16(out, type == 2 ? 3 : 1);                                      // planes / hot spot x
    Put16(out, type == 2 ? 5 : static_cast<uint32_t>(images[i].bits));  // bits / hot spot y
    // Each entry stores its data size and offset; the offset then advances by that size.
    Put32(out, static_cast<uint32_t>(bodies[i].size()));
    Put32(out, offset);
    offset += static_cast<uint32_t>(bodies[i].size());
  }
  for (const Bytes& body : bodies) out.insert(out.end(), body.begin(), body.end());
  return out;
}

// RIFF chunk: id, unpadded data size, data, then a pad byte when the size is odd. INAM "test\0"
// has size 5 and takes 14 bytes in all.
inline Bytes Chunk(const char* id, const Bytes& data) {
  Bytes out;
  PutId(out, id);
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2) out.push_back(0);
  return out;
}

struct AniContents {
  std::vector<Bytes> icons;        // ICO/CUR files
  std::vector<uint32_t> rates;     // empty: no "rate" chunk
  std::vector<uint32_t> sequence;  // empty: no "seq " chunk
  uint32_t defaultRate = 10;
  uint32_t flags = 1;  // icon frames; 2 is added when there is a sequence
};

inline Bytes AniFile(const AniContents& contents) {
  // One step per sequence entry when there is a sequence, otherwise one per icon.
  const size_t steps = contents.sequence.empty() ? contents.icons.size() : contents.sequence.size();
  Bytes header;
  // The anih header is nine dwords, 36 bytes.
  Put32(header, 36);
  Put32(header, static_cast<uint32_t>(contents.icons.size()));
  Put32(header, static_cast<uint32_t>(steps));
  for (int i = 0; i < 4; ++i) Put32(header, 0);  // width, height, bit count, planes
  Put32(header, contents.defaultRate);
  // Flag 2 is ORed in exactly when a "seq " chunk follows.
  Put32(header, contents.flags | (contents.sequence.empty() ? 0 : 2));
  Bytes body;
  // Form type ACON comes first, then LIST INFO, anih, the optional rate and seq chunks, and
  // finally the fram list.
  PutId(body, "ACON");
  const Bytes info = Chunk("INAM", {'t', 'e', 's', 't', 0});
  Bytes list;
  PutId(list, "INFO");
  list.insert(list.end(), info.begin(), info.end());
  for (const Bytes& part : {Chunk("LIST", list), Chunk("anih", header)})
    body.insert(body.end(), part.begin(), part.end());
  const auto numbers = [](const std::vector<uint32_t>& values) {
    Bytes out;
    for (uint32_t v : values) Put32(out, v);
    return out;
  };
  if (!contents.rates.empty()) {
    const Bytes chunk = Chunk("rate", numbers(contents.rates));
    body.insert(body.end(), chunk.begin(), chunk.end());
  }
  if (!contents.sequence.empty()) {
    const Bytes chunk = Chunk("seq ", numbers(contents.sequence));
    body.insert(body.end(), chunk.begin(), chunk.end());
  }
  Bytes frames;
  PutId(frames, "fram");
  for (const Bytes& icon : contents.icons) {
    const Bytes chunk = Chunk("icon", icon);
    frames.insert(frames.end(), chunk.begin(), chunk.end());
  }
  const Bytes framesChunk = Chunk("LIST", frames);
  body.insert(body.end(), framesChunk.begin(), framesChunk.end());
  // The outer RIFF size covers ACON and everything after it.
  return Chunk("RIFF", body);
}

// A small icon of one colour with a transparent left column.
inline Bytes PlainIcon(uint32_t rgb, int size = 4) {
  // size x size at 24 bits, every pixel rgb, with column 0 masked.
  IconImage image;
  image.width = image.height = size;
  image.bits = 24;
  image.at = [rgb](int, int) { return rgb; };
  image.masked = [](int x, int) { return x == 0; };
  return IconFile({image});
}

}  // namespace icon_files
