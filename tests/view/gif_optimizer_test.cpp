// The frame optimizer: screens encoded by EncodeScreens come back the same through this library's
// view and through giflib composed by the GIF89a rules; OptimizeGif over every animation of the
// test data keeps every composed screen, delay, loop count and comment, and never grows a file.
#include "view/gif_optimizer.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gif/gif_writer.h"
#include "platform/core/error.h"
#include "tests/support/giflib_reader.h"

namespace fs = std::filesystem;

namespace {

using TScreen = std::vector<uint32_t>;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool ReadPicture(const std::vector<uint8_t>& bytes, TGIFImage& picture) {
  try {
    TMemoryStream stream(bytes);
    ReadGIFStream(picture, static_cast<int32_t>(bytes.size()), stream, false);
  } catch (const Exception&) {
    return false;
  }
  return picture.FrameCount() > 0;
}

std::vector<TScreen> ViewScreens(TGIFImage& picture) {
  TComposedScreens screens(picture);
  std::vector<TScreen> result;
  for (int32_t i = 0; i < screens.ScreenCount(); ++i) {
    TScreen screen(static_cast<size_t>(screens.ScreenWidth()) *
                   static_cast<size_t>(screens.ScreenHeight()));
    screens.Screen(i, screen);
    result.push_back(std::move(screen));
  }
  return result;
}

// giflib's frames composed by the GIF89a rules: a clear screen, each frame's non-transparent
// pixels drawn over it, then its area cleared (disposal 2) or the screen restored (disposal 3).
std::vector<TScreen> GiflibScreens(const std::vector<uint8_t>& bytes) {
  std::vector<TScreen> result;
  const std::unique_ptr<TGiflibFile> file = ReadWithGiflib(bytes);
  if (!file) return result;
  GifFileType& gif = *file->Gif();
  const int width = gif.SWidth, height = gif.SHeight;
  TScreen screen(static_cast<size_t>(width) * static_cast<size_t>(height), kClearPixel);
  for (int i = 0; i < gif.ImageCount; ++i) {
    const SavedImage& image = gif.SavedImages[i];
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(&gif, i, &control);
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif.SColorMap;
    const TScreen saved = screen;
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        const int sx = d.Left + x, sy = d.Top + y;
        if (index == control.TransparentColor || sx >= width || sy >= height) continue;
        const GifColorType c = map->Colors[index];
        screen[static_cast<size_t>(sy) * width + sx] =
            uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue;
      }
    result.push_back(screen);
    if (control.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = d.Top; y < std::min(height, d.Top + d.Height); ++y)
        for (int x = d.Left; x < std::min(width, d.Left + d.Width); ++x)
          screen[static_cast<size_t>(y) * width + x] = kClearPixel;
    } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
      screen = saved;
    }
  }
  return result;
}

class TListedScreens : public TScreenSource {
 public:
  TListedScreens(int32_t width, int32_t height, std::vector<TScreen> screens)
      : width_(width), height_(height), screens_(std::move(screens)) {}
  int32_t ScreenWidth() const override { return width_; }
  int32_t ScreenHeight() const override { return height_; }
  int32_t ScreenCount() const override { return static_cast<int32_t>(screens_.size()); }
  void Screen(int32_t index, std::span<uint32_t> pixels) override {
    std::copy(screens_[index].begin(), screens_[index].end(), pixels.begin());
  }

 private:
  int32_t width_, height_;
  std::vector<TScreen> screens_;
};

// The screens encoded into a new picture and written.
std::vector<uint8_t> EncodeAndWrite(TListedScreens& screens, TGIFImage& picture) {
  for (int32_t i = 0; i < screens.ScreenCount(); ++i) {
    auto frame = std::make_unique<TGIFFrame>(&picture);
    frame->DelayMs = 100;
    picture.AddFrame(std::move(frame));
  }
  picture.LoopEnabled = true;
  picture.LoopCount = 0;
  EncodeScreens(screens, picture);
  TMemoryStream out;
  WriteGIFStream(picture, out, false);
  return out.Storage();
}

TScreen Filled(int32_t w, int32_t h, uint32_t color) {
  return TScreen(static_cast<size_t>(w) * static_cast<size_t>(h), color);
}

