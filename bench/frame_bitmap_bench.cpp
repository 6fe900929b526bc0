// The whole path from compressed GIF data to a frame's displayable bitmap (TGIFFrame::FrameBitmap)
// against giflib's decode to bare indices, on the inputs of bench/make-inputs.sh (directory from
// BONUS_BENCH_INPUTS, default build/bench-inputs). Also reading a file without decoding, which
// should cost about its size.
//
//   build/bench/bench/frame_bitmap_bench --benchmark_counter_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/giflib_reference.h"
#include "gif/gifimage.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kInputs[] = {
    "a_photo_1920x1080.gif",   "e_photo_dither_1920x1080.gif", "d_interlaced_1920x1080.gif",
    "c_lineart_2000x2000.gif", "b_anim_480x270x64.gif",        "b2_sticker_480x270x64.gif",
};

Bytes LoadInput(const std::string& name) {
  const char* dir = std::getenv("BONUS_BENCH_INPUTS");
  const std::filesystem::path path = std::filesystem::path(dir ? dir : "build/bench-inputs") / name;
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), {});
}

// giflib, frame by frame into one reused index buffer; returns the frame pixels decoded.
int64_t DecodeAllWithGiflib(const Bytes& file, Bytes& buffer) {
  int64_t pixels = 0;
  const bool ok = DecodeWithGiflib(
      file, buffer, [&](int, const uint8_t*, size_t n) { pixels += static_cast<int64_t>(n); });
  return ok ? pixels : -1;
}

void ReadPicture(TGIFImage& picture, const Bytes& file, bool decodeFirst) {
  TMemoryStream stream(file);
  ReadGIFStream(picture, static_cast<int32_t>(file.size()), stream, decodeFirst);
}

void BM_Giflib(benchmark::State& state, const char* name) {
  const Bytes file = LoadInput(name);
  if (file.empty()) return state.SkipWithError("input missing: run bench/make-inputs.sh");
  Bytes buffer;
  int64_t pixels = 0;
  for (auto _ : state) {
    pixels = DecodeAllWithGiflib(file, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["frame_px/s"] = benchmark::Counter(static_cast<double>(pixels),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// Every frame's bitmap made afresh from its compressed data in each iteration.
void BM_FrameBitmap(benchmark::State& state, const char* name) {
  const Bytes file = LoadInput(name);
  if (file.empty()) return state.SkipWithError("input missing: run bench/make-inputs.sh");
  TGIFImage picture;
  ReadPicture(picture, file, false);
  int64_t pixels = 0;
  for (int i = 0; i < picture.FrameCount(); ++i) {
    const TPoint size = picture.FrameAt(i).SharedItem().PixelSize;
    pixels += int64_t{size.X} * size.Y;
  }
  for (auto _ : state) {
    for (int i = 0; i < picture.FrameCount(); ++i) {
      TGIFFrame& frame = picture.FrameAt(i);
      frame.RenewBitmap();
      benchmark::DoNotOptimize(frame.FrameBitmap().DibBits().data());
    }
  }
  state.counters["frame_px/s"] = benchmark::Counter(static_cast<double>(pixels),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// Reading the stream into the model without decoding any frame.
void BM_ReadOnly(benchmark::State& state, const char* name) {
  const Bytes file = LoadInput(name);
  if (file.empty()) return state.SkipWithError("input missing: run bench/make-inputs.sh");
  for (auto _ : state) {
    TGIFImage picture;
    ReadPicture(picture, file, false);
    benchmark::DoNotOptimize(picture.FrameCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(file.size()));
}

const bool registered = [] {
  for (const char* name : kInputs) {
    benchmark::RegisterBenchmark((std::string("Giflib/") + name).c_str(), BM_Giflib, name);
    benchmark::RegisterBenchmark((std::string("FrameBitmap/") + name).c_str(), BM_FrameBitmap,
                                 name);
    benchmark::RegisterBenchmark((std::string("ReadOnly/") + name).c_str(), BM_ReadOnly, name);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
