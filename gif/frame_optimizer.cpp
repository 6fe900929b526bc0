#include "gif/frame_optimizer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "gif/dib_rows.h"
#include "gif/gif_format.h"
#include "gif/gif_messages.h"
#include "gif/lzw_choices.h"
#include "gif/lzw_decoder.h"
#include "gif/lzw_encoder.h"
#include "gif/thread_scratch.h"
#include "platform/core/error.h"

namespace {

constexpr size_t kMaxColors = 256;
constexpr uint32_t kRgbMask = 0x00FFFFFFu;

bool IsClear(uint32_t pixel) {
  return (pixel & ~kRgbMask) != 0;
}

// A colour table under construction: colours in order of first addition, found again through
// a small open-addressing hash (the table never holds more than 256 colours).
class TColorIndex {
 public:
  // The colour's index, adding it when new; -1 when the table is full.
  int Add(uint32_t color) {
    size_t slot = Slot(color);
    if (slots_[slot] != 0) return index_[slot];
    if (colors_.size() == kMaxColors) return -1;
    slots_[slot] = color + 1;
    index_[slot] = static_cast<int16_t>(colors_.size());
    colors_.push_back(color);
    return index_[slot];
  }
  int Find(uint32_t color) const {
    const size_t slot = Slot(color);
    return slots_[slot] != 0 ? index_[slot] : -1;
  }
  size_t Size() const { return colors_.size(); }
  const std::vector<uint32_t>& Colors() const { return colors_; }

 private:
  static constexpr size_t kSlots = 1024;  // a power of two, four times the most colours
  size_t Slot(uint32_t color) const {
    size_t slot = (color * 2654435761u) >> 22 & (kSlots - 1);
    while (slots_[slot] != 0 && slots_[slot] != color + 1) slot = (slot + 1) & (kSlots - 1);
    return slot;
  }
  std::array<uint32_t, kSlots> slots_{};  // colour + 1; 0 is an empty slot
  std::array<int16_t, kSlots> index_{};
  std::vector<uint32_t> colors_;
};

// Every 24-bit colour as one bit: which colours the screens show. The 2 MiB are the thread's
// scratch, zero between uses: the words an animation sets are cleared again when it is done, so
// that a small animation costs a few words, not the clearing of all 2 MiB (nor, in a program
// that optimizes many files, the C library's clearing of a fresh 2 MiB block for each).
class TColorBits {
 public:
  TColorBits() = default;
  TColorBits(const TColorBits&) = delete;
  TColorBits& operator=(const TColorBits&) = delete;
  ~TColorBits() {
    for (const uint32_t word : touched_) bits_->words[word] = 0;
    bits_.Keep();
  }

  void Add(uint32_t color) {
    uint64_t& word = bits_->words[color >> 6];
    if (word == 0) touched_.push_back(color >> 6);
    word |= uint64_t{1} << (color & 63);
  }
  // A colour no screen shows: there is always one, since a screen of 2^24 pixels or more is
  // over any pixel budget.
  uint32_t Unused() const {
    const uint64_t* words = bits_->words.get();
    for (size_t w = 0; w < kWords; ++w)
      if (words[w] != ~uint64_t{0})
        for (uint32_t bit = 0; bit < 64; ++bit)
          if ((words[w] >> bit & 1) == 0) return static_cast<uint32_t>(w * 64 + bit);
    return 0;
  }

 private:
  static constexpr size_t kWords = size_t{1} << 18;  // 2^24 colours, 64 to a word
  struct TWords {
    struct TFree {
      void operator()(uint64_t* words) const { std::free(words); }
    };
    // calloc: a thread's first fresh pages stay untouched until a colour on them is shown.
    TWords() : words(static_cast<uint64_t*>(std::calloc(kWords, sizeof(uint64_t)))) {
      if (!words) throw std::bad_alloc();
    }
    std::unique_ptr<uint64_t[], TFree> words;
  };
  TThreadScratch<TWords> bits_;
  std::vector<uint32_t> touched_;  // the words set, to be cleared again
};

// What the first run over the screens learns.
struct TScreenSurvey {
  TColorIndex AllColors;  // meaningful only when !TooManyColors
  bool TooManyColors = false;
  TColorIndex FirstScreenColors;
  bool FirstScreenTooMany = false;
  bool AnyClear = false;
  TColorBits Shown;
};

// The smallest rectangle holding every pixel where `test` holds; empty when none does.
template <class Test>
TRect BoundingBox(int32_t width, int32_t height, Test test) {
  int32_t left = width, top = height, right = 0, bottom = 0;
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x)
      if (test(row + static_cast<size_t>(x))) {
        left = std::min(left, x);
        right = std::max(right, x + 1);
        top = std::min(top, y);
        bottom = y + 1;
      }
  }
  return left < right ? TRect{left, top, right, bottom} : TRect{};
}

