#include "platform/gfx/color_reduction.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/core/error.h"

namespace {

constexpr size_t kMaxColors = 256;

struct TRgb {
  int r, g, b;
};

TRgb Split(uint32_t color) {
  return {static_cast<int>(color >> 16 & 0xFF), static_cast<int>(color >> 8 & 0xFF),
          static_cast<int>(color & 0xFF)};
}

uint32_t Join(int r, int g, int b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

void CheckSize(std::span<const uint32_t> pixels, int32_t width, int32_t height) {
  if (width < 0 || height < 0 ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    throw EInvalidGraphic("Pixel count does not match the image size");
}

// The picture's own colours when there are at most 256 of them, else nothing. Gives up at the
// 257th colour, which a photo reaches within its first rows.
std::optional<TReducedImage> ExactColors(std::span<const uint32_t> pixels, int32_t width,
                                         int32_t height) {
  constexpr uint32_t kSlotBits = 10;  // 1024 slots for at most 257 colours
  constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
  std::array<uint32_t, 1u << kSlotBits> colors{};
  std::array<int16_t, 1u << kSlotBits> slotIndex;
  slotIndex.fill(-1);

  TReducedImage image{width, height, std::vector<uint8_t>(pixels.size()), {}};
  uint32_t lastColor = 0xFFFFFFFF;  // never a masked colour
  uint8_t lastIndex = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t color = pixels[i] & 0xFFFFFF;
    if (color != lastColor) {
      uint32_t at = (color * 0x9E3779B1u) >> (32 - kSlotBits);
      while (slotIndex[at] >= 0 && colors[at] != color) at = (at + 1) & kSlotMask;
      if (slotIndex[at] < 0) {
        if (image.Palette.size() == kMaxColors) return std::nullopt;
        slotIndex[at] = static_cast<int16_t>(image.Palette.size());
        colors[at] = color;
        image.Palette.push_back(color);
      }
      lastColor = color;
      lastIndex = static_cast<uint8_t>(slotIndex[at]);
    }
    image.Indices[i] = lastIndex;
  }
  return image;
}

// Xiaolin Wu's colour quantizer (Graphics Gems II, 1991): a 32x32x32 histogram with cumulative
// moments, so that the pixel count, colour sums and squared sums of any box come from 8 table
// reads; the box of largest variance is cut where the two halves lose the most variance.
class TWuQuantizer {
 public:
  explicit TWuQuantizer(std::span<const uint32_t> pixels) : moments_(kSide * kSide * kSide) {
    for (const uint32_t pixel : pixels) {
      const TRgb c = Split(pixel);
      TMoment& m = moments_[At((c.r >> 3) + 1, (c.g >> 3) + 1, (c.b >> 3) + 1)];
      ++m.weight;
      m.r += c.r;
      m.g += c.g;
      m.b += c.b;
      m.squares += c.r * c.r + c.g * c.g + c.b * c.b;
    }
    // Running sums along b, then g (through `area`), then r: moments_ at (r, g, b) becomes the
    // sum over the box from the origin to (r, g, b).
    for (int r = 1; r < kSide; ++r) {
      std::array<TMoment, kSide> area{};
      for (int g = 1; g < kSide; ++g) {
        TMoment line{};
        for (int b = 1; b < kSide; ++b) {
          line += moments_[At(r, g, b)];
          area[b] += line;
          moments_[At(r, g, b)] = moments_[At(r - 1, g, b)] + area[b];
        }
      }
    }
  }

  std::vector<uint32_t> Palette(size_t maxColors) const {
    std::vector<TBox> boxes = {TBox{{0, 0, 0}, {kSide - 1, kSide - 1, kSide - 1}}};
    std::vector<double> variance = {0};
    size_t next = 0;
    while (boxes.size() < maxColors) {
      TBox second;
      if (Cut(boxes[next], second)) {
        variance[next] = Variance(boxes[next]);
        boxes.push_back(second);
        variance.push_back(Variance(second));
      } else {
        variance[next] = 0;  // a single cell, or all its pixels in one cell
      }
      next = static_cast<size_t>(std::max_element(variance.begin(), variance.end()) -
                                 variance.begin());
      if (variance[next] <= 0) break;
    }
    std::vector<uint32_t> palette;
    for (const TBox& box : boxes) {
      const TMoment m = Sum(box);
      if (m.weight == 0) continue;
      auto mean = [&](int64_t total) {
        return static_cast<int>((total + m.weight / 2) / m.weight);
      };
      palette.push_back(Join(mean(m.r), mean(m.g), mean(m.b)));
    }
    return palette;
  }

 private:
  static constexpr int kSide = 33;  // 32 levels per channel plus a zero border

  struct TMoment {
    int64_t weight = 0, r = 0, g = 0, b = 0;
    double squares = 0;
    TMoment& operator+=(const TMoment& o) {
      weight += o.weight;
      r += o.r;
      g += o.g;
      b += o.b;
      squares += o.squares;
      return *this;
    }
    TMoment operator+(const TMoment& o) const { return TMoment(*this) += o; }
    TMoment operator-(const TMoment& o) const {
      return {weight - o.weight, r - o.r, g - o.g, b - o.b, squares - o.squares};
    }
    // Sum of squared colour sums over the weight: the part of the variance a cut can win.
    double Energy() const {
      return (static_cast<double>(r) * r + static_cast<double>(g) * g +
              static_cast<double>(b) * b) /
             static_cast<double>(weight);
    }
  };

  struct TBox {
    std::array<int, 3> low, high;  // per channel r, g, b: low exclusive, high inclusive
    int Cells() const { return (high[0] - low[0]) * (high[1] - low[1]) * (high[2] - low[2]); }
  };

  static size_t At(int r, int g, int b) { return (static_cast<size_t>(r) * kSide + g) * kSide + b; }

  TMoment Sum(const TBox& x) const {
    const auto& [r0, g0, b0] = x.low;
    const auto& [r1, g1, b1] = x.high;
    return moments_[At(r1, g1, b1)] - moments_[At(r1, g1, b0)] - moments_[At(r1, g0, b1)] +
           moments_[At(r1, g0, b0)] - moments_[At(r0, g1, b1)] + moments_[At(r0, g1, b0)] +
           moments_[At(r0, g0, b1)] - moments_[At(r0, g0, b0)];
  }

  double Variance(const TBox& box) const {
    if (box.Cells() <= 1) return 0;
    const TMoment m = Sum(box);
    return m.weight == 0 ? 0 : m.squares - m.Energy();
  }

  // Splits `first` along the channel and plane that leave the least variance; `second` takes
  // the upper part. False when no cut leaves pixels on both sides.
  bool Cut(TBox& first, TBox& second) const {
    const TMoment whole = Sum(first);
    double best = 0;
    int bestChannel = -1, bestPlane = 0;
    for (int channel = 0; channel < 3; ++channel) {
      for (int plane = first.low[channel] + 1; plane < first.high[channel]; ++plane) {
        TBox lower = first;
        lower.high[channel] = plane;
        const TMoment half = Sum(lower);
        const TMoment rest = whole - half;
        if (half.weight == 0 || rest.weight == 0) continue;
        const double score = half.Energy() + rest.Energy();
        if (score > best) {
          best = score;
          bestChannel = channel;
          bestPlane = plane;
        }
      }
    }
    if (bestChannel < 0) return false;
    second = first;
    second.low[bestChannel] = bestPlane;
    first.high[bestChannel] = bestPlane;
    return true;
  }

  std::vector<TMoment> moments_;
};

// Nearest palette colour (least squared RGB distance) through a lazily built table of candidates
// for each 8x8x8 cell of colour space: an entry is a candidate when its least distance to the
// cell is within the smallest largest distance of any entry, so the search stays exact.
class TPaletteSearch {
 public:
  explicit TPaletteSearch(const std::vector<uint32_t>& palette) : cellFirst_(kCells, -1) {
    for (const uint32_t color : palette) colors_.push_back(Split(color));
    cellCount_.resize(kCells);
  }

  uint8_t Nearest(int r, int g, int b) {
    const size_t cell = static_cast<size_t>(r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    if (cellFirst_[cell] < 0) BuildCell(cell);
    const uint8_t* candidate = candidates_.data() + cellFirst_[cell];
    const uint8_t* end = candidate + cellCount_[cell];
    uint8_t best = *candidate;
    int bestDistance = INT32_MAX;
    for (; candidate != end; ++candidate) {
      const TRgb& c = colors_[*candidate];
      const int distance = (c.r - r) * (c.r - r) + (c.g - g) * (c.g - g) + (c.b - b) * (c.b - b);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = *candidate;
      }
    }
    return best;
  }

 private:
  static constexpr size_t kCells = 32 * 32 * 32;

  void BuildCell(size_t cell) {
    const int low[3] = {static_cast<int>(cell >> 10) * 8, static_cast<int>(cell >> 5 & 31) * 8,
                        static_cast<int>(cell & 31) * 8};
    std::vector<int> nearest(colors_.size());
    int threshold = INT32_MAX;
    for (size_t i = 0; i < colors_.size(); ++i) {
      const int value[3] = {colors_[i].r, colors_[i].g, colors_[i].b};
      int least = 0, most = 0;
      for (int k = 0; k < 3; ++k) {
        const int lo = low[k], hi = low[k] + 7, v = value[k];
        const int outside = v < lo ? lo - v : v > hi ? v - hi : 0;
        const int farthest = std::max(v - lo, hi - v);
        least += outside * outside;
        most += farthest * farthest;
      }
      nearest[i] = least;
      threshold = std::min(threshold, most);
    }
    cellFirst_[cell] = static_cast<int32_t>(candidates_.size());
    for (size_t i = 0; i < colors_.size(); ++i)
      if (nearest[i] <= threshold) candidates_.push_back(static_cast<uint8_t>(i));
    cellCount_[cell] = static_cast<uint16_t>(candidates_.size() - cellFirst_[cell]);
  }

  std::vector<TRgb> colors_;
  std::vector<int32_t> cellFirst_;   // offset into candidates_, -1 until the cell is first met
  std::vector<uint16_t> cellCount_;  // 1..256
  std::vector<uint8_t> candidates_;
};

void MapNearest(std::span<const uint32_t> pixels, TPaletteSearch& search, TReducedImage& image) {
  uint32_t lastColor = 0xFFFFFFFF;
  uint8_t lastIndex = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t color = pixels[i] & 0xFFFFFF;
    if (color != lastColor) {
      const TRgb c = Split(color);
      lastIndex = search.Nearest(c.r, c.g, c.b);
      lastColor = color;
    }
    image.Indices[i] = lastIndex;
  }
}

// Floyd-Steinberg error diffusion: each pixel's error (in sixteenths) goes 7 to the right, 3 to
// the lower left, 5 below and 1 to the lower right.
void MapDithered(std::span<const uint32_t> pixels, TPaletteSearch& search,
                 const std::vector<uint32_t>& palette, TReducedImage& image) {
  const size_t width = static_cast<size_t>(image.Width);
  // One error triple per column with a spare column on each side, for this row and the next.
  std::vector<TRgb> current(width + 2, TRgb{0, 0, 0}), below(width + 2, TRgb{0, 0, 0});
  auto take = [](int value, int error16) {
    return std::clamp(value + ((error16 + 8) >> 4), 0, 255);
  };
  for (size_t y = 0; y < static_cast<size_t>(image.Height); ++y) {
    std::fill(below.begin(), below.end(), TRgb{0, 0, 0});
    for (size_t x = 0; x < width; ++x) {
      const size_t i = y * width + x;
      const TRgb source = Split(pixels[i]);
      const TRgb& error = current[x + 1];
      const TRgb wanted = {take(source.r, error.r), take(source.g, error.g),
                           take(source.b, error.b)};
      const uint8_t index = search.Nearest(wanted.r, wanted.g, wanted.b);
      image.Indices[i] = index;
      const TRgb got = Split(palette[index]);
      const TRgb e = {wanted.r - got.r, wanted.g - got.g, wanted.b - got.b};
      auto spread = [&e](TRgb& into, int weight) {
        into.r += e.r * weight;
        into.g += e.g * weight;
        into.b += e.b * weight;
      };
      spread(current[x + 2], 7);
      spread(below[x], 3);
      spread(below[x + 1], 5);
      spread(below[x + 2], 1);
    }
    std::swap(current, below);
  }
}

}  // namespace

TReducedImage ReduceColors(std::span<const uint32_t> pixels, int32_t width, int32_t height,
                           bool dither) {
  CheckSize(pixels, width, height);
  if (std::optional<TReducedImage> exact = ExactColors(pixels, width, height)) return *exact;

  TReducedImage image{width, height, std::vector<uint8_t>(pixels.size()),
                      TWuQuantizer(pixels).Palette(kMaxColors)};
  TPaletteSearch search(image.Palette);
  if (dither)
    MapDithered(pixels, search, image.Palette, image);
  else
    MapNearest(pixels, search, image);
  return image;
}

TReducedImage ReduceToGrayscale(std::span<const uint32_t> pixels, int32_t width, int32_t height) {
  CheckSize(pixels, width, height);
  TReducedImage image{width, height, std::vector<uint8_t>(pixels.size()), {}};
  for (uint32_t level = 0; level < 256; ++level) image.Palette.push_back(level * 0x010101);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const TRgb c = Split(pixels[i]);
    // BT.601 weights in 1/256ths (77 + 150 + 29 = 256), so white stays 255.
    image.Indices[i] = static_cast<uint8_t>((77 * c.r + 150 * c.g + 29 * c.b + 128) >> 8);
  }
  return image;
}
