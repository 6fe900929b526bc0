// The work whose instructions bench/callgrind.sh counts, one case per run:
//
//   instruction_probe decode FILE REPEATS    every frame's bitmap made from its compressed data
//   instruction_probe compose FILE REPEATS   the view's first pass: the file read into the view's
//                                            picture and every frame composed and painted into a
//                                            32-bit canvas, decoding included
//
// One untimed run comes first, so that the measured ones reuse what a player keeps between files
// (the view, its canvas, the decoder's workspace). The REPEATS measured runs happen inside
// MeasuredRuns, which callgrind counts alone (--toggle-collect=MeasuredRuns). The program prints
// the pixels one run handles: frame pixels for decode, canvas pixels (screen x frames) for
// compose. On stderr it says how many minor page faults (fresh memory touched) a measured run
// caused.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "bench/view_player.h"
#include "gif/gifimage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every frame's bitmap made afresh: the cached bitmaps are dropped, so each one decodes again.
void DecodeEveryFrame(TGIFImage& picture) {
  for (int32_t i = 0; i < picture.FrameCount(); ++i) {
    TGIFFrame& frame = picture.FrameAt(i);
    frame.RenewBitmap();
    if (frame.FrameBitmap().DibBits().empty() && frame.FrameWidth() > 0) std::abort();
  }
}

int64_t FramePixels(TGIFImage& picture) {
  int64_t pixels = 0;
  for (int32_t i = 0; i < picture.FrameCount(); ++i) {
    const TPoint size = picture.FrameAt(i).SharedItem().PixelSize;
    pixels += int64_t{size.X} * size.Y;
  }
  return pixels;
}

// The counted region; kept out of line so that callgrind can toggle on its name.
[[gnu::noinline]] void MeasuredRuns(int repeats, const std::function<void()>& run) {
  for (int i = 0; i < repeats; ++i) run();
}

// Fresh pages touched so far.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

int Usage() {
  std::fprintf(stderr, "usage: instruction_probe decode|compose FILE REPEATS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const bool compose = std::strcmp(argv[1], "compose") == 0;
  if (!compose && std::strcmp(argv[1], "decode") != 0) return Usage();
  const int repeats = std::atoi(argv[3]);
  std::ifstream in(argv[2], std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), {});
  if (!in.good() && !in.eof()) return Usage();
  if (file.empty() || repeats < 1) return Usage();
  SetUIThread();
  if (compose) {
    // The first pass over a file: read, then every frame composed and painted.
    TViewPlayer player;
    TKeptFile kept(file);
    const auto playFile = [&] {
      player.Load(kept.Stream());
      player.PlayAll();
    };
    playFile();
    const long faults = MinorFaults();
    MeasuredRuns(repeats, playFile);
    std::printf("%lld\n", static_cast<long long>(player.CanvasPixels()));
    std::fprintf(stderr, "minor page faults per measured pass: %.1f\n",
                 static_cast<double>(MinorFaults() - faults) / repeats);
  } else {
    TGIFImage picture;
    TMemoryStream stream(file);
    ReadGIFStream(picture, static_cast<int32_t>(file.size()), stream, false);
    DecodeEveryFrame(picture);
    MeasuredRuns(repeats, [&] { DecodeEveryFrame(picture); });
    std::printf("%lld\n", static_cast<long long>(FramePixels(picture)));
  }
  return 0;
}