// The smallest rectangle holding every pixel where two screens differ; empty when none does.
TRect DifferenceBox(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int32_t width,
                    int32_t height) {
  int32_t left = width, top = height, right = 0, bottom = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* rowA = a.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    const uint32_t* rowB = b.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    if (std::equal(rowA, rowA + width, rowB)) continue;
    int32_t from = 0, to = width;
    while (rowA[from] == rowB[from]) ++from;
    while (rowA[to - 1] == rowB[to - 1]) --to;
    left = std::min(left, from);
    right = std::max(right, to);
    top = std::min(top, y);
    bottom = y + 1;
  }
  return left < right ? TRect{left, top, right, bottom} : TRect{};
}

// The cost of a frame's data and table after each row, and what another encoding of the frame
// may exceed it by before it is given up: LZW output grows evenly enough that an encoding so far
// behind at some row seldom ends ahead. The plain encoder writes its data when the code size
// changes, so its costs lag behind the codes it has found; the choosing encoder's are exact. An
// exact cost is only compared with exact ones.
struct TPace {
  std::vector<size_t> Costs;
  bool Exact = false;
};
constexpr size_t PaceSlack(size_t cost) {
  return cost / 8 + 64;
}

// The rows of a frame's indices for the LZW encoder, given up once the data written is over a
// limit or well behind the pace of the best encoding so far.
class TIndexRows : public TRowSource, public TLzwRowWatch {
 public:
  TIndexRows(const std::vector<uint8_t>& indices, int32_t width, int32_t height,
             TMemoryStream& data, size_t tableBytes, size_t limit, const TPace* best, bool exact)
      : indices_(indices),
        width_(width),
        height_(height),
        data_(data),
        tableBytes_(tableBytes),
        limit_(limit),
        best_(best && (best->Exact || !exact) ? best : nullptr),
        pace_{std::vector<size_t>(static_cast<size_t>(height)), exact} {}
  int32_t RowCount() const override { return height_; }
  std::span<const uint8_t> Row(int32_t y) override {
    return std::span(indices_).subspan(static_cast<size_t>(y) * static_cast<size_t>(width_),
                                       static_cast<size_t>(width_));
  }
  void RowEncoded(int32_t y) override {
    row_ = static_cast<size_t>(y);
    pace_.Costs[row_] = static_cast<size_t>(data_.Size()) + tableBytes_;
  }
  bool Abandoned() const override {
    const size_t cost = pace_.Costs[row_];
    if (cost > limit_) return true;
    if (!best_) return false;
    const size_t bestCost = best_->Costs[row_];
    return cost > bestCost + PaceSlack(bestCost);
  }
  bool RowDone(int32_t y, size_t bytes) override {
    row_ = static_cast<size_t>(y);
    pace_.Costs[row_] = bytes + tableBytes_;
    return Abandoned();
  }
  TPace TakePace() { return std::move(pace_); }

 private:
  const std::vector<uint8_t>& indices_;
  int32_t width_, height_;
  TMemoryStream& data_;  // where the encoder writes
  size_t tableBytes_, limit_;
  const TPace* best_;
  TPace pace_;
  size_t row_ = 0;
};

// What a pixel of the frame's rectangle must show.
enum class TPixelNeed : uint8_t {
  Clear,    // the screen shows nothing here: the transparent index
  Free,     // the screen already shows this colour: the colour or the transparent index
  Changed,  // the colour must be drawn
};

// How unchanged pixels are written.
enum class TFreeMode {
  Drawn,  // in their colour
  // Either, as the LZW encoder finds it continues its strings (gif/lzw_choices.h). Their colour
  // is tried first in runs of up to kShortRun unchanged pixels, and longer runs are transparent:
  // inside a changed area the picture's own strings tend to go on, while the strings of the
  // transparent index grow long over the long runs only where nothing breaks them.
  Chosen,
};
constexpr size_t kShortRun = 12;