struct TScreensCase {
  const char* Name;
  int32_t Width, Height;
  std::vector<TScreen> Screens;
};

std::vector<TScreensCase> ScreenCases() {
  std::vector<TScreensCase> cases;
  {  // a hole opens where a frame showed colour, then closes again
    TScreen one = Filled(6, 4, 0xFF0000), two = one, three = one;
    two[7] = two[8] = kClearPixel;
    three[7] = 0x00FF00;
    cases.push_back({"hole", 6, 4, {one, two, three, one}});
  }
  {  // clear borders from the start and a frame that repeats the one before
    TScreen one = Filled(5, 5, kClearPixel);
    one[12] = 0x123456;
    TScreen two = one;
    two[13] = 0x654321;
    cases.push_back({"clear-start", 5, 5, {one, one, two, two}});
  }
  {  // 600 colours over three frames, 200 in each: local tables
    std::vector<TScreen> screens;
    for (uint32_t f = 0; f < 3; ++f) {
      TScreen s(400);
      for (uint32_t p = 0; p < 400; ++p) s[p] = (f << 16) | (p % 200) * 7;
      screens.push_back(s);
    }
    cases.push_back({"many-colours", 20, 20, screens});
  }
  {  // one opaque frame
    TScreen s(12);
    for (uint32_t p = 0; p < 12; ++p) s[p] = p * 0x010203;
    cases.push_back({"single", 4, 3, {s}});
  }
  return cases;
}

TEST(EncodeScreensTest, EveryReaderShowsTheScreensGiven) {
  for (const TScreensCase& c : ScreenCases()) {
    SCOPED_TRACE(c.Name);
    TListedScreens source(c.Width, c.Height, c.Screens);
    TGIFImage picture;
    const std::vector<uint8_t> bytes = EncodeAndWrite(source, picture);
    TGIFImage reread;
    ASSERT_TRUE(ReadPicture(bytes, reread));
    EXPECT_EQ(reread.LogicalScreenWidth(), c.Width);
    EXPECT_EQ(reread.LogicalScreenHeight(), c.Height);
    EXPECT_EQ(ViewScreens(reread), c.Screens);
    EXPECT_EQ(GiflibScreens(bytes), c.Screens);
  }
}

TEST(EncodeScreensTest, LaterFramesHoldOnlyTheChangedRectangle) {
  const int32_t w = 40, h = 30;
  std::vector<TScreen> screens;
  for (int32_t f = 0; f < 4; ++f) {
    TScreen s = Filled(w, h, 0x202020);
    for (int32_t y = 10; y < 13; ++y)
      for (int32_t x = 5 + f * 6; x < 8 + f * 6; ++x) s[y * w + x] = 0xFFFF00;
    screens.push_back(s);
  }
  TListedScreens source(w, h, screens);
  TGIFImage picture;
  EncodeAndWrite(source, picture);
  EXPECT_EQ(picture.FrameAt(0).FrameWidth(), w);
  for (int i = 1; i < 4; ++i) {
    // The square moves 6 pixels right: the old and new squares' union, 9 x 3.
    EXPECT_EQ(picture.FrameAt(i).FrameOrigin.X, 5 + (i - 1) * 6);
    EXPECT_EQ(picture.FrameAt(i).FrameOrigin.Y, 10);
    EXPECT_EQ(picture.FrameAt(i).FrameWidth(), 9);
    EXPECT_EQ(picture.FrameAt(i).FrameHeight(), 3);
  }
}

TEST(EncodeScreensTest, AFrameChangingMoreThan256ColoursFails) {
  TScreen one = Filled(30, 30, 0), two(900);
  for (uint32_t p = 0; p < 900; ++p) two[p] = p + 1;
  TListedScreens source(30, 30, {one, two});
  TGIFImage picture;
  EXPECT_THROW(EncodeAndWrite(source, picture), EInvalidGraphicOperation);
}

