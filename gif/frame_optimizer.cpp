#include "gif/frame_optimizer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "gif/gif_messages.h"
#include "gif/lzw_encoder.h"
#include "platform/core/error.h"
#include "platform/core/thread_pool.h"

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

// Every 24-bit colour as one bit: which colours the screens show.
class TColorBits {
 public:
  TColorBits() : words_(size_t{1} << 18) {}
  void Add(uint32_t color) { words_[color >> 6] |= uint64_t{1} << (color & 63); }
  // A colour no screen shows: there is always one, since a screen of 2^24 pixels or more is
  // over any pixel budget.
  uint32_t Unused() const {
    for (size_t w = 0; w < words_.size(); ++w)
      if (words_[w] != ~uint64_t{0})
        for (uint32_t bit = 0; bit < 64; ++bit)
          if ((words_[w] >> bit & 1) == 0) return static_cast<uint32_t>(w * 64 + bit);
    return 0;
  }

 private:
  std::vector<uint64_t> words_;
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

// The rows of a frame's indices for the LZW encoder.
class TIndexRows : public TRowSource {
 public:
  TIndexRows(const std::vector<uint8_t>& indices, int32_t width, int32_t height)
      : indices_(indices), width_(width), height_(height) {}
  int32_t RowCount() const override { return height_; }
  std::span<const uint8_t> Row(int32_t y) override {
    return std::span(indices_).subspan(static_cast<size_t>(y) * static_cast<size_t>(width_),
                                       static_cast<size_t>(width_));
  }

 private:
  const std::vector<uint8_t>& indices_;
  int32_t width_, height_;
};

// What a pixel of the frame's rectangle must show.
enum class TPixelNeed : uint8_t {
  Clear,    // the screen shows nothing here: the transparent index
  Free,     // the screen already shows this colour: the colour or the transparent index
  Changed,  // the colour must be drawn
};

// How unchanged pixels are written.
enum class TFreeMode {
  Drawn,        // in their colour
  Transparent,  // as the transparent index
  Runs,         // whichever continues the index before them (transparent when neither does)
  ColourRuns,   // whichever continues the index before them (the colour when neither does)
};

// A colour table with the index that stands for "transparent" (none: -1).
struct TCandidateTable {
  const TColorIndex* Colors = nullptr;
  int TransparentIndex = -1;
  bool Local = false;
};

struct TEncodedFrame {
  std::vector<uint8_t> Data;  // code size byte, sub-blocks, terminator
  TRGBTable Table;
  bool Local = false;
  bool Keyed = false;
  size_t Cost = 0;  // bytes the frame's data and local table take
};

// A frame's chosen encoding with its place and disposal.
struct TFrameChoice {
  TEncodedFrame Best;
  TRect Rect;
  bool Clears = false;  // disposed to the background: the next screen clears some of it
};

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
  pixels.Colors.reserve(count);
  pixels.Needs.reserve(count);
  for (int32_t y = rect.Top; y < rect.Bottom; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(screenWidth);
    for (int32_t x = rect.Left; x < rect.Right; ++x) {
      const uint32_t want = screen[row + static_cast<size_t>(x)];
      const uint32_t was = base[row + static_cast<size_t>(x)];
      pixels.Colors.push_back(want);
      if (IsClear(want)) {
        // The base is clear here too: the disposal before this frame made sure of it.
        pixels.Needs.push_back(TPixelNeed::Clear);
        pixels.AnyClear = true;
        continue;
      }
      if (!pixels.AllTooMany && pixels.AllColors.Add(want) < 0) pixels.AllTooMany = true;
      if (want == was) {
        pixels.Needs.push_back(TPixelNeed::Free);
      } else {
        pixels.Needs.push_back(TPixelNeed::Changed);
        if (!pixels.ChangedTooMany && pixels.ChangedColors.Add(want) < 0)
          pixels.ChangedTooMany = true;
      }
    }
  }
  return pixels;
}