// A colour table with the index that stands for "transparent" (none: -1).
struct TCandidateTable {
  const TColorIndex* Colors = nullptr;
  int TransparentIndex = -1;
  bool Local = false;
};

// One way of writing a frame: what goes into the picture's frame.
struct TEncodedFrame {
  std::vector<uint8_t> Data;  // code size byte, sub-blocks, terminator
  TRGBTable Table;
  TRect Rect;
  bool Local = false;
  bool Interlaced = false;
  TColor Key = clNone;  // the key colour; the writer finds its index by colour
  size_t Cost = 0;      // bytes the frame's data and local table take
  TPace Pace;           // the cost after each row, for the encoder's own frames
};

// The bits an index of a table of `entries` colours takes, as TRGBTable::IndexBits counts them,
// and the LZW minimum code size of indices of that many bits.
int IndexBitsFor(size_t entries) {
  int bits = 1;
  while ((size_t{1} << bits) < entries) ++bits;
  return bits;
}
int CodeSizeFor(int indexBits) {
  return std::max(indexBits, gif_format::kMinCodeSize);
}

uint32_t EntryPixel(const TRGBEntry& entry) {
  return uint32_t{entry.Red} << 16 | uint32_t{entry.Green} << 8 | entry.Blue;
}

// Decoded rows of colour indices, placed in sequential or interlaced order.
class TIndexSink : public TRowSink {
 public:
  TIndexSink(int32_t width, int32_t height, bool interlaced)
      : width_(width),
        height_(height),
        interlaced_(interlaced),
        indices_(static_cast<size_t>(width) * static_cast<size_t>(height)) {}
  size_t RowWidth() const override { return static_cast<size_t>(width_); }
  bool Complete() const override { return rows_ == height_; }
  bool TakeRow(std::span<const uint8_t> row) override {
    if (row.size() == RowWidth()) {
      std::copy(row.begin(), row.end(),
                indices_.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y_) * RowWidth()));
      ++rows_;
      y_ = interlaced_ ? NextInterlaceRow(y_, height_, pass_) : y_ + 1;
    }
    return Complete();
  }
  const std::vector<uint8_t>& Indices() const { return indices_; }

 private:
  const int32_t width_, height_;
  const bool interlaced_;
  std::vector<uint8_t> indices_;
  int32_t rows_ = 0, y_ = 0;
  int pass_ = 0;
};

// What an index of a frame's table shows: its colour, the screen below, or kDisagree where
// index-based readers and readers that key by colour would differ.
constexpr uint32_t kShowsBelow = 0xFE000000u;
constexpr uint32_t kDisagree = 0xFD000000u;

// Whether the frame, decoded from its data and drawn over `base` (the screen as the previous
// frame's disposal left it), shows `screen`: by the GIF89a rules (the transparent index is the
// first one of the key colour, as the writer finds it) and by key colour alike.
bool ShowsScreen(const TEncodedFrame& frame, const std::vector<uint32_t>& base,
                 const std::vector<uint32_t>& screen, int32_t width) {
  const TRect& rect = frame.Rect;
  const auto at = [width](int32_t x, int32_t y) {
    return static_cast<ptrdiff_t>(static_cast<size_t>(y) * static_cast<size_t>(width) +
                                  static_cast<size_t>(x));
  };
  // Outside the rectangle the screen must already be what the base shows.
  const int32_t height = static_cast<int32_t>(screen.size() / static_cast<size_t>(width));
  for (int32_t y = 0; y < height; ++y) {
    const bool inside = y >= rect.Top && y < rect.Bottom;
    const auto same = [&](int32_t from, int32_t to) {
      return std::equal(base.begin() + at(from, y), base.begin() + at(to, y),
                        screen.begin() + at(from, y));
    };
    if (inside ? !same(0, rect.Left) || !same(rect.Right, width) : !same(0, width)) return false;
  }
  const int32_t entries = std::clamp<int32_t>(frame.Table.EntryCount, 0, 256);
  TIndexSink sink(rect.Width(), rect.Height(), frame.Interlaced);
  const TLzwDecodeResult decoded = DecodeLzw(
      frame.Data, {.TableSize = static_cast<unsigned>(entries), .AcceptDamaged = true}, sink);
  if (decoded.Damaged || decoded.StoppedBeyondTable || !sink.Complete()) return false;

  std::array<uint32_t, 256> shows;
  const int transparent = IndexOfColor(frame.Table, frame.Key);
  const TColor key = frame.Key == clNone ? clNone : ColorToRGB(frame.Key);
  for (int32_t i = 0; i < entries; ++i) {
    const TRGBEntry& entry = frame.Table.Entries[static_cast<size_t>(i)];
    const bool keyed = key != clNone && TripleToColor(entry) == key;
    shows[static_cast<size_t>(i)] = keyed != (i == transparent) ? kDisagree
                                    : keyed                     ? kShowsBelow
                                                                : EntryPixel(entry);
  }
  const std::vector<uint8_t>& indices = sink.Indices();
  size_t i = 0;
  for (int32_t y = rect.Top; y < rect.Bottom; ++y)
    for (int32_t x = rect.Left; x < rect.Right; ++x) {
      const uint32_t drawn = shows[indices[i++]];
      if (drawn == kDisagree) return false;
      const size_t p = static_cast<size_t>(at(x, y));
      if ((drawn == kShowsBelow ? base[p] : drawn) != screen[p]) return false;
    }
  return true;
}

