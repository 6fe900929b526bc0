// gifkit make: an animated GIF from a list of pictures, through the library's palette quantizer
// (gif/palette_quantizer.h) and frame optimizer (gif/frame_optimizer.h).
//
// Colours: the colours of all pictures are counted together; when they are at most 255 every
// frame keeps them exactly, else one table of 255 is chosen for the whole animation (weighted by
// how many pixels show each colour) and every pixel takes its nearest entry, with Floyd-Steinberg
// dithering over the part of each picture that changed when --dither is given. The optimizer
// then writes each frame as the rectangle that changed, with transparency where it pays.
//
// With --dispose the disposal is the user's, so every picture is written whole: each brought to
// at most 256 colours of its own (the platform's reduction), one shared table when the colours
// of all pictures together fit in 256, else a table per frame.
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "gif/frame_optimizer.h"
#include "gif/gif_writer.h"
#include "gif/gifimage.h"
#include "gif/palette_quantizer.h"
#include "platform/core/thread_pool.h"
#include "platform/gfx/color_reduction.h"
#include "platform/gfx/graphics.h"
#include "tools/gifkit/command_line.h"
#include "tools/gifkit/files.h"
#include "tools/gifkit/work_budget.h"

namespace {

constexpr size_t kMaxTableColors = 256;
// The longest delay a graphic control extension holds.
constexpr uint64_t kMaxDelayHundredths = 65535;
constexpr uint64_t kMaxLoopCount = 65535;

// One picture brought to an indexed form: indices top row first, palette 0x00RRGGBB.
struct TIndexedPicture {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Indices;
  std::vector<uint32_t> Palette;
  bool Exact = false;  // the palette holds every colour of the picture, none approximated
};

struct TMakeSettings {
  std::vector<uint32_t> DelaysMs;          // one per picture
  std::vector<TDisposalMethod> Disposals;  // one per picture
  bool LoopEnabled = true;
  uint16_t LoopCount = 0;  // 0: forever
  bool Gray = false;
  bool Dither = false;
  bool WholeFrames = false;  // --dispose given: every picture written whole, as it is
};

// A per-frame list from "A,B,C": one item per picture, the last repeated for the pictures
// after it.
template <class Parse>
auto PerPicture(const std::string& text, size_t pictures, std::string_view option, Parse parse) {
  const std::vector<std::string> items = SplitList(text);
  if (items.size() > pictures)
    throw EUsageError(std::string(option) + " gives " + std::to_string(items.size()) +
                      " values for " + std::to_string(pictures) + " pictures");
  std::vector<decltype(parse(items[0]))> values;
  for (const std::string& item : items) values.push_back(parse(item));
  values.resize(pictures, values.back());
  return values;
}

TDisposalMethod ParseDisposal(const std::string& text) {
  // The GIF89a disposal methods (section 23); "asis" and "none" as gifsicle names them.
  using enum TDisposalMethod;
  static constexpr std::pair<std::string_view, TDisposalMethod> kNames[] = {
      {"unspecified", dmUnspecified},
      {"none", dmUnspecified},
      {"keep", dmDoNotDispose},
      {"asis", dmDoNotDispose},
      {"background", dmRestoreBackground},
      {"previous", dmRestorePrevious}};
  for (const auto& [name, method] : kNames)
    if (text == name) return method;
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '7')
    return static_cast<TDisposalMethod>(text[0] - '0');
  throw EUsageError("--dispose takes unspecified, keep, background, previous or 0 to 7, not \"" +
                    text + "\"");
}

TMakeSettings ParseSettings(const TParsedArguments& parsed, size_t pictures) {
  TMakeSettings settings;
  settings.DelaysMs =
      PerPicture(parsed.ValueOr("--delay", "10"), pictures, "--delay", [](const std::string& item) {
        return static_cast<uint32_t>(ParseNumber(item, 0, kMaxDelayHundredths, "--delay") * 10);
      });
  settings.Disposals =
      PerPicture(parsed.ValueOr("--dispose", "unspecified"), pictures, "--dispose", ParseDisposal);
  settings.WholeFrames = parsed.Has("--dispose");
  const std::string loop = parsed.ValueOr("--loop", "forever");
  if (loop == "none") {
    settings.LoopEnabled = false;
  } else if (loop != "forever") {
    settings.LoopCount = static_cast<uint16_t>(ParseNumber(loop, 0, kMaxLoopCount, "--loop"));
  }
  settings.Gray = parsed.Has("--gray");
  settings.Dither = parsed.Has("--dither");
  if (settings.Gray && settings.Dither) throw EUsageError("--gray and --dither cannot be combined");
  return settings;
}

