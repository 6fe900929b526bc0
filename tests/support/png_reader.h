// A small PNG reader for test expectations: 8-bit greyscale, grey+alpha, RGB, RGBA and palette
// images (with tRNS), not interlaced. Pixels come out as RGBA, top row first.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

struct TestRGBAImage {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;               // RGBA
  uint32_t At(int32_t x, int32_t y) const {  // 0xAARRGGBB
    const uint8_t* p = &Pixels[(static_cast<size_t>(y) * Width + x) * 4];
    return uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
};

// Reads the whole file into memory. A missing file gives an empty buffer, which the signature
// check below rejects.
inline TestRGBAImage ReadPng(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  // Reads a big-endian 32-bit value, the byte order of PNG chunk lengths and IHDR fields. data.at
  // throws std::out_of_range instead of reading past a truncated file.
  auto u32 = [&](size_t at) {
    return uint32_t{data.at(at)} << 24 | uint32_t{data.at(at + 1)} << 16 |
           uint32_t{data.at(at + 2)} << 8 | data.at(at + 3);
  };
  if (data.size() < 8 || data[1] != 'P' || data[2] != 'N' || data[3] != 'G')
    throw std::runtime_error("not a PNG: " + path);
  TestRGBAImage image;
  int depth = 0, colorType = 0;
  std::vector<uint8_t> compressed, palette, alpha;
  // Each chunk is a 4-byte length, a 4-byte type, the body and a 4-byte CRC, which is not checked.
  // The walk stops when fewer than 8 bytes remain for a header. Unlisted types, IEND among them,
  // are skipped.
  for (size_t at = 8; at + 8 <= data.size();) {
    const uint32_t length = u32(at);
    const std::string type(data.begin() + at + 4, data.begin() + at + 8);
    const size_t body = at + 8;
    if (type == "IHDR") {
      image.Width = static_cast<int32_t>(u32(body));
      image.Height = static_cast<int32_t>(u32(body + 4));
      depth = data.at(body + 8);
      colorType = data.at(body + 9);
      // Depths below 8 are accepted only for greyscale and palette images. Every other colour type
      // must be 8-bit, and the interlace byte at body+12 must be 0.
      const bool packed = depth < 8 && (colorType == 0 || colorType == 3);
      if ((depth != 8 && !packed) || data.at(body + 12) != 0)
        throw std::runtime_error("unsupported PNG (depth or interlace): " + path);
    } else if (type == "PLTE") {
      palette.assign(data.begin() + body, data.begin() + body + length);
    } else if (type == "tRNS") {
      alpha.assign(data.begin() + body, data.begin() + body + length);
    } else if (type == "IDAT") {
      // The zlib stream may be split over several IDAT chunks, so their bodies are joined in order
      // before inflating.
      compressed.insert(compressed.end(), data.begin() + body, data.begin() + body + length);
    }
    // Skips the body and the trailing 4-byte CRC to reach the next chunk header.
    at = body + length + 4;
  }
  // Colour type 6 (RGBA) falls to the last case with 4 channels. Palette images have 1 channel,
  // the index.
  const int channels = colorType == 0   ? 1
                       : colorType == 2 ? 3
                       : colorType == 3 ? 1
                       : colorType == 4 ? 2
                                        : 4;
  // Rows of 1, 2 or 4-bit samples are unpacked to one byte a sample after unfiltering.
  const size_t stride = (static_cast<size_t>(image.Width) * channels * depth + 7) / 8;
  // The filter step is the bytes in one whole pixel, and at least 1. For 8-bit RGBA it is 4. For
  // 2-bit grey it is 1*2/8 = 0, raised to 1. For width 10 at 2 bits, stride is (20+7)/8 = 3 bytes.
  const size_t filterStep = std::max<size_t>(1, static_cast<size_t>(channels) * depth / 8);
  // Each decompressed row is one filter-type byte followed by stride bytes of data.
  std::vector<uint8_t> raw((stride + 1) * image.Height);
  uLongf rawSize = raw.size();
  if (uncompress(raw.data(), &rawSize, compressed.data(), compressed.size()) != Z_OK)
    throw std::runtime_error("bad PNG data: " + path);
  std::vector<uint8_t> rows(stride * image.Height);
  // Filters refer to already reconstructed bytes, so `up` points into `rows`, not `raw`. On row 0
  // the row above counts as zeros.
  for (int32_t y = 0; y < image.Height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* out = &rows[y * stride];
    const uint8_t* up = y > 0 ? &rows[(y - 1) * stride] : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      // a is the byte one pixel to the left, b the byte above and c the byte above-left. Each is 0
      // outside the image.
      const int a = i >= filterStep ? out[i - filterStep] : 0;
      const int b = up ? up[i] : 0;
      const int c = up && i >= filterStep ? up[i - filterStep] : 0;
      int value = in[i];
      switch (filter) {
        case 1:
          value += a;
          break;
        case 2:
          value += b;
          break;
        case 3:
          value += (a + b) / 2;
          break;
        case 4: {
          // Paeth picks whichever of a, b and c is nearest p = a+b-c, preferring a, then b on
          // ties. For a=10, b=20, c=15: p=15, pa=5, pb=5, pc=0, so c is chosen.
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          break;
      }
      // The cast reduces the sum modulo 256, as PNG filter arithmetic requires.
      out[i] = static_cast<uint8_t>(value);
    }
  }
  if (depth < 8) {
    std::vector<uint8_t> samples(static_cast<size_t>(image.Width) * image.Height);
    for (int32_t y = 0; y < image.Height; ++y)
      for (int32_t x = 0; x < image.Width; ++x) {
        // Samples are packed from the most significant bit. For depth 2 and x=5: bit 10 lies in
        // byte 1, the shift is 8-2-2 = 4 and the mask is 3.
        const size_t bit = static_cast<size_t>(x) * depth;
        const uint8_t byte = rows[y * stride + bit / 8];
        samples[static_cast<size_t>(y) * image.Width + x] =
            static_cast<uint8_t>((byte >> (8 - depth - bit % 8)) & ((1 << depth) - 1));
      }
    if (colorType == 0)
      for (uint8_t& v : samples) v = static_cast<uint8_t>(v * 255 / ((1 << depth) - 1));
    // From here `rows` has one byte per sample with no row padding. The loop below reads it as
    // i*channels, and channels is 1 for both packed types.
    rows = std::move(samples);
  }
  image.Pixels.resize(static_cast<size_t>(image.Width) * image.Height * 4);
  for (size_t i = 0; i < static_cast<size_t>(image.Width) * image.Height; ++i) {
    uint8_t* px = &image.Pixels[i * 4];
    const uint8_t* s = &rows[i * channels];
    switch (colorType) {
      case 0:
        px[0] = px[1] = px[2] = s[0];
        px[3] = 255;
        break;
      case 2:
        px[0] = s[0];
        px[1] = s[1];
        px[2] = s[2];
        px[3] = 255;
        break;
      case 3:
        px[0] = palette.at(s[0] * 3);
        px[1] = palette.at(s[0] * 3 + 1);
        px[2] = palette.at(s[0] * 3 + 2);
        // For palette images, tRNS holds one alpha per entry. Entries past its end are opaque.
        px[3] = s[0] < alpha.size() ? alpha[s[0]] : 255;
        break;
      case 4:
        px[0] = px[1] = px[2] = s[0];
        px[3] = s[1];
        break;
      default:
        px[0] = s[0];
        px[1] = s[1];
        px[2] = s[2];
        px[3] = s[3];
        break;
    }
  }
  return image;
}

// Raw 8-bit RGBA of a known size (the pygif suite's .rgba files).
inline TestRGBAImage ReadRgba(const std::string& path, int32_t width, int32_t height) {
  std::ifstream file(path, std::ios::binary);
  // The braced initializer follows the member order Width, Height, Pixels.
  TestRGBAImage image{width, height,
                      std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>())};
  // The file must hold exactly width*height*4 bytes, so a missing or short file throws.
  if (image.Pixels.size() != static_cast<size_t>(width) * height * 4)
    throw std::runtime_error("unexpected size of " + path);
  return image;
}