// The source's own frame as it stands, when the new file can hold it unchanged: whole data,
// inside the screen (frame 0 covering it), a table of its own or the same as the new global one.
std::optional<TEncodedFrame> SourceCandidate(const TGIFFrame& frame, const TRGBTable& global,
                                             int32_t width, int32_t height, bool first) {
  const TGIFItem& item = frame.SharedItem();
  if (!item.CompressedData || item.CompressedData->Size() == 0 || frame.DataDamaged ||
      item.ColorTable.EntryCount <= 0)
    return std::nullopt;
  const TRect rect =
      TRect::FromSize(frame.FrameOrigin.X, frame.FrameOrigin.Y, item.PixelSize.X, item.PixelSize.Y);
  if (rect.IsEmpty() || rect.Left < 0 || rect.Top < 0 || rect.Right > width || rect.Bottom > height)
    return std::nullopt;
  if (first && (rect.Left != 0 || rect.Top != 0 || rect.Right != width || rect.Bottom != height))
    return std::nullopt;
  TEncodedFrame kept;
  const std::span<const uint8_t> data = item.CompressedData->Bytes();
  kept.Data.assign(data.begin(), data.end());
  kept.Table = item.ColorTable;
  kept.Rect = rect;
  kept.Local = frame.OwnColorTable || global.EntryCount == 0 || !(global == item.ColorTable);
  kept.Interlaced = frame.IsInterlaced;
  kept.Key = frame.KeyColor;
  kept.Cost = kept.Data.size() + (kept.Local ? 3 * static_cast<size_t>(kept.Table.EntryCount) : 0);
  return kept;
}

// The colours as a table, then the key colour (the transparent index) when `keyed`.
TRGBTable ToTable(const TColorIndex& colors, bool keyed, uint32_t key) {
  TRGBTable table;
  const size_t count = colors.Size() + (keyed ? 1 : 0);
  int32_t entries = 2;
  while (static_cast<size_t>(entries) < count) entries *= 2;
  table.EntryCount = entries;
  size_t i = 0;
  for (const uint32_t color : colors.Colors())
    table.Entries[i++] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                          static_cast<uint8_t>(color)};
  if (keyed)
    table.Entries[i] = {static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8),
                        static_cast<uint8_t>(key)};
  return table;
}

// The pixels of one frame's rectangle and what each must show.
struct TFramePixels {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Colors;  // the screen's colour of each pixel (kClearPixel: none)
  std::vector<TPixelNeed> Needs;
  TColorIndex ChangedColors, AllColors;
  bool ChangedTooMany = false, AllTooMany = false, AnyClear = false;
};

