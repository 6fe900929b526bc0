// Playing every frame of a picture: the view's ComposeFrame and RenderPicture against giflib
// with a plain compositor (palette lookup, transparent index, disposal 2 clears to transparent,
// disposal 3 restores the previous canvas). Reports canvas pixels per second.
//
//   bench/make-inputs.sh build/bench-inputs && cp app/banner.gif build/bench-inputs/
//   BONUS_BENCH_INPUTS=build/bench-inputs build/bench/bench/compose_bench
//
// "first pass" reads the file and composes every frame once (decoding included); "later
// passes" composes every frame of an already decoded picture again, as a looping animation does.
#include <benchmark/benchmark.h>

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

// ---- the view ----

void Report(benchmark::State& state, const std::vector<uint8_t>& bytes, int64_t canvasPixels) {
  state.counters["canvas_px/s"] = benchmark::Counter(
      static_cast<double>(canvasPixels) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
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
    if (giflib)
      benchmark::RegisterBenchmark((stem + "/giflib_first_pass").c_str(), [&bytes, pixels](
                                                                              benchmark::State& s) {
        for (auto _ : s) {
          GiflibPlayer player(bytes);
          player.PlayAll();
        }
        Report(s, bytes, pixels);
      })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((stem + "/ours_first_pass").c_str(), [&bytes, pixels](
                                                                          benchmark::State& s) {
      TViewPlayer player;
      for (auto _ : s) {
        player.Load(bytes);
        player.PlayAll();
      }
      Report(s, bytes, pixels);
    })->Unit(benchmark::kMillisecond);
    if (giflib)
      benchmark::RegisterBenchmark((stem + "/giflib_later_passes").c_str(),
                                   [&bytes, pixels](benchmark::State& s) {
                                     GiflibPlayer player(bytes);
                                     for (auto _ : s) player.PlayAll();
                                     Report(s, bytes, pixels);
                                   })
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((stem + "/ours_later_passes").c_str(), [&bytes, pixels](
                                                                            benchmark::State& s) {
      TViewPlayer player;
      player.Load(bytes);
      player.PlayAll();
      for (auto _ : s) player.PlayAll();
      Report(s, bytes, pixels);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
