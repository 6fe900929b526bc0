#include "gif/palette_quantizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "platform/gfx/color_reduction.h"

namespace {

constexpr uint32_t kRgbMask = 0x00FFFFFFu;
constexpr size_t kMaxColors = 256;
constexpr size_t kCellBits = 6;
constexpr size_t kCells = size_t{1} << (3 * kCellBits);
// The nearest-entry cache: 2^16 slots of 8 bytes.
constexpr int kCacheBits = 16;
constexpr size_t kCacheSlots = size_t{1} << kCacheBits;
constexpr size_t kSearchCells = 32 * 32 * 32;
// Every so many pixels go into the sample the initial cuts are made from.
constexpr size_t kSampleStep = 7;
constexpr int kRefinements = 6;
// Up to this many distinct colours are refined one by one; more are refined by their cells.
constexpr size_t kMaxExactColors = size_t{1} << 15;

struct TRgb {
  int r, g, b;
};

TRgb Split(uint32_t c) {
  return {static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
          static_cast<int>(c & 0xFF)};
}

uint32_t Join(int r, int g, int b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

int Distance(const TRgb& a, const TRgb& b) {
  return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// The nearest of a set of centres (the first of those equally near), found among the centres
// sorted by red: outward from the colour's red level, up to where the red difference alone is
// farther than the nearest found.
class TCentresByRed {
 public:
  explicit TCentresByRed(const std::vector<TRgb>& centres) : centres_(centres) {
    for (size_t i = 0; i < centres.size(); ++i) order_.push_back({centres[i].r, i});
    std::sort(order_.begin(), order_.end());
  }

  size_t Nearest(const TRgb& c) const {
    size_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    const auto consider = [&](const TEntry& entry) {
      const int red = entry.Red - c.r;
      if (red * red > bestDistance) return false;
      const int d = Distance(centres_[entry.Index], c);
      if (d < bestDistance || (d == bestDistance && entry.Index < best)) {
        bestDistance = d;
        best = entry.Index;
      }
      return true;
    };
    const auto from = std::lower_bound(order_.begin(), order_.end(), TEntry{c.r, 0});
    for (auto it = from; it != order_.end() && consider(*it); ++it) {
    }
    for (auto it = from; it != order_.begin() && consider(*(it - 1)); --it) {
    }
    return best;
  }

 private:
  struct TEntry {
    int Red;
    size_t Index;
    bool operator<(const TEntry& other) const {
      return Red < other.Red || (Red == other.Red && Index < other.Index);
    }
  };
  const std::vector<TRgb>& centres_;
  std::vector<TEntry> order_;
};

struct TPoint {
  TRgb Color;
  uint64_t Count;
};

// Weighted k-means: each point to its nearest centre, each centre to the mean of its points.
std::vector<TRgb> Refine(std::vector<TRgb> centres, const std::vector<TPoint>& points) {
  for (int round = 0; round < kRefinements; ++round) {
    struct TSum {
      uint64_t Count = 0, R = 0, G = 0, B = 0;
    };
    std::vector<TSum> sums(centres.size());
    const TCentresByRed search(centres);
    for (const TPoint& p : points) {
      TSum& s = sums[search.Nearest(p.Color)];
      s.Count += p.Count;
      s.R += p.Count * static_cast<uint64_t>(p.Color.r);
      s.G += p.Count * static_cast<uint64_t>(p.Color.g);
      s.B += p.Count * static_cast<uint64_t>(p.Color.b);
    }
    for (size_t i = 0; i < centres.size(); ++i)
      if (sums[i].Count > 0) {
        const auto mean = [&](uint64_t sum) {
          return static_cast<int>((sum + sums[i].Count / 2) / sums[i].Count);
        };
        centres[i] = {mean(sums[i].R), mean(sums[i].G), mean(sums[i].B)};
      }
  }
  return centres;
}

// The pixels' total squared distance to their nearest centre.
double Error(const std::vector<TRgb>& centres, const std::vector<TPoint>& points) {
  double total = 0;
  const TCentresByRed search(centres);
  for (const TPoint& p : points)
    total += static_cast<double>(p.Count) * Distance(centres[search.Nearest(p.Color)], p.Color);
  return total;
}

// Wu's cuts of the sample (up to 256), the least used dropped to leave maxColors.
std::vector<TRgb> WuCentres(const std::vector<uint32_t>& sample, size_t maxColors) {
  const TReducedImage cuts = ReduceColors(sample, static_cast<int32_t>(sample.size()), 1, false);
  std::vector<uint64_t> uses(cuts.Palette.size());
  for (const uint8_t index : cuts.Indices) ++uses[index];
  std::vector<size_t> order(cuts.Palette.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return uses[a] > uses[b]; });
  std::vector<TRgb> centres;
  for (size_t i = 0; i < std::min(maxColors, order.size()); ++i)
    centres.push_back(Split(cuts.Palette[order[i]]));
  return centres;
}

}  // namespace

void TColorCensus::CountInCell(uint32_t color, uint64_t count) {
  const TRgb c = Split(color);
  TCell& cell = cells_[static_cast<size_t>(c.r >> 2) << 12 | static_cast<size_t>(c.g >> 2) << 6 |
                       static_cast<size_t>(c.b >> 2)];
  cell.Count += count;
  cell.R += count * static_cast<uint64_t>(c.r);
  cell.G += count * static_cast<uint64_t>(c.g);
  cell.B += count * static_cast<uint64_t>(c.b);
}

void TColorCensus::Add(std::span<const uint32_t> pixels) {
  uint32_t runColor = 0;
  uint64_t run = 0;
  const auto countRun = [&] {
    if (run == 0) return;
    if (!exactKept_) {
      CountInCell(runColor, run);
      return;
    }
    exact_[runColor] += run;
    if (exact_.size() > kMaxExactColors) {
      exactKept_ = false;
      cells_.resize(kCells);
      for (const auto& [color, count] : exact_) CountInCell(color, count);
      exact_.clear();
    }
  };
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t color = pixels[i] & kRgbMask;
    if (color != runColor || run == 0) {
      countRun();
      runColor = color;
      run = 0;
    }
    ++run;
    if ((added_ + i) % kSampleStep == 0) sample_.push_back(color);
  }
  countRun();
  added_ += pixels.size();
}