TFramePixels CollectPixels(const std::vector<uint32_t>& base, const std::vector<uint32_t>& screen,
                           int32_t screenWidth, const TRect& rect) {
  TFramePixels pixels;
  pixels.Width = rect.Width();
  pixels.Height = rect.Height();
  const size_t count = static_cast<size_t>(pixels.Width) * static_cast<size_t>(pixels.Height);
  pixels.Colors.resize(count);
  pixels.Needs.resize(count);
  // The colour tables learn nothing from a colour just added.
  uint32_t lastAdded = kClearPixel, lastChanged = kClearPixel;
  size_t i = 0;
  for (int32_t y = rect.Top; y < rect.Bottom; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(screenWidth);
    for (int32_t x = rect.Left; x < rect.Right; ++x, ++i) {
      const uint32_t want = screen[row + static_cast<size_t>(x)];
      const uint32_t was = base[row + static_cast<size_t>(x)];
      pixels.Colors[i] = want;
      if (IsClear(want)) {
        // The base is clear here too: the disposal before this frame made sure of it.
        pixels.Needs[i] = TPixelNeed::Clear;
        pixels.AnyClear = true;
        continue;
      }
      if (want != lastAdded) {
        lastAdded = want;
        if (!pixels.AllTooMany && pixels.AllColors.Add(want) < 0) pixels.AllTooMany = true;
      }
      if (want == was) {
        pixels.Needs[i] = TPixelNeed::Free;
      } else {
        pixels.Needs[i] = TPixelNeed::Changed;
        if (want == lastChanged) continue;
        lastChanged = want;
        if (!pixels.ChangedTooMany && pixels.ChangedColors.Add(want) < 0)
          pixels.ChangedTooMany = true;
      }
    }
  }
  return pixels;
}

// Each pixel's index in the table (clear pixels: 0); nothing when the table lacks a colour that
// must be drawn. Unchanged pixels whose colour the table lacks get -1.
std::optional<std::vector<int16_t>> TableIndices(const TFramePixels& pixels,
                                                 const TColorIndex& colors) {
  std::vector<int16_t> drawn(pixels.Colors.size());
  uint32_t last = kClearPixel;
  int16_t lastIndex = 0;
  for (size_t i = 0; i < drawn.size(); ++i) {
    if (pixels.Needs[i] == TPixelNeed::Clear) continue;
    if (pixels.Colors[i] != last) {
      last = pixels.Colors[i];
      lastIndex = static_cast<int16_t>(colors.Find(last));
    }
    drawn[i] = lastIndex;
    if (lastIndex < 0 && pixels.Needs[i] == TPixelNeed::Changed) return std::nullopt;
  }
  return drawn;
}

// A frame's indices for the LZW encoder: the index each pixel is written with and, where the
// encoder may choose, the other index each may take (empty when it has no choices).
struct TFrameIndices {
  std::vector<uint8_t> First, Other;
};

// The frame's indices with one table (`drawn`: each pixel's index in it) and one way of writing
// unchanged pixels; nothing when the table lacks a colour or a transparent index the frame needs.
std::optional<TFrameIndices> AssignIndices(const TFramePixels& pixels,
                                           const std::vector<int16_t>& drawn, int transparent,
                                           TFreeMode mode) {
  const size_t count = pixels.Colors.size();
  TFrameIndices indices;
  indices.First.resize(count);
  const bool choosing = mode == TFreeMode::Chosen && transparent >= 0;
  if (choosing) indices.Other.resize(count);
  const auto choosable = [&](size_t i) {
    return pixels.Needs[i] == TPixelNeed::Free && drawn[i] >= 0;
  };
  for (size_t i = 0; i < count;) {
    if (choosing && choosable(i)) {
      size_t end = i + 1;
      while (end < count && choosable(end)) ++end;
      const bool shortRun = end - i <= kShortRun;
      for (; i < end; ++i) {
        const auto own = static_cast<uint8_t>(drawn[i]);
        indices.First[i] = shortRun ? own : static_cast<uint8_t>(transparent);
        indices.Other[i] = shortRun ? static_cast<uint8_t>(transparent) : indices.First[i];
      }
      continue;
    }
    int index = drawn[i];
    if (pixels.Needs[i] == TPixelNeed::Clear || (pixels.Needs[i] == TPixelNeed::Free && choosing))
      index = transparent;
    if (index < 0) return std::nullopt;
    indices.First[i] = static_cast<uint8_t>(index);
    if (choosing) indices.Other[i] = indices.First[i];
    ++i;
  }
  return indices;
}

