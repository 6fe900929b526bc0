// One colour table for all the pictures of an animation: the colours of every picture counted
// together, so that a colour weighs as much as the pixels that show it, and each picture's
// pixels mapped to that one table (the same colour always to the same entry, so that pixels that
// do not change between pictures keep their index and cost nothing in an optimized animation).
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

// The colours of many pictures with their pixel counts.
class TColorCensus {
 public:
  // Counts the pixels (0x00RRGGBB; the top byte is ignored).
  void Add(std::span<const uint32_t> pixels);
  // At most maxColors (1..256) colours: every colour exactly when there are no more, else
  // Wu's variance-minimising cuts of the counted colours refined by weighted k-means.
  std::vector<uint32_t> Palette(size_t maxColors) const;

 private:
  // 6 bits a channel: the pixel count and colour sums of each cell.
  struct TCell {
    uint64_t Count = 0, R = 0, G = 0, B = 0;
  };
  void CountInCell(uint32_t color, uint64_t count);
  // Every colour with its pixel count while there are not too many; then the cells take over.
  std::unordered_map<uint32_t, uint64_t> exact_;
  bool exactKept_ = true;
  std::vector<TCell> cells_;      // empty while the colours are kept exactly
  std::vector<uint32_t> sample_;  // every 7th pixel, for the initial cuts
  uint64_t added_ = 0;
};

// Maps colours to the nearest entry of a palette (least squared RGB distance).
class TPaletteMapper {
 public:
  explicit TPaletteMapper(std::vector<uint32_t> palette);
  const std::vector<uint32_t>& Palette() const { return palette_; }
  uint8_t Nearest(uint32_t rgb);
  // Each pixel's nearest entry.
  void Map(std::span<const uint32_t> pixels, std::span<uint8_t> indices);
  // Floyd-Steinberg error diffusion over the pixels of `width` x `height` inside the rectangle
  // [left, right) x [top, bottom); indices outside it are left as they are, and so are those of
  // pixels equal in `before` (the picture before, of the same size, or empty).
  void MapDithered(std::span<const uint32_t> pixels, int32_t width, std::span<uint8_t> indices,
                   int32_t left, int32_t top, int32_t right, int32_t bottom,
                   std::span<const uint32_t> before = {});

 private:
  std::vector<uint32_t> palette_;
  // Colours met lately: a direct-mapped cache of colour + 1 (0: empty) and its entry.
  struct TCached {
    uint32_t Key = 0;
    uint8_t Index = 0;
  };
  std::vector<TCached> cache_;
  // For each cell of 8 x 8 x 8 colours, built when first met: the entries that can be the
  // nearest of some colour in the cell (offset and count into candidates_).
  uint8_t Search(uint32_t rgb);
  void BuildCell(size_t cell);
  std::vector<int32_t> cellFirst_;
  std::vector<uint16_t> cellCount_;
  std::vector<uint8_t> candidates_;
};