TIndexedPicture IndexPicture(const std::string& path, const TMakeSettings& settings,
                             const TGlobalOptions& options) {
  TBitmap bitmap;
  LoadAnyPicture(path, bitmap, options);
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  if (width > 0xFFFF || height > 0xFFFF)
    throw EFileError(InputName(path), "a GIF frame is at most 65535 pixels wide and high, not " +
                                          std::to_string(width) + "x" + std::to_string(height));
  TIndexedPicture indexed;
  // Running out of memory is told against the picture it happened with.
  ForFile(InputName(path), [&] {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
      bitmap.ReadRow(y, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width));
    bitmap.CopyContentsFrom(nullptr);  // the 32-bit copy is no longer needed

    TReducedImage reduced = settings.Gray ? ReduceToGrayscale(pixels, width, height)
                                          : ReduceColors(pixels, width, height, settings.Dither);
    // ReduceColors keeps a picture's colours exactly when there are at most 256 of them.
    const bool exact = !settings.Gray && [&] {
      for (size_t i = 0; i < pixels.size(); ++i)
        if ((reduced.Palette[reduced.Indices[i]] ^ pixels[i]) & 0xFFFFFF) return false;
      return true;
    }();
    indexed = {width, height, std::move(reduced.Indices), std::move(reduced.Palette), exact};
  });
  return indexed;
}

// Loads and indexes every picture, several at once.
std::vector<TIndexedPicture> IndexPictures(const std::vector<std::string>& paths,
                                           const TMakeSettings& settings,
                                           const TGlobalOptions& options, TThreadPool& pool) {
  std::vector<TIndexedPicture> pictures(paths.size());
  TProgressLine progress("make", paths.size());
  RunOrdered(
      pool, paths.size(),
      [&](size_t i) { pictures[i] = IndexPicture(paths[i], settings, options); },
      [&](size_t) { progress.FrameDone(); });
  return pictures;
}

// When every picture kept its colours exactly and all of them together fit in one table,
// re-indexes every picture against that one table (colours in order of first appearance).
void ShareOneTableIfItFits(std::vector<TIndexedPicture>& pictures) {
  std::vector<uint32_t> shared;
  std::unordered_map<uint32_t, uint8_t> indexOf;
  for (const TIndexedPicture& picture : pictures) {
    if (!picture.Exact) return;
    for (const uint32_t color : picture.Palette)
      if (indexOf.try_emplace(color, static_cast<uint8_t>(shared.size())).second) {
        if (shared.size() == kMaxTableColors) return;
        shared.push_back(color);
      }
  }
  for (TIndexedPicture& picture : pictures) {
    std::array<uint8_t, kMaxTableColors> remap{};
    for (size_t i = 0; i < picture.Palette.size(); ++i) remap[i] = indexOf[picture.Palette[i]];
    for (uint8_t& index : picture.Indices) index = remap[index];
    picture.Palette = shared;
  }
}

// The picture as an indexed bitmap of 1, 4 or 8 bits per pixel, the fewest its palette needs.
void ToIndexedBitmap(const TIndexedPicture& picture, TBitmap& bitmap) {
  const int bits = picture.Palette.size() <= 2 ? 1 : picture.Palette.size() <= 16 ? 4 : 8;
  std::vector<TRGBQuad> quads;
  for (const uint32_t rgb : picture.Palette)
    quads.push_back({static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                     static_cast<uint8_t>(rgb >> 16), 0});
  const size_t stride = DibStride(picture.Width, bits);
  TDibBits dib(stride * static_cast<size_t>(picture.Height), 0);
  const int perByte = 8 / bits;
  for (int32_t y = 0; y < picture.Height; ++y) {
    const uint8_t* from = picture.Indices.data() + static_cast<size_t>(y) * picture.Width;
    uint8_t* to = dib.data() + static_cast<size_t>(picture.Height - 1 - y) * stride;
    if (bits == 8) {
      std::copy_n(from, picture.Width, to);
      continue;
    }
    for (int32_t x = 0; x < picture.Width; ++x) {
      const int shift = 8 - bits * (x % perByte + 1);  // leftmost pixel in the high bits
      to[x / perByte] |= static_cast<uint8_t>(from[x] << shift);
    }
  }
  bitmap.AssignDib(picture.Width, picture.Height, bits, quads, std::move(dib));
}