// giflib's application extensions before each image, loop blocks left out: the identifier and
// the sub-blocks of each. Nothing when giflib refuses the file.
std::optional<std::vector<std::vector<std::string>>> ApplicationBlocks(
    const std::vector<uint8_t>& bytes) {
  std::vector<std::vector<std::string>> frames;
  const auto file = std::make_unique<TGiflibFile>(bytes);
  if (file->Gif() == nullptr || DGifSlurp(file->Gif()) != GIF_OK) return std::nullopt;
  const GifFileType& gif = *file->Gif();
  for (int i = 0; i < gif.ImageCount; ++i) {
    std::vector<std::string> blocks;
    bool inLoopBlock = false;
    const SavedImage& image = gif.SavedImages[i];
    for (int b = 0; b < image.ExtensionBlockCount; ++b) {
      const ExtensionBlock& block = image.ExtensionBlocks[b];
      const std::string data(reinterpret_cast<const char*>(block.Bytes), block.ByteCount);
      if (block.Function == APPLICATION_EXT_FUNC_CODE)
        inLoopBlock = data == "NETSCAPE2.0" || data == "ANIMEXTS1.0";
      else if (block.Function != CONTINUE_EXT_FUNC_CODE)
        inLoopBlock = false;
      if (!inLoopBlock &&
          (block.Function == APPLICATION_EXT_FUNC_CODE || block.Function == CONTINUE_EXT_FUNC_CODE))
        blocks.push_back(data);
    }
    frames.push_back(blocks);
  }
  return frames;
}

std::vector<uint32_t> Delays(TGIFImage& picture) {
  std::vector<uint32_t> delays;
  for (int i = 0; i < picture.FrameCount(); ++i) delays.push_back(picture.FrameAt(i).TrueDelayMs());
  return delays;
}

std::vector<std::string> Comments(TGIFImage& picture) {
  std::vector<std::string> lines(picture.HeaderData().CommentLines.begin(),
                                 picture.HeaderData().CommentLines.end());
  for (int i = 0; i < picture.FrameCount(); ++i)
    if (const TStringList* comment = picture.FrameAt(i).CommentOf(false))
      lines.insert(lines.end(), comment->begin(), comment->end());
  return lines;
}

// Every GIF of the test data that the library reads: the optimized file is never larger, and
// when it was written anew, this library and giflib show every screen as the input showed it,
// and the delays, loop count, comments and application extensions are the input's.
TEST(OptimizeGifTest, EveryTestAnimationKeepsItsScreens) {
  int rewritten = 0;
  for (const auto& entry : fs::recursive_directory_iterator(BONUS_TEST_DATA)) {
    // The decompression bombs hold no animation, only work for the decoder.
    if (entry.path().extension() != ".gif" || entry.path().parent_path().filename() == "bombs")
      continue;
    const std::vector<uint8_t> input = ReadFile(entry.path());
    TGIFImage picture;
    if (!ReadPicture(input, picture)) continue;
    SCOPED_TRACE(entry.path().string());
    const std::vector<uint8_t> output = OptimizeGif(picture, input);
    EXPECT_LE(output.size(), input.size());
    if (output == input) continue;
    ++rewritten;
    TGIFImage reread;
    ASSERT_TRUE(ReadPicture(output, reread));
    const std::vector<TScreen> expected = ViewScreens(picture);
    EXPECT_EQ(ViewScreens(reread), expected);
    EXPECT_EQ(GiflibScreens(output), expected);
    EXPECT_EQ(Delays(reread), Delays(picture));
    EXPECT_EQ(reread.LoopEnabled && reread.FrameCount() > 1,
              picture.LoopEnabled && picture.FrameCount() > 1);
    if (picture.LoopEnabled && picture.FrameCount() > 1) {
      EXPECT_EQ(reread.LoopCount, picture.LoopCount);
    }
    EXPECT_EQ(Comments(reread), Comments(picture));
    if (const auto blocks = ApplicationBlocks(input)) {
      EXPECT_EQ(ApplicationBlocks(output), blocks);
    }
  }
  EXPECT_GT(rewritten, 0);
}

struct TMixCase {
  const char* Name;
  std::vector<TScreen> Screens;  // 8 x 6
  bool InterlaceSecond;  // rows of frame 1 all alike: the flag leaves its pixels as they are
  std::vector<uint32_t> DelaysMs;
};

