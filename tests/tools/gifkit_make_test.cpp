// gifkit make, judged by what two decoders see in its output: this project's library and
// giflib. Inputs are bitmap files written by the toolkit, so the test needs no image library.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gif/gifimage.h"
#include "platform/core/stream.h"
#include "platform/gfx/graphics.h"
#include "tests/support/giflib_reader.h"

namespace fs = std::filesystem;

namespace {

using TPixelMaker = std::function<TPixel(int32_t x, int32_t y)>;

// Builds an opaque pixel 0xFFRRGGBB. Each argument must be 0..255 or it spills into the next
// channel. Rgb(0,128,0) gives 0xFF008000.
constexpr TPixel Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// A source picture is a size plus a function giving each pixel. Make writes it out as a bitmap,
// and CompareWithSources calls it again as the reference.
struct TSource {
  int32_t Width, Height;
  TPixelMaker Pixel;
};

class GifkitMakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the process id and the test name, so concurrent runs and separate
    // tests never share files. It is cleared before creation to drop leftovers, and again in
    // TearDown.
    dir_ = fs::temp_directory_path() /
           ("gifkit-make-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the sources as bitmap files and runs gifkit make on them with `options`; returns
  // the GIF it wrote.
  std::vector<uint8_t> Make(const std::vector<TSource>& sources, const std::string& options) {
    // Paths are wrapped in single quotes for the shell. Options are inserted unquoted, so the
    // shell splits them into separate arguments. Inputs are appended in source order, so output
    // frame i is checked against sources[i].
    std::string command = std::string("'") + GIFKIT_PATH + "' make " + options + " -o '" +
                          (dir_ / "out.gif").string() + "'";
    for (size_t i = 0; i < sources.size(); ++i) {
      TBitmap bitmap;
      // A 32-bit format lets each row be written directly as TPixel values.
      bitmap.SetPixelFormat(TPixelFormat::pf32bit);
      bitmap.SetSize(sources[i].Width, sources[i].Height);
      for (int32_t y = 0; y < sources[i].Height; ++y)
        for (int32_t x = 0; x < sources[i].Width; ++x)
          bitmap.PixelRow(y)[x] = sources[i].Pixel(x, y);
      TMemoryStream file;
      bitmap.WriteToStream(file);
      const fs::path path = dir_ / ("in-" + std::to_string(i) + ".bmp");
      file.SaveToFile(path.string());
      command += " '" + path.string() + "'";
    }
    // std::system returns a wait status, decoded by WIFEXITED and WEXITSTATUS. Failure is a
    // non-fatal EXPECT, so the test still goes on to read the output.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    TMemoryStream out;
    out.LoadFromFile((dir_ / "out.gif").string());
    return {out.Bytes().begin(), out.Bytes().end()};
  }

  fs::path dir_;
};

// Uses the frame's local colour map when present, otherwise the global one. x and y are relative
// to the frame rectangle, and RasterBits is row-major with the frame's width.
TPixel GiflibPixel(const GifFileType& gif, int frame, int32_t x, int32_t y) {
  const SavedImage& image = gif.SavedImages[frame];
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif.SColorMap;
  const GifColorType c = map->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
  return Rgb(c.Red, c.Green, c.Blue);
}

// Euclidean distance over red, green and blue, with alpha ignored. Black against white gives
// sqrt(3*255²) ≈ 441.7.
double Distance(TPixel a, TPixel b) {
  const auto channel = [](TPixel p, int shift) { return static_cast<int>(p >> shift & 0xFF); };
  double sum = 0;
  for (const int shift : {0, 8, 16}) {
    const int d = channel(a, shift) - channel(b, shift);
    sum += d * d;
  }
  return std::sqrt(sum);
}

// Every frame as both decoders see it: the same size and pixels in both; returns the mean
// colour distance to the sources.
double CompareWithSources(const std::vector<uint8_t>& gifBytes,
                          const std::vector<TSource>& sources) {
  TGIFImage picture;
  TMemoryStream stream(gifBytes);
  picture.ReadFromStream(stream);
  const auto giflib = ReadWithGiflib(gifBytes);
  // A huge error here makes every caller's bound check fail when giflib cannot read the bytes.
  if (!giflib) return 1e9;
  const GifFileType& gif = *giflib->Gif();
  EXPECT_EQ(picture.FrameCount(), static_cast<int>(sources.size()));
  EXPECT_EQ(gif.ImageCount, static_cast<int>(sources.size()));
  double total = 0;
  size_t count = 0;
  for (int i = 0; i < std::min<int>(picture.FrameCount(), gif.ImageCount); ++i) {
    const TSource& source = sources[static_cast<size_t>(i)];
    const TBitmap& ours = picture.FrameAt(i).FrameBitmap();
    EXPECT_FALSE(picture.FrameAt(i).DataDamaged);
    EXPECT_EQ(ours.Width(), source.Width);
    EXPECT_EQ(ours.Height(), source.Height);
    EXPECT_EQ(gif.SavedImages[i].ImageDesc.Width, source.Width);
    EXPECT_EQ(gif.SavedImages[i].ImageDesc.Height, source.Height);
    // Pixel comparison is skipped on a size mismatch so PixelAt stays inside both pictures.
    if (ours.Width() != source.Width || ours.Height() != source.Height) continue;
    int mismatches = 0;
    for (int32_t y = 0; y < source.Height; ++y)
      for (int32_t x = 0; x < source.Width; ++x) {
        const TPixel pixel = ours.PixelAt(x, y);
        // Agreement is checked between the two decoders. The error is measured from this library's
        // pixel to the source.
        mismatches += pixel != GiflibPixel(gif, i, x, y);
        total += Distance(pixel, source.Pixel(x, y));
        ++count;
      }
    EXPECT_EQ(mismatches, 0) << "frame " << i << ": the two decoders disagree";
  }
  // The mean over every compared pixel of every frame, or 0 when none were compared.
  return count == 0 ? 0 : total / static_cast<double>(count);
}

TSource FewColors(int32_t width, int32_t height, TPixel own) {
  // Two colours every frame has, and one of its own.
  return {width, height, [own](int32_t x, int32_t y) {
            // Diagonal stripes cycle through white, black and `own`, following (x+y) % 3.
            return (x + y) % 3 == 0 ? Rgb(255, 255, 255) : (x + y) % 3 == 1 ? Rgb(0, 0, 0) : own;
          }};
}

TSource Gradient(int32_t shift) {
  // 4096 colours: more than one table holds, and different in every frame.
  return {64, 64, [shift](int32_t x, int32_t y) {
            // Red x*4 and green y*4 (0..252) give 64*64 = 4096 distinct pairs. Blue shifts with
            // `shift`: x=10, y=20, shift=40 gives Rgb(40, 80, 140).
            return Rgb(static_cast<uint32_t>(x * 4), static_cast<uint32_t>(y * 4),
                       static_cast<uint32_t>((x + y + shift) * 2 % 256));
          }};
}

TEST_F(GifkitMakeTest, PicturesThatFitOneTableShareItAndKeepTheirColoursExactly) {
  // Five colours in all: white, black, red, green and blue. The largest frame, 16x8, sets the
  // logical screen.
  const std::vector<TSource> sources = {FewColors(16, 8, Rgb(255, 0, 0)),
                                        FewColors(16, 8, Rgb(0, 128, 0)),
                                        FewColors(8, 4, Rgb(0, 0, 255))};
  const std::vector<uint8_t> gif = Make(sources, "--delay 5,20 --loop 3 --dispose keep,background");
  EXPECT_EQ(CompareWithSources(gif, sources), 0.0);

  TGIFImage picture;
  TMemoryStream stream(gif);
  picture.ReadFromStream(stream);
  EXPECT_EQ(picture.LogicalScreenWidth(), 16);
  EXPECT_EQ(picture.LogicalScreenHeight(), 8);
  EXPECT_TRUE(picture.LoopEnabled);
  EXPECT_EQ(picture.LoopCount, 3);
  // Two delay and disposal values for three frames: the last given value is expected to carry over
  // to frame 2. Delays are in milliseconds, and GIF stores hundredths, hence the ×10 below.
  const uint16_t delays[] = {50, 200, 200};
  const TDisposalMethod disposals[] = {TDisposalMethod::dmDoNotDispose,
                                       TDisposalMethod::dmRestoreBackground,
                                       TDisposalMethod::dmRestoreBackground};
  for (int i = 0; i < picture.FrameCount(); ++i) {
    EXPECT_EQ(picture.FrameAt(i).DelayMs, delays[i]) << "frame " << i;
    EXPECT_EQ(picture.FrameAt(i).DisposalMethod, disposals[i]) << "frame " << i;
  }
  const auto giflib = ReadWithGiflib(gif);
  ASSERT_TRUE(giflib);
  ASSERT_NE(giflib->Gif()->SColorMap, nullptr);
  // 5 colours: 4-bit frames, whose table has 16 entries.
  EXPECT_EQ(giflib->Gif()->SColorMap->ColorCount, 16);
  for (int i = 0; i < giflib->Gif()->ImageCount; ++i) {
    // A null local map means the frame uses the shared global table.
    EXPECT_EQ(giflib->Gif()->SavedImages[i].ImageDesc.ColorMap, nullptr) << "frame " << i;
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(giflib->Gif(), i, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime * 10, delays[i]);
    // The cast assumes TDisposalMethod values equal the GIF disposal codes that giflib reports.
    EXPECT_EQ(control.DisposalMode, static_cast<int>(disposals[i]));
  }
}

TEST_F(GifkitMakeTest, AFewColoursGetTheSmallestTableThatHoldsThem) {
  // Three colours in all (and room for a transparent index): four entries, a 2-bit table.
  const std::vector<TSource> sources = {FewColors(16, 8, Rgb(255, 0, 0)),
                                        FewColors(16, 8, Rgb(255, 0, 0)),
                                        FewColors(16, 8, Rgb(255, 0, 0))};
  const std::vector<uint8_t> gif = Make(sources, "");
  const auto giflib = ReadWithGiflib(gif);
  ASSERT_TRUE(giflib);
  EXPECT_EQ(giflib->Gif()->ImageCount, 3);
  ASSERT_NE(giflib->Gif()->SColorMap, nullptr);
  EXPECT_EQ(giflib->Gif()->SColorMap->ColorCount, 4);
}

TEST_F(GifkitMakeTest, PicturesOfManyColoursGetTablesOfTheirOwn) {
  const std::vector<TSource> sources = {Gradient(0), Gradient(40), Gradient(80)};
  // Wu's quantizer on a smooth gradient: a few levels off on average; dithering trades a
  // larger mean error for the lack of banding.
  for (const auto& [options, bound] : {std::pair{"", 8.0}, std::pair{"--dither", 10.0}}) {
    SCOPED_TRACE(options);
    const std::vector<uint8_t> gif = Make(sources, options);
    const double error = CompareWithSources(gif, sources);
    EXPECT_LT(error, bound);
    RecordProperty(std::string("mean_error") + options, std::to_string(error));
    const auto giflib = ReadWithGiflib(gif);
    ASSERT_TRUE(giflib);
    // One table cannot serve such different pictures: each gets its own.
    EXPECT_NE(giflib->Gif()->SavedImages[1].ImageDesc.ColorMap, nullptr);
    EXPECT_NE(giflib->Gif()->SavedImages[2].ImageDesc.ColorMap, nullptr);
  }
}

TEST_F(GifkitMakeTest, FramesAfterTheFirstHoldOnlyWhatChanged) {
  // A background of 4096 colours (more than one table holds) under a white square that moves.
  std::vector<TSource> sources;
  for (int32_t f = 0; f < 4; ++f)
    sources.push_back({64, 64, [f](int32_t x, int32_t y) {
                         // A 6x6 white square at x = 10+8f, rows 20..25. It moves 8 pixels right
                         // each frame.
                         if (x >= 10 + 8 * f && x < 16 + 8 * f && y >= 20 && y < 26)
                           return Rgb(255, 255, 255);
                         return Gradient(0).Pixel(x, y);
                       }});
  for (const char* options : {"", "--dither"}) {
    SCOPED_TRACE(options);
    const std::vector<uint8_t> gif = Make(sources, options);
    const auto giflib = ReadWithGiflib(gif);
    ASSERT_TRUE(giflib);
    const GifFileType& g = *giflib->Gif();
    ASSERT_EQ(g.ImageCount, 4);
    // The first frame must cover the whole 64x64 screen.
    EXPECT_EQ(g.SavedImages[0].ImageDesc.Width * g.SavedImages[0].ImageDesc.Height, 64 * 64);
    // The old square and the new one, 14 x 6, even where the background is dithered.
    for (int i = 1; i < 4; ++i) {
      // Frame i must span the old square at 10+8(i-1) through the new one ending at 16+8i. That is
      // 8 + 6 = 14 columns wide and 6 rows high.
      EXPECT_EQ(g.SavedImages[i].ImageDesc.Left, 10 + 8 * (i - 1)) << "frame " << i;
      EXPECT_EQ(g.SavedImages[i].ImageDesc.Width, 14) << "frame " << i;
      EXPECT_EQ(g.SavedImages[i].ImageDesc.Height, 6) << "frame " << i;
    }
  }
}

TEST_F(GifkitMakeTest, GreyLevelsShareOneTable) {
  const std::vector<TSource> sources = {Gradient(0), Gradient(100)};
  const std::vector<uint8_t> gif = Make(sources, "--gray --loop none");
  TGIFImage picture;
  TMemoryStream stream(gif);
  picture.ReadFromStream(stream);
  EXPECT_FALSE(picture.LoopEnabled);
  ASSERT_EQ(picture.FrameCount(), 2);
  for (int i = 0; i < 2; ++i) {
    // With --gray, neither frame has a local table, so both use the global grey table.
    EXPECT_FALSE(picture.FrameAt(i).OwnColorTable);
    const TBitmap& bitmap = picture.FrameAt(i).FrameBitmap();
    for (int32_t y = 0; y < bitmap.Height(); ++y)
      for (int32_t x = 0; x < bitmap.Width(); ++x) {
        const TPixel p = bitmap.PixelAt(x, y);
        // Every decoded pixel must be grey, with red, green and blue equal.
        ASSERT_TRUE((p & 0xFF) == (p >> 8 & 0xFF) && (p & 0xFF) == (p >> 16 & 0xFF))
            << "frame " << i << " pixel " << x << "," << y;
      }
  }
  const auto giflib = ReadWithGiflib(gif);
  ASSERT_TRUE(giflib);
  EXPECT_EQ(giflib->Gif()->ImageCount, 2);
}

}  // namespace