// One picture's pixels, 0x00RRGGBB, top row first.
struct TPicturePixels {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
};

TPicturePixels LoadPixels(const std::string& path, bool gray, const TGlobalOptions& options) {
  TBitmap bitmap;
  LoadAnyPicture(path, bitmap, options);
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  if (width > 0xFFFF || height > 0xFFFF)
    throw EFileError(InputName(path), "a GIF frame is at most 65535 pixels wide and high, not " +
                                          std::to_string(width) + "x" + std::to_string(height));
  TPicturePixels picture{width, height, {}};
  // Running out of memory is told against the picture it happened with.
  ForFile(InputName(path), [&] {
    picture.Pixels.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
      bitmap.ReadRow(y, picture.Pixels.data() + static_cast<size_t>(y) * width);
  });
  for (uint32_t& pixel : picture.Pixels) {
    pixel &= 0x00FFFFFFu;
    if (gray) {
      // BT.601 weights in 1/256ths, as the platform's grey reduction.
      const uint32_t luma =
          (77 * (pixel >> 16) + 150 * (pixel >> 8 & 0xFF) + 29 * (pixel & 0xFF) + 128) >> 8;
      pixel = luma * 0x010101u;
    }
  }
  return picture;
}

// The pictures as indices into a palette each (the animation's, or a picture's own), placed at
// the top left of the screen; the screen is clear where a picture does not reach.
class TPaletteScreens : public TScreenSource {
 public:
  struct TPicture {
    int32_t Width = 0, Height = 0;
    std::vector<uint8_t> Indices;
    const std::vector<uint32_t>* Palette = nullptr;
  };

  TPaletteScreens(int32_t width, int32_t height) : width_(width), height_(height) {}
  int32_t ScreenWidth() const override { return width_; }
  int32_t ScreenHeight() const override { return height_; }
  int32_t ScreenCount() const override { return static_cast<int32_t>(pictures_.size()); }
  void Screen(int32_t index, std::span<uint32_t> pixels) override {
    const TPicture& picture = pictures_[static_cast<size_t>(index)];
    if (picture.Width < width_ || picture.Height < height_)
      std::fill(pixels.begin(), pixels.end(), kClearPixel);
    const uint32_t* const palette = picture.Palette->data();
    for (int32_t y = 0; y < picture.Height; ++y) {
      const uint8_t* in = picture.Indices.data() + static_cast<size_t>(y) * picture.Width;
      uint32_t* out = pixels.data() + static_cast<size_t>(y) * width_;
      for (int32_t x = 0; x < picture.Width; ++x) out[x] = palette[in[x]];
    }
  }
  void Add(TPicture picture) { pictures_.push_back(std::move(picture)); }
  // Keeps a picture's own palette for as long as the screens live.
  const std::vector<uint32_t>* KeepPalette(std::vector<uint32_t> palette) {
    return &ownPalettes_.emplace_back(std::move(palette));
  }

 private:
  int32_t width_, height_;
  std::vector<TPicture> pictures_;
  std::deque<std::vector<uint32_t>> ownPalettes_;
};