std::vector<uint32_t> TColorCensus::Palette(size_t maxColors) const {
  maxColors = std::clamp<size_t>(maxColors, 1, kMaxColors);
  if (exactKept_ && exact_.size() <= maxColors) {
    // Every colour, the most used first (ties by colour, so the order is the same everywhere).
    std::vector<std::pair<uint64_t, uint32_t>> byUse;
    for (const auto& [color, count] : exact_) byUse.emplace_back(count, color);
    std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) {
      return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    std::vector<uint32_t> palette;
    for (const auto& entry : byUse) palette.push_back(entry.second);
    return palette;
  }

  // The colours with their pixel counts, or, when there are many, the occupied cells, each at
  // the mean of its pixels.
  std::vector<TPoint> points;
  if (exactKept_) {
    for (const auto& [color, count] : exact_) points.push_back({Split(color), count});
    // The map's order depends on the library: sorted, the result does not.
    std::sort(points.begin(), points.end(), [](const TPoint& a, const TPoint& b) {
      return Join(a.Color.r, a.Color.g, a.Color.b) < Join(b.Color.r, b.Color.g, b.Color.b);
    });
  } else {
    for (const TCell& cell : cells_)
      if (cell.Count > 0) {
        const auto mean = [&](uint64_t sum) {
          return static_cast<int>((sum + cell.Count / 2) / cell.Count);
        };
        points.push_back({{mean(cell.R), mean(cell.G), mean(cell.B)}, cell.Count});
      }
  }

  // Two starts, each refined by weighted k-means; the one that leaves the smaller error wins.
  // Wu's cuts of the sample (the least used dropped) suit pictures of many colours; the most
  // used colours suit pictures of few, where Wu's cells of 8 levels a channel would join
  // colours a step apart that many pixels show.
  std::vector<TRgb> best = Refine(WuCentres(sample_, maxColors), points);
  if (exactKept_) {
    std::vector<TPoint> byUse = points;
    std::stable_sort(byUse.begin(), byUse.end(),
                     [](const TPoint& a, const TPoint& b) { return a.Count > b.Count; });
    std::vector<TRgb> frequent;
    for (size_t i = 0; i < std::min(maxColors, byUse.size()); ++i)
      frequent.push_back(byUse[i].Color);
    std::vector<TRgb> refined = Refine(std::move(frequent), points);
    if (Error(refined, points) < Error(best, points)) best = std::move(refined);
  }
  std::vector<uint32_t> palette;
  for (const TRgb& c : best) {
    const uint32_t color = Join(c.r, c.g, c.b);
    if (std::find(palette.begin(), palette.end(), color) == palette.end()) palette.push_back(color);
  }
  return palette;
}

TPaletteMapper::TPaletteMapper(std::vector<uint32_t> palette)
    : palette_(std::move(palette)),
      cache_(kCacheSlots),
      cellFirst_(kSearchCells, -1),
      cellCount_(kSearchCells) {}