// An input written by this library with two changes the optimizer undoes or keeps: frame 0
// carries a copy of the global table (larger than need be) and frame 1 may be flagged interlaced,
// which leaves its data as small as the optimizer's own. The optimized file is smaller, keeps
// frame 1 as the input has it (ties go to the input's frame; a restore-to-background disposal
// comes with it where the next screen clears pixels), every screen, and delays of any length.
TEST(OptimizeGifTest, KeepsTheInputsOwnFrameWhereNothingSmallerIsFound) {
  const TScreen plain = Filled(8, 6, 0x102030);
  TScreen stripe = plain, cleared = plain;
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 2; x < 6; ++x) {
      stripe[y * 8 + x] = x % 2 ? 0xE0A000 : 0x00A0E0;
      cleared[y * 8 + x] = kClearPixel;
    }
  const TMixCase cases[] = {
      {"interlaced frame kept", {plain, stripe}, true, {100, 100}},
      {"kept frame clears for the next", {plain, stripe, cleared}, true, {100, 100, 100}},
      {"delays beyond 16-bit milliseconds", {plain, stripe}, false, {65540, 655350}},
  };
  for (const TMixCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TListedScreens source(8, 6, c.Screens);
    TGIFImage made;
    TGIFImage changed;
    ASSERT_TRUE(ReadPicture(EncodeAndWrite(source, made), changed));
    changed.FrameAt(0).OwnColorTable = true;
    changed.FrameAt(1).IsInterlaced = c.InterlaceSecond;
    for (int i = 0; i < changed.FrameCount(); ++i)
      changed.FrameAt(i).SetTrueDelayMs(c.DelaysMs[static_cast<size_t>(i)]);
    TMemoryStream written;
    WriteGIFStream(changed, written, false);
    const std::vector<uint8_t> input = written.Storage();

    TGIFImage picture;
    ASSERT_TRUE(ReadPicture(input, picture));
    ASSERT_EQ(ViewScreens(picture), c.Screens);
    const std::vector<uint8_t> output = OptimizeGif(picture, input);
    EXPECT_LT(output.size(), input.size());
    TGIFImage reread;
    ASSERT_TRUE(ReadPicture(output, reread));
    EXPECT_EQ(ViewScreens(reread), c.Screens);
    EXPECT_EQ(GiflibScreens(output), c.Screens);
    EXPECT_EQ(Delays(reread), c.DelaysMs);
    EXPECT_FALSE(reread.FrameAt(0).OwnColorTable);
    EXPECT_EQ(reread.FrameAt(1).IsInterlaced, c.InterlaceSecond);
    const auto data = [](TGIFImage& p) {
      return p.FrameAt(1).SharedItem().CompressedData->Storage();
    };
    EXPECT_EQ(data(reread), data(picture));
  }
}

// Screens offered with another picture's frames as their own: frames that show other pixels are
// not kept, however small (here: one colour where the screen needs seven).
class TScreensWithFrames : public TListedScreens {
 public:
  TScreensWithFrames(int32_t w, int32_t h, std::vector<TScreen> screens, TGIFImage& frames)
      : TListedScreens(w, h, std::move(screens)), frames_(frames) {}
  const TGIFFrame* SourceFrame(int32_t index) override { return &frames_.FrameAt(index); }

 private:
  TGIFImage& frames_;
};

TEST(EncodeScreensTest, SourceFramesThatShowOtherPixelsAreNotKept) {
  const int32_t w = 32, h = 24;
  const TScreen plain = Filled(w, h, 0x102030);
  TScreen one = plain, other = plain;
  for (int32_t p = 4 * w; p < 20 * w; ++p) {
    one[p] = 0xE0A000;
    other[p] = 0x00A0E0 + static_cast<uint32_t>(p * p % 7) * 0x1000;
  }
  TListedScreens first(w, h, {plain, one});
  TGIFImage made, frames;
  ASSERT_TRUE(ReadPicture(EncodeAndWrite(first, made), frames));
  TScreensWithFrames second(w, h, {plain, other}, frames);
  TGIFImage picture;
  const std::vector<uint8_t> bytes = EncodeAndWrite(second, picture);
  TGIFImage reread;
  ASSERT_TRUE(ReadPicture(bytes, reread));
  EXPECT_EQ(ViewScreens(reread), (std::vector<TScreen>{plain, other}));
  EXPECT_EQ(GiflibScreens(bytes), (std::vector<TScreen>{plain, other}));
}

}  // namespace