// The smallest rectangle of the picture holding every pixel that differs from the one before
// (the whole picture when the sizes differ): what a dithered frame dithers again.
TRect ChangedRect(const TPicturePixels* before, const TPicturePixels& picture) {
  if (!before || before->Width != picture.Width || before->Height != picture.Height)
    return {0, 0, picture.Width, picture.Height};
  int32_t left = picture.Width, top = picture.Height, right = 0, bottom = 0;
  for (int32_t y = 0; y < picture.Height; ++y)
    for (int32_t x = 0; x < picture.Width; ++x) {
      const size_t i = static_cast<size_t>(y) * picture.Width + x;
      if (before->Pixels[i] != picture.Pixels[i]) {
        left = std::min(left, x);
        right = std::max(right, x + 1);
        top = std::min(top, y);
        bottom = y + 1;
      }
    }
  return left < right ? TRect{left, top, right, bottom} : TRect{};
}

// The mean colour distance of every kSampleStep-th pixel to its nearest entry of `palette` (as
// `mapper` finds it), and to the palette Wu's cuts give those pixels alone.
struct TPaletteFit {
  double Shared = 0, Own = 0;
};
constexpr size_t kSampleStep = 7;
constexpr double kOwnPaletteFloor = 2.0;

double Distance(uint32_t a, uint32_t b) {
  const auto channel = [](uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); };
  double sum = 0;
  for (const int shift : {0, 8, 16}) {
    const int d = channel(a, shift) - channel(b, shift);
    sum += d * d;
  }
  return std::sqrt(sum);
}

TPaletteFit FitOfPalettes(const TPicturePixels& source, TPaletteMapper& mapper) {
  std::vector<uint32_t> sample;
  for (size_t i = 0; i < source.Pixels.size(); i += kSampleStep) sample.push_back(source.Pixels[i]);
  TPaletteFit fit;
  if (sample.empty()) return fit;
  for (const uint32_t pixel : sample)
    fit.Shared += Distance(pixel, mapper.Palette()[mapper.Nearest(pixel)]);
  fit.Shared /= static_cast<double>(sample.size());
  fit.Own = fit.Shared;
  if (fit.Shared <= kOwnPaletteFloor) return fit;  // good enough: no need to look further
  const TReducedImage own = ReduceColors(sample, static_cast<int32_t>(sample.size()), 1, false);
  fit.Own = 0;
  for (size_t i = 0; i < sample.size(); ++i)
    fit.Own += Distance(sample[i], own.Palette[own.Indices[i]]);
  fit.Own /= static_cast<double>(sample.size());
  return fit;
}

// A picture gets a palette of its own only where the shared one serves it badly: its error is
// above kOwnPaletteFloor and more than twice what the picture's own palette would leave.

// Mappers to the animation's palette lent to the threads, one each: a mapper caches what it
// found, so it serves one thread at a time, and any of them maps a colour as the others do.
class TMapperLoans {
 public:
  explicit TMapperLoans(TPaletteMapper& first) : palette_(first.Palette()) {}
  std::unique_ptr<TPaletteMapper> Borrow() {
    const std::lock_guard lock(mutex_);
    if (spare_.empty()) return std::make_unique<TPaletteMapper>(palette_);
    std::unique_ptr<TPaletteMapper> mapper = std::move(spare_.back());
    spare_.pop_back();
    return mapper;
  }
  void GiveBack(std::unique_ptr<TPaletteMapper> mapper) {
    const std::lock_guard lock(mutex_);
    spare_.push_back(std::move(mapper));
  }

 private:
  const std::vector<uint32_t>& palette_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TPaletteMapper>> spare_;
};

// What one picture's colour work finds, on its own: a palette of its own, or its indices into
// the animation's (none yet when dithered, which continues from the picture before).
struct TMappedPicture {
  std::optional<std::vector<uint32_t>> OwnPalette;
  std::vector<uint8_t> Indices;
};

