// The Windows bitmap file as the toolkit reads and writes it: the 14-byte file header, the
// 40-byte info header (BITMAPFILEHEADER, BITMAPINFOHEADER; numbers little-endian), and the row
// stride of device-independent bitmaps. Clipboard bitmaps (CF_DIB) and the images in icon files
// are the same without the file header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/core/stream.h"

inline constexpr size_t kBitmapFileHeaderBytes = 14;
inline constexpr size_t kBitmapInfoHeaderBytes = 40;
// Where the palette starts in a file with a 40-byte info header.
inline constexpr size_t kBitmapPaletteOffset = kBitmapFileHeaderBytes + kBitmapInfoHeaderBytes;
inline constexpr size_t kBitmapPaletteEntryBytes = 4;  // blue, green, red, reserved

// Bytes per row of a device-independent bitmap: rows are padded to a multiple of 4 bytes.
constexpr size_t DibStride(int32_t width, int bitsPerPixel) {
  return ((static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 31) / 32) * 4;
}

struct TBitmapFileHeader {
  static constexpr uint8_t kType[2] = {'B', 'M'};

  bool TypeIsBitmap = true;  // the first two bytes are "BM"
  uint32_t FileSize = 0;
  uint32_t PixelOffset = 0;  // where the pixel rows start, from the start of the file

  // The header at the start of `bytes`; none when they are fewer than 14.
  static std::optional<TBitmapFileHeader> Read(std::span<const uint8_t> bytes);
  void Write(TStream& out) const;
};

struct TBitmapInfoHeader {
  uint32_t HeaderSize = kBitmapInfoHeaderBytes;
  int32_t Width = 0;
  int32_t Height = 0;  // positive: rows bottom-up; negative: top-down
  uint16_t Planes = 1;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;  // 0: uncompressed RGB
  uint32_t ImageSize = 0;
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
  uint32_t ColorsUsed = 0;
  uint32_t ColorsImportant = 0;

  // The header at the start of `bytes`; none when they are fewer than 40.
  static std::optional<TBitmapInfoHeader> Read(std::span<const uint8_t> bytes);
  void Write(TStream& out) const;
  // The palette entries that follow the header as the file stores them: ColorsUsed, or 2^BitCount
  // when that is 0, for 8 bits per pixel or fewer; none for deeper bitmaps.
  uint64_t StoredPaletteEntries() const;
};
