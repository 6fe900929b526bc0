// Encodes the index frames of the benchmark GIFs with EncodeFramePixels and with giflib's
// EGifPutLine side by side (MB/s of one-byte pixels, image data bytes), and reduces true-colour
// photos to 256 colours (Mpx/s, mean RGB distance to the original).
//
// Inputs: the directory in BONUS_BENCH_INPUTS (default build/bench-inputs) holding the files of
// make-inputs.sh; the photos (*.ppm) come from bench/quantize_compare.sh. Missing files are
// skipped.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gif/dib_rows.h"
#include "platform/gfx/bitmap_file.h"
#include "platform/gfx/color_reduction.h"

namespace {

// One GIF frame held in both layouts the two encoders take: giflib reads `indices`,
// EncodeFramePixels reads `rows`.
struct TFrame {
  int32_t width = 0, height = 0;
  // LoadGif picks this from the size of the frame's colour map unless a width is forced, and
  // PackRows packs `rows` at this width.
  int bits = 8;                  // as the GIF writer would store it: 1, 4 or 8
  std::vector<uint8_t> indices;  // one byte per pixel, top row first
  std::vector<uint8_t> rows;     // the same packed into bottom-up bitmap rows
  std::vector<GifColorType> colors;
};

struct TGifInput {
  std::string name;
  std::vector<TFrame> frames;
  // Sum of width times height over all frames; at one byte per pixel it is also the byte count one
  // encode pass handles.
  int64_t pixels = 0;
};

std::string InputPath(const std::string& file) {
  const char* dir = std::getenv("BONUS_BENCH_INPUTS");
  // The variable is used only when set and non-empty, so an empty value still falls back to
  // build/bench-inputs.
  return std::string(dir && *dir ? dir : "build/bench-inputs") + "/" + file;
}

// Fills the bottom-up rows by ORing into a zeroed buffer, so each index must fit in `bits` or it
// would spill into its neighbours' bits.
std::vector<uint8_t> PackRows(const TFrame& f) {
  const size_t stride = DibStride(f.width, f.bits);
  std::vector<uint8_t> rows(stride * f.height);
  for (int32_t y = 0; y < f.height; ++y) {
    // Index row y lands in bitmap row height-1-y, so the top row of the picture is stored last.
    uint8_t* row = rows.data() + (f.height - 1 - y) * stride;
    for (int32_t x = 0; x < f.width; ++x) {
      const uint8_t p = f.indices[static_cast<size_t>(y) * f.width + x];
      if (f.bits == 8) row[x] = p;
      // An even x goes to the high nibble and an odd x to the low one: x=3 with index 5 sets the
      // low nibble of row[1].
      if (f.bits == 4) row[x / 2] |= x % 2 ? p : p << 4;
      // The leftmost pixel takes the top bit: x=0 shifts by 7 and x=9 shifts by 6 in row[1].
      if (f.bits == 1) row[x / 8] |= p << (7 - x % 8);
    }
  }
  return rows;
}

// The frames of a GIF as index rows; `forceBits` 8 keeps 2-colour frames at 8 bits per pixel.
std::optional<TGifInput> LoadGif(const std::string& file, const std::string& name,
                                 int forceBits = 0) {
  int error = 0;
  // A missing or unreadable file gives nullopt here, and main then drops that input.
  GifFileType* gif = DGifOpenFileName(InputPath(file).c_str(), &error);
  if (!gif) return std::nullopt;
  // Closes the handle on every return path, the failed DGifSlurp included.
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> closer(gif, [](GifFileType* g) {
    int e = 0;
    DGifCloseFile(g, &e);
  });
  if (DGifSlurp(gif) != GIF_OK) return std::nullopt;
  TGifInput input{name, {}, 0};
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    TFrame frame;
    frame.width = image.ImageDesc.Width;
    frame.height = image.ImageDesc.Height;
    // For example, 2 colours give 1 bit, 16 give 4 and 17 give 8; forceBits 8 keeps a 2-colour
    // frame at one byte per pixel.
    frame.bits = forceBits ? forceBits : map->ColorCount <= 2 ? 1 : map->ColorCount <= 16 ? 4 : 8;
    frame.indices.assign(image.RasterBits,
                         image.RasterBits + static_cast<size_t>(frame.width) * frame.height);
    frame.rows = PackRows(frame);
    frame.colors.assign(map->Colors, map->Colors + map->ColorCount);
    input.pixels += int64_t{frame.width} * frame.height;
    input.frames.push_back(std::move(frame));
  }
  return input;
}

