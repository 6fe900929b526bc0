// Playing every frame of a picture: the view's ComposeFrame and RenderPicture against giflib
// with a plain compositor (palette lookup, transparent index, disposal 2 clears to transparent,
// disposal 3 restores the previous canvas). Reports canvas pixels per second.
//
//   bench/make-inputs.sh build/bench-inputs && cp app/banner.gif build/bench-inputs/
//   BONUS_BENCH_INPUTS=build/bench-inputs build/bench/bench/compose_bench
//
// "first pass" reads the file and composes every frame once (decoding included); "later
// passes" composes every frame of an already decoded picture again, as a looping animation does.
// "giflib_reuse" is giflib shaped as Wuffs' benchmarks run it: each frame decoded with
// DGifGetLine into one index row and composed from it, every buffer reused across passes.
// faults/pass counts the minor page faults (fresh memory touched) a pass causes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/giflib_reference.h"
#include "bench/view_player.h"

namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- giflib with a plain compositor ----

struct GiflibPlayer {
  GifFileType* gif = nullptr;
  std::vector<uint32_t> canvas, saved;

  explicit GiflibPlayer(const std::vector<uint8_t>& bytes) {
    GiflibMemoryReader reader{&bytes};
    gif = OpenGiflib(reader);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) std::abort();
    canvas.assign(static_cast<size_t>(gif->SWidth) * gif->SHeight, 0);
  }
  ~GiflibPlayer() { DGifCloseFile(gif, nullptr); }

  void PlayAll() {
    std::fill(canvas.begin(), canvas.end(), 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      GraphicsControlBlock gcb{};
      DGifSavedExtensionToGCB(gif, i, &gcb);
      if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
      const ColorMapObject* map =
          image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
      uint32_t lookup[256] = {};
      for (int c = 0; c < map->ColorCount; ++c)
        lookup[c] = 0xFF000000u | map->Colors[c].Red << 16 | map->Colors[c].Green << 8 |
                    map->Colors[c].Blue;
      const GifImageDesc& d = image.ImageDesc;
      for (int y = 0; y < d.Height && d.Top + y < gif->SHeight; ++y) {
        const uint8_t* in = image.RasterBits + static_cast<size_t>(y) * d.Width;
        uint32_t* out = &canvas[static_cast<size_t>(d.Top + y) * gif->SWidth + d.Left];
        const int width = std::min(d.Width, gif->SWidth - d.Left);
        for (int x = 0; x < width; ++x)
          if (in[x] != gcb.TransparentColor) out[x] = lookup[in[x]];
      }
      benchmark::DoNotOptimize(canvas.data());
      if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
        for (int y = 0; y < d.Height && d.Top + y < gif->SHeight; ++y)
          std::fill_n(&canvas[static_cast<size_t>(d.Top + y) * gif->SWidth + d.Left],
                      std::min(d.Width, gif->SWidth - d.Left), 0u);
      } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
        canvas.swap(saved);
      }
    }
  }
};

// ---- giflib frame by frame, buffers reused ----

// The first pass of a file as Wuffs' own benchmarks compose it: frames decoded row by row with
// DGifGetLine into one index row, the row composed at once (palette lookup, transparent index
// skipped), disposal 2 clearing the frame's rectangle and 3 restoring the canvas as it was
// before the frame. Canvas, saved canvas and row live across passes.
class GiflibReusingPlayer {
 public:
  // Plays the file once; false when giflib fails on it.
  bool Play(const std::vector<uint8_t>& file) {
    GiflibMemoryReader reader{&file};
    GifFileType* gif = OpenGiflib(reader);
    if (gif == nullptr) return false;
    const size_t screen = static_cast<size_t>(gif->SWidth) * gif->SHeight;
    if (canvas_.size() != screen) canvas_.resize(screen);
    std::fill(canvas_.begin(), canvas_.end(), 0u);
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    bool ok = true;
    for (GifRecordType type; ok && DGifGetRecordType(gif, &type) == GIF_OK;) {
      if (type == IMAGE_DESC_RECORD_TYPE) {
        ok = DGifGetImageDesc(gif) == GIF_OK && DrawFrame(gif, gcb);
        gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
      } else if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* block = nullptr;
        ok = DGifGetExtension(gif, &code, &block) == GIF_OK;
        if (ok && block != nullptr && code == GRAPHICS_EXT_FUNC_CODE)
          DGifExtensionToGCB(block[0], block + 1, &gcb);
        while (ok && block != nullptr) ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
      } else if (type == TERMINATE_RECORD_TYPE) {
        break;
      }
    }
    DGifCloseFile(gif, nullptr);
    benchmark::DoNotOptimize(canvas_.data());
    return ok;
  }

 private:
  bool DrawFrame(GifFileType* gif, const GraphicsControlBlock& gcb) {
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (map == nullptr) return false;
    for (int c = 0; c < map->ColorCount; ++c)
      lookup_[c] =
          0xFF000000u | map->Colors[c].Red << 16 | map->Colors[c].Green << 8 | map->Colors[c].Blue;
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved_ = canvas_;
    if (row_.size() < static_cast<size_t>(d.Width)) row_.resize(d.Width);
    const int width = std::max(0, std::min(d.Width, gif->SWidth - d.Left));
    // Interlaced rows arrive in four passes: from rows 0, 4, 2 and 1, every 8, 8, 4 and 2 rows.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
      for (int y = start; y < d.Height; y += step) {
        if (DGifGetLine(gif, row_.data(), d.Width) != GIF_OK) return false;
        if (d.Top + y >= gif->SHeight) continue;
        uint32_t* out = &canvas_[static_cast<size_t>(d.Top + y) * gif->SWidth + d.Left];
        for (int x = 0; x < width; ++x)
          if (row_[x] != gcb.TransparentColor) out[x] = lookup_[row_[x]];
      }
    }
    benchmark::DoNotOptimize(canvas_.data());
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = 0; y < d.Height && d.Top + y < gif->SHeight; ++y)
        std::fill_n(&canvas_[static_cast<size_t>(d.Top + y) * gif->SWidth + d.Left], width, 0u);
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      canvas_.swap(saved_);
    }
    return true;
  }

  std::vector<uint32_t> canvas_, saved_;
  std::vector<uint8_t> row_;
  uint32_t lookup_[256] = {};
};