// An entry is a candidate for a cell when its least distance to the cell is within the smallest
// largest distance of any entry: the search over candidates stays exact.
void TPaletteMapper::BuildCell(size_t cell) {
  const int low[3] = {static_cast<int>(cell >> 10) * 8, static_cast<int>(cell >> 5 & 31) * 8,
                      static_cast<int>(cell & 31) * 8};
  std::vector<int> least(palette_.size());
  int threshold = std::numeric_limits<int>::max();
  for (size_t i = 0; i < palette_.size(); ++i) {
    const TRgb c = Split(palette_[i]);
    const int value[3] = {c.r, c.g, c.b};
    int near = 0, far = 0;
    for (int k = 0; k < 3; ++k) {
      const int lo = low[k], hi = low[k] + 7, v = value[k];
      const int outside = v < lo ? lo - v : v > hi ? v - hi : 0;
      const int farthest = std::max(v - lo, hi - v);
      near += outside * outside;
      far += farthest * farthest;
    }
    least[i] = near;
    threshold = std::min(threshold, far);
  }
  cellFirst_[cell] = static_cast<int32_t>(candidates_.size());
  for (size_t i = 0; i < palette_.size(); ++i)
    if (least[i] <= threshold) candidates_.push_back(static_cast<uint8_t>(i));
  cellCount_[cell] =
      static_cast<uint16_t>(candidates_.size() - static_cast<size_t>(cellFirst_[cell]));
}

uint8_t TPaletteMapper::Search(uint32_t rgb) {
  const TRgb c = Split(rgb);
  const size_t cell = static_cast<size_t>(c.r >> 3) << 10 | static_cast<size_t>(c.g >> 3) << 5 |
                      static_cast<size_t>(c.b >> 3);
  if (cellFirst_[cell] < 0) BuildCell(cell);
  const uint8_t* candidate = candidates_.data() + cellFirst_[cell];
  const uint8_t* const end = candidate + cellCount_[cell];
  uint8_t best = *candidate;
  int bestDistance = std::numeric_limits<int>::max();
  for (; candidate != end; ++candidate) {
    const int d = Distance(Split(palette_[*candidate]), c);
    if (d < bestDistance) {
      bestDistance = d;
      best = *candidate;
    }
  }
  return best;
}

uint8_t TPaletteMapper::Nearest(uint32_t rgb) {
  rgb &= kRgbMask;
  TCached& cached = cache_[(rgb * 2654435761u) >> (32 - kCacheBits)];
  if (cached.Key != rgb + 1) cached = {rgb + 1, Search(rgb)};
  return cached.Index;
}

void TPaletteMapper::Map(std::span<const uint32_t> pixels, std::span<uint8_t> indices) {
  uint32_t last = 0xFFFFFFFFu;
  uint8_t lastIndex = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t color = pixels[i] & kRgbMask;
    if (color != last) {
      last = color;
      lastIndex = Nearest(color);
    }
    indices[i] = lastIndex;
  }
}

// Each pixel's error (in sixteenths) goes 7 to the right, 3 to the lower left, 5 below and 1 to
// the lower right. A pixel the picture before showed alike keeps its index and passes on no
// error: it was dithered with that picture, and its index staying costs nothing in an animation.
void TPaletteMapper::MapDithered(std::span<const uint32_t> pixels, int32_t width,
                                 std::span<uint8_t> indices, int32_t left, int32_t top,
                                 int32_t right, int32_t bottom, std::span<const uint32_t> before) {
  const size_t span = static_cast<size_t>(std::max(0, right - left));
  std::vector<TRgb> current(span + 2, TRgb{0, 0, 0}), below(span + 2, TRgb{0, 0, 0});
  const auto take = [](int value, int error16) {
    return std::clamp(value + ((error16 + 8) >> 4), 0, 255);
  };
  for (int32_t y = top; y < bottom; ++y) {
    std::fill(below.begin(), below.end(), TRgb{0, 0, 0});
    for (size_t x = 0; x < span; ++x) {
      const size_t i =
          static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(left) + x;
      if (!before.empty() && before[i] == pixels[i]) continue;
      const TRgb source = Split(pixels[i]);
      const TRgb& error = current[x + 1];
      const TRgb wanted = {take(source.r, error.r), take(source.g, error.g),
                           take(source.b, error.b)};
      const uint8_t index = Nearest(Join(wanted.r, wanted.g, wanted.b));
      indices[i] = index;
      const TRgb got = Split(palette_[index]);
      const TRgb e = {wanted.r - got.r, wanted.g - got.g, wanted.b - got.b};
      const auto spread = [&e](TRgb& into, int weight) {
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