// `out` is cleared at the start of each iteration, so after the loop data_bytes is the size of one
// full pass over all frames.
void EncodeOurs(benchmark::State& state, const TGifInput& input) {
  TMemoryStream out;
  for (auto _ : state) {
    out.Clear();
    for (const TFrame& f : input.frames)
      EncodeFramePixels(out, {f.width, f.height, f.bits, f.rows.data()}, nullptr);
    benchmark::DoNotOptimize(out.Memory());
  }
  // Bytes are counted as frame pixels, so the reported MB/s matches the giflib benchmark's figure
  // for the same input.
  state.SetBytesProcessed(state.iterations() * input.pixels);
  state.counters["data_bytes"] = static_cast<double>(out.Size());
}

// giflib's output callback: UserData is the vector handed to EGifOpen, and returning `count`
// reports that every byte was written.
int AppendToVector(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

// Writes a whole GIF file in each iteration but counts only the image data of each frame, so
// data_bytes compares with EncodeFramePixels' output.
void EncodeGiflib(benchmark::State& state, const TGifInput& input) {
  std::vector<uint8_t> out;
  int64_t dataBytes = 0;
  for (auto _ : state) {
    out.clear();
    dataBytes = 0;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendToVector, &error);
    // A fixed screen size with no global colour map, so each frame carries its own map.
    EGifPutScreenDesc(gif, 4096, 4096, 8, 0, nullptr);
    for (const TFrame& f : input.frames) {
      // The map is built and freed inside the timed loop for every frame, so its cost is part of
      // giflib's time.
      ColorMapObject* map = GifMakeMapObject(static_cast<int>(f.colors.size()), f.colors.data());
      EGifPutImageDesc(gif, 0, 0, f.width, f.height, false, map);
      // The minimum code size byte is the last byte the image descriptor call writes.
      const size_t dataStart = out.size() - 1;
      // Lines go in top row first from the one-byte indices; the const_cast is there because
      // EGifPutLine takes a non-const pointer.
      for (int32_t y = 0; y < f.height; ++y)
        EGifPutLine(gif, const_cast<uint8_t*>(f.indices.data()) + static_cast<size_t>(y) * f.width,
                    f.width);
      // Counts everything written from the code size byte through the frame's last line.
      dataBytes += static_cast<int64_t>(out.size() - dataStart);
      GifFreeMapObject(map);
    }
    EGifCloseFile(gif, &error);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * input.pixels);
  state.counters["data_bytes"] = static_cast<double>(dataBytes);
}

struct TPhoto {
  std::string name;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

// A binary PPM (P6, maxval 255) as written by ImageMagick.
std::optional<TPhoto> LoadPpm(const std::string& file, const std::string& name) {
  std::ifstream in(InputPath(file), std::ios::binary);
  std::string magic;
  int maxValue = 0;
  TPhoto photo;
  photo.name = name;
  // A header with a comment line, another magic value or another maxval fails here and gives
  // nullopt.
  if (!(in >> magic >> photo.width >> photo.height >> maxValue) || magic != "P6" || maxValue != 255)
    return std::nullopt;
  // Skips the single whitespace byte that separates maxval from the raster.
  in.get();
  std::vector<uint8_t> rgb(static_cast<size_t>(photo.width) * photo.height * 3);
  // A file shorter than width*height*3 bytes of raster gives nullopt.
  if (!in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())))
    return std::nullopt;
  for (size_t i = 0; i < rgb.size(); i += 3)
    photo.pixels.push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
  return photo;
}

// The mean Euclidean RGB distance from each pixel to its palette colour: 0x0A0A0A against 0x0D0E0A
// gives differences 0, 4 and 3, so 5.
double MeanError(const TPhoto& photo, const TReducedImage& image) {
  double sum = 0;
  for (size_t i = 0; i < photo.pixels.size(); ++i) {
    // Indices hold one entry per pixel in the same top-row-first order as `pixels`.
    const uint32_t a = photo.pixels[i], b = image.Palette[image.Indices[i]];
    double squares = 0;
    for (const int shift : {0, 8, 16}) {
      const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
      squares += d * d;
    }
    sum += std::sqrt(squares);
  }
  return sum / static_cast<double>(photo.pixels.size());
}