// ---- the view ----

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Reports the rate and the faults per pass since `faultsBefore`.
void Report(benchmark::State& state, const std::vector<uint8_t>& bytes, int64_t canvasPixels,
            long faultsBefore) {
  state.counters["canvas_px/s"] = benchmark::Counter(
      static_cast<double>(canvasPixels) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  state.counters["faults/pass"] = static_cast<double>(MinorFaults() - faultsBefore) /
                                  static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

// Screen pixels times frames, as this library reads the file.
int64_t CanvasPixelsOf(const std::vector<uint8_t>& bytes) {
  TGIFImage picture;
  TMemoryStream stream(bytes);
  picture.ReadFromStream(stream);
  return int64_t{picture.LogicalScreenWidth()} * picture.LogicalScreenHeight() *
         picture.FrameCount();
}

// Whether giflib reads the whole file (DGifSlurp refuses the offer banner).
bool GiflibReads(const std::vector<uint8_t>& bytes) {
  GiflibMemoryReader reader{&bytes};
  GifFileType* gif = OpenGiflib(reader);
  const bool read = gif != nullptr && DGifSlurp(gif) == GIF_OK;
  if (gif != nullptr) DGifCloseFile(gif, nullptr);
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  SetUIThread();
  const char* dir = std::getenv("BONUS_BENCH_INPUTS");
  const std::filesystem::path inputs = dir ? dir : "build/bench-inputs";
  static std::vector<std::vector<uint8_t>> files;
  // The lambdas below keep references into `files`: it must not reallocate.
  const char* const names[] = {"a_photo_1920x1080.gif",
                               "e_photo_dither_1920x1080.gif",
                               "d_interlaced_1920x1080.gif",
                               "c_lineart_2000x2000.gif",
                               "b_anim_480x270x64.gif",
                               "b2_sticker_480x270x64.gif",
                               "banner.gif"};
  files.reserve(std::size(names));
  for (const char* name : names) {
    if (!std::filesystem::exists(inputs / name)) continue;
    const std::vector<uint8_t>& bytes = files.emplace_back(ReadFile(inputs / name));
    const int64_t pixels = CanvasPixelsOf(bytes);
    const std::string stem = std::filesystem::path(name).stem().string();
    const bool giflib = GiflibReads(bytes);
    const auto add = [&](const char* name, auto run) {
      benchmark::RegisterBenchmark((stem + "/" + name).c_str(), run)->Unit(benchmark::kMillisecond);
    };
    if (giflib)
      add("giflib_first_pass", [&bytes, pixels](benchmark::State& s) {
        const long faults = MinorFaults();
        for (auto _ : s) {
          GiflibPlayer player(bytes);
          player.PlayAll();
        }
        Report(s, bytes, pixels, faults);
      });
    if (GiflibReusingPlayer().Play(bytes))
      add("giflib_reuse_first_pass", [&bytes, pixels](benchmark::State& s) {
        GiflibReusingPlayer player;
        player.Play(bytes);
        const long faults = MinorFaults();
        for (auto _ : s) player.Play(bytes);
        Report(s, bytes, pixels, faults);
      });
    // The file's stream is rewound for each pass, its bytes kept, as giflib_reuse reads them
    // where they stand; one untimed pass first, as for giflib_reuse.
    add("ours_first_pass", [&bytes, pixels](benchmark::State& s) {
      TViewPlayer player;
      TKeptFile file(bytes);
      player.Load(file.Stream());
      player.PlayAll();
      const long faults = MinorFaults();
      for (auto _ : s) {
        player.Load(file.Stream());
        player.PlayAll();
      }
      Report(s, bytes, pixels, faults);
    });
    if (giflib)
      add("giflib_later_passes", [&bytes, pixels](benchmark::State& s) {
        GiflibPlayer player(bytes);
        player.PlayAll();
        const long faults = MinorFaults();
        for (auto _ : s) player.PlayAll();
        Report(s, bytes, pixels, faults);
      });
    add("ours_later_passes", [&bytes, pixels](benchmark::State& s) {
      TViewPlayer player;
      TKeptFile file(bytes);
      player.Load(file.Stream());
      player.PlayAll();
      const long faults = MinorFaults();
      for (auto _ : s) player.PlayAll();
      Report(s, bytes, pixels, faults);
    });
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