// The indices as GIF image data and its pace; nothing when the data and table would cost more
// than `limit` bytes or fall well behind the pace of `best`.
std::optional<std::pair<std::vector<uint8_t>, TPace>> Compress(const TFrameIndices& indices,
                                                               const TFramePixels& pixels,
                                                               int pixelBits, size_t tableBytes,
                                                               size_t limit, const TPace* best) {
  TMemoryStream data;
  data.Reserve(static_cast<int64_t>(indices.First.size() / 2 + 16));
  const bool choosing = !indices.Other.empty();
  TIndexRows rows(indices.First, pixels.Width, pixels.Height, data, tableBytes, limit, best,
                  choosing);
  if (!choosing)
    EncodeLzw(rows, pixelBits, data);
  else
    EncodeLzwChoosing({indices.First, indices.Other, pixels.Width}, pixelBits, data, &rows);
  if (rows.Abandoned() || static_cast<size_t>(data.Size()) + tableBytes > limit)
    return std::nullopt;
  return std::pair(std::move(data.Storage()), rows.TakePace());
}

// A frame's chosen encoding (none when nothing shows its screen) and whether its disposal
// clears it.
struct TFrameChoice {
  std::optional<TEncodedFrame> Frame;
  bool Clears = false;
};

class TScreenEncoder {
 public:
  TScreenEncoder(TScreenSource& screens, TGIFImage& picture)
      : screens_(screens),
        picture_(picture),
        width_(screens.ScreenWidth()),
        height_(screens.ScreenHeight()),
        pixelCount_(static_cast<size_t>(width_) * static_cast<size_t>(height_)) {}