// Maps every picture to the animation's palette (or, where that serves it badly, its own),
// several pictures at once; dithering, which continues from the picture before, runs in order.
void MapPictures(const std::vector<TPicturePixels>& pictures, TPaletteMapper& mapper, bool dither,
                 TPaletteScreens& screens, TThreadPool& pool) {
  TMapperLoans loans(mapper);
  const auto mapOne = [&](size_t i) {
    const TPicturePixels& source = pictures[i];
    std::unique_ptr<TPaletteMapper> lent = loans.Borrow();
    const TPaletteFit fit = FitOfPalettes(source, *lent);
    TMappedPicture mapped;
    if (fit.Shared > kOwnPaletteFloor && fit.Shared > 2 * fit.Own) {
      TReducedImage own = ReduceColors(source.Pixels, source.Width, source.Height, dither);
      mapped.OwnPalette = std::move(own.Palette);
      mapped.Indices = std::move(own.Indices);
    } else if (!dither) {
      mapped.Indices.resize(source.Pixels.size());
      lent->Map(source.Pixels, mapped.Indices);
    }
    loans.GiveBack(std::move(lent));
    return mapped;
  };
  std::vector<uint8_t> indices;  // the indices of one picture, its own size
  const TPicturePixels* before = nullptr;
  const std::vector<uint32_t>* beforePalette = nullptr;
  RunOrdered(pool, pictures.size(), mapOne, [&](size_t i, TMappedPicture mapped) {
    const TPicturePixels& source = pictures[i];
    TPaletteScreens::TPicture picture{source.Width, source.Height, {}, &mapper.Palette()};
    if (mapped.OwnPalette) {
      picture.Palette = screens.KeepPalette(std::move(*mapped.OwnPalette));
      indices = std::move(mapped.Indices);
    } else if (dither) {
      const bool continues = before && beforePalette == picture.Palette &&
                             before->Width == source.Width && before->Height == source.Height;
      if (!continues) indices.assign(source.Pixels.size(), 0);
      // Only what changed is dithered again: the rest keeps its indices, so it stays unchanged
      // in the animation and costs nothing.
      const TRect rect = ChangedRect(continues ? before : nullptr, source);
      const std::span<const uint32_t> kept =
          continues ? std::span<const uint32_t>(before->Pixels) : std::span<const uint32_t>();
      mapper.MapDithered(source.Pixels, source.Width, indices, rect.Left, rect.Top, rect.Right,
                         rect.Bottom, kept);
    } else {
      indices = std::move(mapped.Indices);
    }
    picture.Indices = indices;
    beforePalette = picture.Palette;
    screens.Add(std::move(picture));
    before = &source;
  });
}

// The default way: one palette for all pictures, then the frame optimizer.
void MakeOptimized(const std::vector<std::string>& paths, const TMakeSettings& settings,
                   const std::string& output, const TGlobalOptions& options, TGIFImage& animation,
                   TThreadPool& pool) {
  std::vector<TPicturePixels> pictures(paths.size());
  {
    TProgressLine progress("make", paths.size());
    RunOrdered(
        pool, paths.size(),
        [&](size_t i) { pictures[i] = LoadPixels(paths[i], settings.Gray, options); },
        [&](size_t) { progress.FrameDone(); });
  }
  // The pictures' sizes are known once they are read: the work is refused before any frame is
  // encoded or written.
  TWorkTotals totals;
  for (const TPicturePixels& picture : pictures)
    totals.Add(1, static_cast<uint64_t>(picture.Width), static_cast<uint64_t>(picture.Height));
  RequireOutputBudget(OutputName(output), "make", totals, options);
  int32_t width = 0, height = 0;
  TColorCensus census;
  for (const TPicturePixels& picture : pictures) {
    width = std::max(width, picture.Width);
    height = std::max(height, picture.Height);
    census.Add(picture.Pixels);
  }
  // 255 colours: the optimizer's transparent index takes the last entry of the table.
  TPaletteMapper mapper(census.Palette(kMaxTableColors - 1));
  TPaletteScreens screens(width, height);
  MapPictures(pictures, mapper, settings.Dither && !settings.Gray, screens, pool);
  pictures.clear();
  for (size_t i = 0; i < paths.size(); ++i) {
    auto frame = std::make_unique<TGIFFrame>(&animation);
    frame->SetTrueDelayMs(settings.DelaysMs[i]);
    frame->GrayscaleReduced = settings.Gray;
    animation.AddFrame(std::move(frame));
  }
  animation.CurrentFrameIndex = 0;
  EncodeScreens(screens, animation, &pool);
}