void Reduce(benchmark::State& state, const TPhoto& photo, bool dither) {
  TReducedImage image;
  for (auto _ : state) {
    // The whole reduction runs in each iteration; the counters below read only the last
    // iteration's result.
    image = ReduceColors(photo.pixels, photo.width, photo.height, dither);
    benchmark::DoNotOptimize(image.Indices.data());
  }
  // Items are pixels, so the rate is reported in pixels per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(photo.pixels.size()));
  state.counters["colors"] = static_cast<double>(image.Palette.size());
  state.counters["mean_error"] = MeanError(photo, image);
}

// True-colour pixels to GIF image data: the work of `convert photo.png photo.gif` less the PNG
// decoding and the file around the data.
void ReduceAndEncode(benchmark::State& state, const TPhoto& photo) {
  TMemoryStream out;
  for (auto _ : state) {
    // Reduction without dithering runs inside the timed loop with the encode, giving the combined
    // cost of both.
    const TReducedImage image = ReduceColors(photo.pixels, photo.width, photo.height, false);
    // Bottom-up rows padded to 4 bytes, as a bitmap holds them.
    const size_t stride = (static_cast<size_t>(photo.width) + 3) / 4 * 4;
    std::vector<uint8_t> rows(stride * photo.height);
    for (int32_t y = 0; y < photo.height; ++y)
      std::copy_n(image.Indices.begin() + static_cast<size_t>(y) * photo.width, photo.width,
                  rows.begin() + static_cast<size_t>(photo.height - 1 - y) * stride);
    out.Clear();
    // Always 8 bits per pixel, since the rows hold one byte per index.
    EncodeFramePixels(out, {photo.width, photo.height, 8, rows.data()}, nullptr);
    benchmark::DoNotOptimize(out.Memory());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(photo.pixels.size()));
  state.counters["data_bytes"] = static_cast<double>(out.Size());
}

}  // namespace

int main(int argc, char** argv) {
  static std::vector<TGifInput> gifs;
  // Inputs whose files are missing come back empty and are skipped, so no benchmark is registered
  // for them.
  for (auto input : {LoadGif("a_photo_1920x1080.gif", "a_photo"),
                     LoadGif("e_photo_dither_1920x1080.gif", "e_dithered"),
                     LoadGif("c_lineart_2000x2000.gif", "c_lineart_1bit"),
                     LoadGif("c_lineart_2000x2000.gif", "c_lineart_as_8bit", 8),
                     LoadGif("b_anim_480x270x64.gif", "b_anim_64_frames")})
    if (input) gifs.push_back(std::move(*input));
  // Each GIF gets one benchmark per encoder over identical frames.
  for (const TGifInput& input : gifs) {
    benchmark::RegisterBenchmark(("Encode/" + input.name + "/ours").c_str(), EncodeOurs, input)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Encode/" + input.name + "/giflib").c_str(), EncodeGiflib, input)
        ->Unit(benchmark::kMillisecond);
  }

  static std::vector<TPhoto> photos;
  for (auto photo :
       {LoadPpm("photo_1920x1080.ppm", "plasma_1920x1080"), LoadPpm("rose.ppm", "rose"),
        LoadPpm("logo.ppm", "logo"), LoadPpm("wizard.ppm", "wizard")})
    if (photo) photos.push_back(std::move(*photo));
  for (const TPhoto& photo : photos) {
    // Each photo gets a plain and a dithered reduction, then the combined reduce-and-encode run.
    for (const bool dither : {false, true})
      benchmark::RegisterBenchmark(
          ("Reduce/" + photo.name + (dither ? "/dither" : "/plain")).c_str(), Reduce, photo, dither)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ReduceAndEncode/" + photo.name).c_str(), ReduceAndEncode, photo)
        ->Unit(benchmark::kMillisecond);
  }

  // Runs after every registration, so command-line filters see all the registered names.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