  void Run(TThreadPool& pool) {
    const int32_t count = screens_.ScreenCount();
    if (count != picture_.FrameCount() || width_ <= 0 || height_ <= 0)
      throw EInvalidGraphicOperation(gif_messages::kNoDataToWrite);
    Survey(count);
    ChooseGlobalTable(count);
    std::vector<uint32_t> base(pixelCount_, kClearPixel), screen(pixelCount_), next(pixelCount_);
    screens_.Screen(0, next);
    // Each frame's rectangle and pixels depend on the screen the frame before leaves, so they are
    // taken in order here, with the source's frame; encoding and checking them, the costly part,
    // runs on the pool.
    const auto prepare = [&](size_t index) {
      const auto i = static_cast<int32_t>(index);
      screen.swap(next);
      const bool last = i + 1 == count;
      if (!last) screens_.Screen(i + 1, next);
      // Pixels the next screen clears must be cleared by this frame's disposal.
      const TRect toClear =
          last || !survey_.AnyClear ? TRect{} : BoundingBox(width_, height_, [&](size_t p) {
            return !IsClear(screen[p]) && IsClear(next[p]);
          });
      TRect rect = i == 0 ? TRect{0, 0, width_, height_}
                          : DifferenceBox(base, screen, width_, height_).Union(toClear);
      if (rect.IsEmpty()) rect = {0, 0, 1, 1};
      const bool clears = !toClear.IsEmpty();
      const bool mustKey = clears || (i == 0 && survey_.AnyClear);
      // The source's frame may stand in for the encoder's. A frame whose disposal clears takes
      // the encoder's rectangle, so that what it leaves for the next frame does not depend on
      // which of the two is chosen.
      std::optional<TEncodedFrame> kept;
      if (const TGIFFrame* own = screens_.SourceFrame(i)) {
        kept = SourceCandidate(*own, picture_.HeaderData().ColorTable, width_, height_, i == 0);
        if (kept && ((mustKey && kept->Key == clNone) || kept->Rect.Union(toClear) != kept->Rect ||
                     (clears && kept->Rect != rect)))
          kept.reset();
      }
      TFramePixels pixels = CollectPixels(base, screen, width_, rect);
      std::vector<uint32_t> before = std::move(base);
      base = screen;  // the screen as this frame leaves it
      if (clears)
        for (int32_t y = rect.Top; y < rect.Bottom; ++y)
          std::fill_n(base.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * width_ +
                                                            static_cast<size_t>(rect.Left)),
                      rect.Width(), kClearPixel);
      return [this, pixels = std::move(pixels), kept = std::move(kept), before = std::move(before),
              shown = screen, rect, mustKey, clears]() mutable {
        // The encoder's own frame, checked as the source's is, so that no screen can change.
        TFrameChoice choice{EncodeFrame(pixels, rect, mustKey), clears};
        std::optional<TEncodedFrame>& chosen = choice.Frame;
        if (chosen && !ShowsScreen(*chosen, before, shown, width_)) chosen.reset();
        if (kept && (!chosen || kept->Cost <= chosen->Cost) &&
            ShowsScreen(*kept, before, shown, width_))
          chosen = std::move(kept);
        return choice;
      };
    };
    RunPrepared(pool, static_cast<size_t>(count), prepare, [&](size_t i, TFrameChoice choice) {
      if (!choice.Frame) throw EInvalidGraphicOperation(gif_messages::kEncodingError);
      TGIFFrame& frame = picture_.FrameAt(static_cast<int>(i));
      Commit(std::move(*choice.Frame), frame);
      frame.DisposalMethod =
          choice.Clears ? TDisposalMethod::dmRestoreBackground : TDisposalMethod::dmUnspecified;
    });
  }

 private:
  void Survey(int32_t count) {
    std::vector<uint32_t> screen(pixelCount_);
    for (int32_t i = 0; i < count; ++i) {
      screens_.Screen(i, screen);
      // A pixel like the one before it adds nothing new.
      for (size_t p = 0; p < screen.size(); ++p) {
        const uint32_t pixel = screen[p];
        if (p > 0 && pixel == screen[p - 1]) continue;
        if (IsClear(pixel)) {
          survey_.AnyClear = true;
          continue;
        }
        survey_.Shown.Add(pixel);
        if (!survey_.TooManyColors && survey_.AllColors.Add(pixel) < 0)
          survey_.TooManyColors = true;
        if (i == 0 && !survey_.FirstScreenTooMany && survey_.FirstScreenColors.Add(pixel) < 0)
          survey_.FirstScreenTooMany = true;
      }
    }
    key_ = survey_.Shown.Unused();
  }

  // One table for the whole animation: all its colours when they fit beside the transparent
  // index, else the first screen's.
  void ChooseGlobalTable(int32_t count) {
    const size_t keySlot = count > 1 || survey_.AnyClear ? 1 : 0;
    if (!survey_.TooManyColors && survey_.AllColors.Size() + keySlot <= kMaxColors)
      global_ = &survey_.AllColors;
    else if (!survey_.FirstScreenTooMany &&
             survey_.FirstScreenColors.Size() + keySlot <= kMaxColors)
      global_ = &survey_.FirstScreenColors;
    if (!global_) return;
    globalTable_ = ToTable(*global_, keySlot != 0, key_);
    picture_.HeaderData().ColorTable = globalTable_;
    globalKeyIndex_ = keySlot ? static_cast<int>(global_->Size()) : -1;
  }

  // Runs on the pool's threads, as EncodeFrame does: reads the survey and the global table,
  // changes nothing.
  void Consider(const TFramePixels& pixels, const TCandidateTable& table,
                const std::vector<int16_t>& drawn, TFreeMode mode, const TRect& rect,
                std::optional<TEncodedFrame>& best) const {
    const std::optional<TFrameIndices> indices =
        AssignIndices(pixels, drawn, table.TransparentIndex, mode);
    if (!indices) return;
    const bool keyed = table.TransparentIndex >= 0;
    TRGBTable rgb = table.Local ? ToTable(*table.Colors, keyed, key_) : globalTable_;
    const size_t tableBytes = table.Local ? 3 * static_cast<size_t>(rgb.EntryCount) : 0;
    // Data that would not beat the best is not finished.
    const size_t limit = best ? best->Cost - 1 : std::numeric_limits<size_t>::max();
    auto data = Compress(*indices, pixels, rgb.IndexBits(), tableBytes, limit,
                         best ? &best->Pace : nullptr);
    if (!data) return;
    TEncodedFrame frame{
        .Data = std::move(data->first),
        .Table = std::move(rgb),
        .Rect = rect,
        .Local = table.Local,
        .Key = keyed ? RGBColor(static_cast<uint8_t>(key_ >> 16), static_cast<uint8_t>(key_ >> 8),
                                static_cast<uint8_t>(key_))
                     : clNone,
        .Pace = std::move(data->second)};
    frame.Cost = frame.Data.size() + tableBytes;
    if (!best || frame.Cost < best->Cost) best = std::move(frame);
  }

  // The smallest of the encoder's ways of writing the rectangle; nothing when the changed pixels
  // need more than 256 colours.
  std::optional<TEncodedFrame> EncodeFrame(const TFramePixels& pixels, const TRect& rect,
                                           bool mustKey) const {
    const bool anyFree =
        std::find(pixels.Needs.begin(), pixels.Needs.end(), TPixelNeed::Free) != pixels.Needs.end();
    const bool needsKey = mustKey || pixels.AnyClear;
    std::optional<TEncodedFrame> best;
    const auto tryTable = [&](const TCandidateTable& table) {
      const std::optional<std::vector<int16_t>> drawn = TableIndices(pixels, *table.Colors);
      if (!drawn) return;
      // The choosing encoding first: the smaller as a rule, it sets the pace the other is given
      // up by.
      if (anyFree && table.TransparentIndex >= 0)
        Consider(pixels, table, *drawn, TFreeMode::Chosen, rect, best);
      if (!needsKey)
        Consider(pixels, {table.Colors, -1, table.Local}, *drawn, TFreeMode::Drawn, rect, best);
      else if (table.TransparentIndex >= 0)
        Consider(pixels, table, *drawn, TFreeMode::Drawn, rect, best);
    };
    if (global_) tryTable({global_, globalKeyIndex_, false});
    // Local tables: every colour of the rectangle, or only the changed ones (unchanged pixels
    // then transparent). Where the global table holds every colour of the rectangle, a local
    // table with indices as wide only adds its own bytes: the same pixels, the same choices.
    const bool globalHoldsAll =
        global_ && !pixels.AllTooMany &&
        std::all_of(pixels.AllColors.Colors().begin(), pixels.AllColors.Colors().end(),
                    [&](uint32_t color) { return global_->Find(color) >= 0; });
    const auto narrower = [&](size_t entries) {
      return !globalHoldsAll ||
             CodeSizeFor(IndexBitsFor(entries)) < CodeSizeFor(globalTable_.IndexBits());
    };
    const size_t keySlot = 1;
    if (!pixels.AllTooMany && pixels.AllColors.Size() + (needsKey ? 1 : 0) <= kMaxColors) {
      const bool keyed = pixels.AllColors.Size() + keySlot <= kMaxColors;
      if (narrower(pixels.AllColors.Size() + (keyed ? 1 : 0)))
        tryTable({&pixels.AllColors, keyed ? static_cast<int>(pixels.AllColors.Size()) : -1, true});
    }
    if (anyFree && !pixels.ChangedTooMany && pixels.ChangedColors.Size() + keySlot <= kMaxColors &&
        narrower(pixels.ChangedColors.Size() + keySlot))
      tryTable({&pixels.ChangedColors, static_cast<int>(pixels.ChangedColors.Size()), true});
    return best;
  }

  void Commit(TEncodedFrame encoded, TGIFFrame& frame) {
    TGIFItem& item = frame.SharedItem();
    item.CompressedData = std::make_unique<TMemoryStream>(std::move(encoded.Data));
    item.PixelSize = {encoded.Rect.Width(), encoded.Rect.Height()};
    item.ColorTable = std::move(encoded.Table);
    frame.FrameOrigin = {encoded.Rect.Left, encoded.Rect.Top};
    frame.OwnColorTable = encoded.Local || !global_;
    frame.IsInterlaced = encoded.Interlaced;
    frame.KeyColor = encoded.Key;
  }

  TScreenSource& screens_;
  TGIFImage& picture_;
  const int32_t width_, height_;
  const size_t pixelCount_;
  TScreenSurvey survey_;
  uint32_t key_ = 0;  // the colour of every transparent index: one no screen shows
  const TColorIndex* global_ = nullptr;
  int globalKeyIndex_ = -1;
  TRGBTable globalTable_;  // the picture's global table, as global_ holds it
};

}  // namespace

void EncodeScreens(TScreenSource& screens, TGIFImage& picture, TThreadPool* pool) {
  if (pool != nullptr) {
    TScreenEncoder(screens, picture).Run(*pool);
    return;
  }
  TThreadPool alone(1);
  TScreenEncoder(screens, picture).Run(alone);
}