// The frame's indices with one table and one way of writing unchanged pixels; nothing when the
// table lacks a colour or a transparent index the frame needs.
std::optional<std::vector<uint8_t>> AssignIndices(const TFramePixels& pixels,
                                                  const TCandidateTable& table, TFreeMode mode) {
  std::vector<uint8_t> indices(pixels.Colors.size());
  const int transparent = table.TransparentIndex;
  int previous = -1;
  for (size_t i = 0; i < indices.size(); ++i) {
    int index = -1;
    switch (pixels.Needs[i]) {
      case TPixelNeed::Clear:
        index = transparent;
        break;
      case TPixelNeed::Changed:
        index = table.Colors->Find(pixels.Colors[i]);
        break;
      case TPixelNeed::Free: {
        const int drawn = table.Colors->Find(pixels.Colors[i]);
        if (mode == TFreeMode::Drawn || transparent < 0)
          index = drawn;
        else if (mode == TFreeMode::Transparent)
          index = transparent;
        else if (previous == transparent || (previous == drawn && drawn >= 0))
          index = previous;
        else
          index = mode == TFreeMode::Runs || drawn < 0 ? transparent : drawn;
        break;
      }
    }
    if (index < 0) return std::nullopt;
    indices[i] = static_cast<uint8_t>(index);
    previous = index;
  }
  return indices;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& indices, const TFramePixels& pixels,
                              int pixelBits) {
  TMemoryStream data;
  data.Reserve(static_cast<int64_t>(indices.size() / 2 + 16));
  TIndexRows rows(indices, pixels.Width, pixels.Height);
  EncodeLzw(rows, pixelBits, data);
  return std::move(data.Storage());
}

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
    // Each frame's rectangle and pixels depend on the screen the frame before leaves, so they
    // are taken in order here; choosing how to encode them, the costly part, runs on the pool.
    std::vector<uint32_t> base(pixelCount_, kClearPixel), screen(pixelCount_), next(pixelCount_);
    screens_.Screen(0, next);
    const auto prepare = [&](size_t index) {
      const auto i = static_cast<int32_t>(index);
      screen.swap(next);
      const bool last = i + 1 == count;
      if (!last) screens_.Screen(i + 1, next);
      // Pixels the next screen clears must be cleared by this frame's disposal.
      const TRect toClear = last ? TRect{} : BoundingBox(width_, height_, [&](size_t p) {
        return !IsClear(screen[p]) && IsClear(next[p]);
      });
      TRect rect =
          i == 0 ? TRect{0, 0, width_, height_} : BoundingBox(width_, height_, [&](size_t p) {
                                                    return base[p] != screen[p];
                                                  }).Union(toClear);
      if (rect.IsEmpty()) rect = {0, 0, 1, 1};
      const bool clears = !toClear.IsEmpty();
      const bool mustKey = clears || (i == 0 && survey_.AnyClear);
      TFramePixels pixels = CollectPixels(base, screen, width_, rect);
      base.swap(screen);  // the screen as this frame leaves it
      if (clears)
        for (int32_t y = rect.Top; y < rect.Bottom; ++y)
          std::fill_n(base.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * width_ +
                                                            static_cast<size_t>(rect.Left)),
                      rect.Width(), kClearPixel);
      return [this, pixels = std::move(pixels), rect, clears, mustKey] {
        return TFrameChoice{ChooseEncoding(pixels, mustKey), rect, clears};
      };
    };
    RunPrepared(pool, static_cast<size_t>(count), prepare, [&](size_t i, TFrameChoice choice) {
      ApplyEncoding(picture_.FrameAt(static_cast<int>(i)), std::move(choice));
    });
  }

 private:
  void Survey(int32_t count) {
    std::vector<uint32_t> screen(pixelCount_);
    for (int32_t i = 0; i < count; ++i) {
      screens_.Screen(i, screen);
      for (const uint32_t pixel : screen) {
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

  // Runs on the pool's threads: reads the survey and the global table, changes nothing.
  void Consider(const TFramePixels& pixels, const TCandidateTable& table, TFreeMode mode,
                std::optional<TEncodedFrame>& best) const {
    const std::optional<std::vector<uint8_t>> indices = AssignIndices(pixels, table, mode);
    if (!indices) return;
    const bool keyed = table.TransparentIndex >= 0;
    TRGBTable rgb = table.Local ? ToTable(*table.Colors, keyed, key_) : globalTable_;
    TEncodedFrame frame{Compress(*indices, pixels, rgb.IndexBits()), std::move(rgb), table.Local,
                        keyed};
    frame.Cost =
        frame.Data.size() + (frame.Local ? 3 * static_cast<size_t>(frame.Table.EntryCount) : 0);
    if (!best || frame.Cost < best->Cost) best = std::move(frame);
  }

  // The smallest encoding of the frame's pixels among the tables and ways of writing unchanged
  // pixels that can show them.
  TEncodedFrame ChooseEncoding(const TFramePixels& pixels, bool mustKey) const {
    const bool anyFree =
        std::find(pixels.Needs.begin(), pixels.Needs.end(), TPixelNeed::Free) != pixels.Needs.end();
    const bool needsKey = mustKey || pixels.AnyClear;
    std::optional<TEncodedFrame> best;
    const auto tryTable = [&](const TCandidateTable& table) {
      if (!needsKey) Consider(pixels, {table.Colors, -1, table.Local}, TFreeMode::Drawn, best);
      if (table.TransparentIndex < 0) return;
      if (needsKey) Consider(pixels, table, TFreeMode::Drawn, best);
      if (anyFree) {
        Consider(pixels, table, TFreeMode::Transparent, best);
        Consider(pixels, table, TFreeMode::Runs, best);
        Consider(pixels, table, TFreeMode::ColourRuns, best);
      }
    };
    if (global_) tryTable({global_, globalKeyIndex_, false});
    // Local tables: every colour of the rectangle, or only the changed ones (unchanged pixels
    // then transparent or repeating their neighbour's index).
    const size_t keySlot = 1;
    if (!pixels.AllTooMany && pixels.AllColors.Size() + (needsKey ? 1 : 0) <= kMaxColors) {
      const bool keyed = pixels.AllColors.Size() + keySlot <= kMaxColors;
      tryTable({&pixels.AllColors, keyed ? static_cast<int>(pixels.AllColors.Size()) : -1, true});
    }
    if (anyFree && !pixels.ChangedTooMany && pixels.ChangedColors.Size() + keySlot <= kMaxColors)
      tryTable({&pixels.ChangedColors, static_cast<int>(pixels.ChangedColors.Size()), true});
    if (!best) throw EInvalidGraphicOperation(gif_messages::kEncodingError);
    return std::move(*best);
  }

  void ApplyEncoding(TGIFFrame& frame, TFrameChoice choice) const {
    TEncodedFrame& best = choice.Best;
    const TRect& rect = choice.Rect;
    TGIFItem& item = frame.SharedItem();
    item.CompressedData = std::make_unique<TMemoryStream>(std::move(best.Data));
    item.PixelSize = {rect.Width(), rect.Height()};
    item.ColorTable = std::move(best.Table);
    frame.FrameOrigin = {rect.Left, rect.Top};
    frame.OwnColorTable = best.Local || !global_;
    frame.IsInterlaced = false;
    frame.KeyColor = best.Keyed
                         ? RGBColor(static_cast<uint8_t>(key_ >> 16),
                                    static_cast<uint8_t>(key_ >> 8), static_cast<uint8_t>(key_))
                         : clNone;
    frame.DisposalMethod =
        choice.Clears ? TDisposalMethod::dmRestoreBackground : TDisposalMethod::dmUnspecified;
  }

  TScreenSource& screens_;
  TGIFImage& picture_;
  const int32_t width_, height_;
  const size_t pixelCount_;
  TScreenSurvey survey_;
  uint32_t key_ = 0;  // the colour of every transparent index: one no screen shows
  const TColorIndex* global_ = nullptr;
  TRGBTable globalTable_;  // the picture's global table, as global_ holds it
  int globalKeyIndex_ = -1;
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
