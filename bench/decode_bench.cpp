// Decoding speed of GIF image data: giflib's decode to bare indices against DecodeFramePixels
// filling a zero-filled bottom-up pixel area, on the inputs of bench/make-inputs.sh.
//
//   bench/make-inputs.sh build/bench-inputs
//   BONUS_BENCH_INPUTS=build/bench-inputs build/bench/bench/decode_bench
//
// Before timing, every frame is decoded by both and the indices compared; a mismatch fails the
// benchmark of that input.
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
#include "gif/dib_rows.h"
#include "gif/gif_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Frame {
  int32_t width = 0, height = 0;
  int colorBits = 0;
  bool interlaced = false;
  std::shared_ptr<TMemoryStream> store;  // min code size, sub-blocks, terminator
};

// Walks the blocks of a GIF stream and collects each image's compressed data as the picture's
// reader would: the minimum code size byte and the sub-blocks up to and including the terminator.
std::vector<Frame> SplitFrames(const Bytes& gif) {
  using namespace gif_format;
  std::vector<Frame> frames;
  size_t p = kHeaderBytes;
  const auto u16 = [&](size_t at) { return gif[at] | gif[at + 1] << 8; };
  const auto tableBytes = [](uint8_t flags) { return 3u << ((flags & kTableSizeMask) + 1); };
  const uint8_t screenFlags = gif[p + 4];
  const int globalBits = (screenFlags & kTableSizeMask) + 1;
  p += 7;  // the logical screen descriptor
  if (screenFlags & kGlobalTableFlag) p += tableBytes(screenFlags);
  const auto skipSubBlocks = [&] {
    while (gif[p] != kBlockTerminator) p += 1 + gif[p];
    ++p;
  };
  while (p < gif.size() && gif[p] != kTrailer) {
    if (gif[p] == kExtensionIntroducer) {
      p += 2;  // introducer and label
      skipSubBlocks();
      continue;
    }
    Frame f;
    f.width = u16(p + 5);
    f.height = u16(p + 7);
    const uint8_t flags = gif[p + kImageDescriptorBytes];
    f.interlaced = flags & kInterlacedFlag;
    f.colorBits = flags & kLocalTableFlag ? (flags & kTableSizeMask) + 1 : globalBits;
    p += 1 + kImageDescriptorBytes;
    if (flags & kLocalTableFlag) p += tableBytes(flags);
    const size_t start = p;
    ++p;  // min code size
    skipSubBlocks();
    f.store = std::make_shared<TMemoryStream>(Bytes(gif.begin() + start, gif.begin() + p));
    frames.push_back(std::move(f));
  }
  return frames;
}

int BitsPerPixel(int colorBits) {
  return colorBits == 1 ? 1 : colorBits <= 4 ? 4 : 8;
}

struct Input {
  std::string name;
  Bytes file;
  std::vector<Frame> frames;
  int64_t framePixels = 0;
};

void BenchGiflib(benchmark::State& state, const Input* input) {
  Bytes buffer;
  for (auto _ : state) {
    if (!DecodeWithGiflib(input->file, buffer,
                          [](int, const uint8_t* p, size_t) { benchmark::DoNotOptimize(p); })) {
      state.SkipWithError("giflib failed");
      return;
    }
  }
  state.counters["px/s"] = benchmark::Counter(static_cast<double>(input->framePixels),
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// The product's path from a frame's compressed data to its pixel area: zero-fill the area,
// decode. False when an index did not fit the bits per pixel (the bench inputs have none).
bool DecodeFrame(const Frame& f, Bytes& area, int bitsPerPixel, bool interlaced) {
  const size_t size = DibStride(f.width, bitsPerPixel) * static_cast<size_t>(f.height);
  if (area.size() < size) area.resize(size);
  std::memset(area.data(), 0, size);
  return DecodeFramePixels(f.store->Bytes(), {f.width, f.height, bitsPerPixel, area.data()},
                           {.ColorBits = f.colorBits, .Interlaced = interlaced})
      .Fits;
}

void BenchDecodeFramePixels(benchmark::State& state, const Input* input) {
  Bytes area;
  for (auto _ : state) {
    for (const Frame& f : input->frames) {
      benchmark::DoNotOptimize(DecodeFrame(f, area, BitsPerPixel(f.colorBits), f.interlaced));
      benchmark::DoNotOptimize(area.data());
    }
  }
  state.counters["px/s"] = benchmark::Counter(static_cast<double>(input->framePixels),
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// Both decoders must agree on every index, in stream row order (giflib does not deinterlace).
bool SameIndices(const Input& input) {
  Bytes buffer, area;
  bool same = input.frames.size() > 0;
  const bool ok =
      DecodeWithGiflib(input.file, buffer, [&](int frame, const uint8_t* indices, size_t) {
        if (frame >= static_cast<int>(input.frames.size())) {
          same = false;
          return;
        }
        const Frame& f = input.frames[frame];
        same = same && DecodeFrame(f, area, 8, false);
        const size_t stride = DibStride(f.width, 8);
        for (int32_t y = 0; y < f.height; ++y)
          same = same && std::memcmp(area.data() + (f.height - 1 - y) * stride,
                                     indices + static_cast<size_t>(y) * f.width, f.width) == 0;
      });
  return ok && same;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("BONUS_BENCH_INPUTS");
  const std::filesystem::path inputs = dir ? dir : "build/bench-inputs";
  static std::vector<std::unique_ptr<Input>> loaded;
  for (const char* name :
       {"a_photo_1920x1080.gif", "e_photo_dither_1920x1080.gif", "d_interlaced_1920x1080.gif",
        "c_lineart_2000x2000.gif", "b_anim_480x270x64.gif", "b2_sticker_480x270x64.gif"}) {
    std::ifstream in(inputs / name, std::ios::binary);
    if (!in) continue;  // not generated: skipped
    auto input = std::make_unique<Input>();
    input->name = std::filesystem::path(name).stem().string();
    input->file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    input->frames = SplitFrames(input->file);
    for (const Frame& f : input->frames) input->framePixels += int64_t{f.width} * f.height;
    const Input* p = input.get();
    if (!SameIndices(*p)) {
      benchmark::RegisterBenchmark(("mismatch/" + p->name).c_str(), [](benchmark::State& s) {
        s.SkipWithError("DecodeFramePixels and giflib disagree");
        for (auto _ : s) {
        }
      });
    }
    benchmark::RegisterBenchmark(("giflib/" + p->name).c_str(), BenchGiflib, p);
    benchmark::RegisterBenchmark(("DecodeFramePixels/" + p->name).c_str(), BenchDecodeFramePixels,
                                 p);
    loaded.push_back(std::move(input));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