int RunMake(const TCommandContext& context) {
  static constexpr TOptionDef kOptions[] = {
      {"--output", true, "-o"}, {"--delay", true}, {"--loop", true},
      {"--dispose", true},      {"--gray"},        {"--dither"}};
  const TParsedArguments parsed = ParseArguments(context.Args, kOptions);
  if (parsed.Operands.empty()) throw EUsageError("missing picture operand");
  const std::vector<std::string>& paths = parsed.Operands;
  const TMakeSettings settings = ParseSettings(parsed, paths.size());
  const std::string output = parsed.ValueOr("--output", kStandardStream);
  if (std::count(paths.begin(), paths.end(), std::string(kStandardStream)) > 1)
    throw EUsageError("standard input can be read only once");
  RequireBinaryOutput(output);

  TGIFImage animation;
  animation.LoopEnabled = settings.LoopEnabled;
  animation.LoopCount = settings.LoopCount;
  TThreadPool pool(BatchThreads(context.Options));
  if (!settings.WholeFrames) {
    // Running out of memory while encoding is told against the output.
    ForFile(OutputName(output),
            [&] { MakeOptimized(paths, settings, output, context.Options, animation, pool); });
    SaveGifPicture(animation, output);
    return kExitSuccess;
  }
  std::vector<TIndexedPicture> pictures = IndexPictures(paths, settings, context.Options, pool);
  TWorkTotals totals;
  for (const TIndexedPicture& picture : pictures)
    totals.Add(1, static_cast<uint64_t>(picture.Width), static_cast<uint64_t>(picture.Height));
  RequireOutputBudget(OutputName(output), "make", totals, context.Options);
  ShareOneTableIfItFits(pictures);
  for (size_t i = 0; i < pictures.size(); ++i) {
    TBitmap bitmap;
    ToIndexedBitmap(pictures[i], bitmap);
    pictures[i] = {};  // the frame keeps its own copy
    TGIFFrame& frame = animation.FrameAt(animation.AppendFrame(&bitmap));
    frame.SetTrueDelayMs(settings.DelaysMs[i]);
    frame.DisposalMethod = settings.Disposals[i];
    frame.GrayscaleReduced = settings.Gray;
  }
  // Encoding first lets the frames whose table is the global one drop their local copy.
  EncodeMissingFrames(animation);
  for (int i = 0; i < animation.FrameCount(); ++i) {
    TGIFFrame& frame = animation.FrameAt(i);
    if (frame.SharedItem().ColorTable == animation.HeaderData().ColorTable)
      frame.OwnColorTable = false;
  }
  SaveGifPicture(animation, output);
  return kExitSuccess;
}

const TCommandRegistration registration{{
    "make",
    "[-o OUT] [--delay CS[,CS...]] [--loop N|forever|none] [--dispose D[,D...]] [--gray | "
    "--dither] PICTURE...",
    "make an animated GIF from pictures (PNG, GIF, BMP, PPM, JPEG ...)",
    "Makes an animated GIF with one frame per PICTURE, in the order given (\"-\" reads one\n"
    "picture from standard input; of a GIF, its first frame is taken). Pictures of\n"
    "different sizes are placed at the top left of a screen large enough for all.\n"
    "When all pictures together have at most 255 colours they keep them exactly; otherwise\n"
    "one table of 255 colours is chosen for the whole animation. Each frame after the first\n"
    "holds only the rectangle that changed, with transparency where it makes the file\n"
    "smaller. With --dispose every picture is written whole, with its own table of at most\n"
    "256 colours when all together have more.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT  where the GIF goes (default \"-\", standard output, which must not\n"
    "                    be a terminal)\n"
    "  --delay CS        each frame's delay in hundredths of a second, 0 to 65535 (default\n"
    "                    10); a list \"A,B,C\" gives one per frame, the last for the frames\n"
    "                    after it\n"
    "  --loop N          repeat N times after the first showing; \"forever\" (default) or\n"
    "                    \"none\" (no loop block: most viewers play once)\n"
    "  --dispose D       what happens to a frame when the next one comes: unspecified\n"
    "                    (default), keep, background, previous, or 0 to 7; a list as --delay\n"
    "  --gray            256 grey levels\n"
    "  --dither          Floyd-Steinberg dithering when colours are reduced (of the part of\n"
    "                    each picture that changed)\n",
    RunMake,
}};

}  // namespace
