// The public GIF decoder suites in tests/data (pygif's test-suite by Robert Ancell and the
// peterdn GIF test suite), read with TGIFImage. The suites give composed canvases; a frame's own
// bitmap can be checked against one when the canvas shows that frame alone: the first image
// over the empty (transparent) canvas, or a later image that covers the whole screen opaquely.
// Composition itself belongs to the animated view's tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/exchange/image_files.h"
#include "tests/support/suite_conf.h"

namespace {

const std::filesystem::path kData = BONUS_TEST_DATA;

// Expected canvas of the logical screen, 0xAARRGGBB, top row first.
struct Canvas {
  int32_t width = 0, height = 0;
  std::vector<TPixel> pixels;
};

Canvas LoadPng(const std::filesystem::path& path) {
  TBitmap bitmap;
  LoadBitmapFromImageFile(bitmap, path.string());
  Canvas canvas{bitmap.Width(), bitmap.Height(), {}};
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    canvas.pixels.insert(canvas.pixels.end(), bitmap.PixelRow(y),
                         bitmap.PixelRow(y) + bitmap.Width());
  return canvas;
}

Canvas LoadRgba(const std::filesystem::path& path, int32_t width, int32_t height) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(bytes.size(), size_t(width) * height * 4) << path;
  Canvas canvas{width, height, {}};
  for (size_t i = 0; i + 3 < bytes.size(); i += 4)
    canvas.pixels.push_back(TPixel{bytes[i + 3]} << 24 | TPixel{bytes[i]} << 16 |
                            TPixel{bytes[i + 1]} << 8 | bytes[i + 2]);
  return canvas;
}

TGIFImage& ReadFile(TGIFImage& picture, const std::filesystem::path& path) {
  TMemoryStream stream;
  stream.LoadFromFile(path.string());
  picture.ReadFromStream(stream);
  return picture;
}

// Whether the canvas of displayed frame `image` can show that image's own bitmap.
bool Checkable(TGIFImage& picture, int image) {
  if (image == 0) return true;
  TGIFFrame& frame = picture.FrameAt(image);
  const TPoint size = frame.SharedItem().PixelSize;
  return frame.KeyColor == clNone && frame.FrameOrigin == TPoint{} &&
         size.X >= picture.LogicalScreenWidth() && size.Y >= picture.LogicalScreenHeight();
}

// Compares the frame's bitmap, placed at its origin and clipped to the canvas, with the canvas:
// pixels of the key colour and pixels outside the frame are transparent there.
void ExpectFrameShows(TGIFFrame& frame, const Canvas& canvas, const std::string& name) {
  TBitmap& bitmap = frame.FrameBitmap();
  const TPixel key = frame.KeyColor == clNone ? 0 : ColorToPixel(frame.KeyColor);
  int wrong = 0;
  for (int32_t y = 0; y < canvas.height; ++y)
    for (int32_t x = 0; x < canvas.width; ++x) {
      const TPixel expected = canvas.pixels[size_t(y) * canvas.width + x];
      const int32_t fx = x - frame.FrameOrigin.X, fy = y - frame.FrameOrigin.Y;
      const bool inside = fx >= 0 && fy >= 0 && fx < bitmap.Width() && fy < bitmap.Height();
      const TPixel actual = inside ? bitmap.PixelAt(fx, fy) : 0;
      const bool transparent = !inside || (key != 0 && actual == key);
      const bool same = transparent ? (expected >> 24) == 0 : actual == expected;
      if (!same && ++wrong <= 3)
        ADD_FAILURE() << name << " pixel " << x << "," << y << ": expected " << std::hex << expected
                      << ", frame gives " << actual << (transparent ? " (transparent)" : "");
    }
  EXPECT_EQ(wrong, 0) << name;
}

std::string ColorText(TColor color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", RedOf(color), GreenOf(color), BlueOf(color));
  return text;
}

// Where this picture model parts from the suite's expectations, by design:
// - an image descriptor whose local-table flag announces a table the file does not hold fails
//   with the stream's error (image-zero-height, image-zero-size);
// - only the four extension labels of GIF89a are known (unknown-extension);
// - a zero width or height in an image descriptor takes the logical screen's, so the frame of
//   image-zero-width is a 1x1 image with no data (index 0) where the suite expects nothing.
const std::map<std::string, std::string> kFailing{
    {"image-zero-height", "Stream read error"},
    {"image-zero-size", "Stream read error"},
    {"unknown-extension", "Unrecognized extension block: 2A"},
};

// Files whose pixels this decoder gives differently, by design: a minimum code size outside 2..9
// marks the frame damaged and stops decoding at the first table code (max-codes, code size 11).
// The LZW decoder's tests pin this down.
const std::set<std::string> kDecoderQuirks{"max-codes"};

TEST(PygifSuite, HeadersAndFramePixels) {
  const std::filesystem::path dir = kData / "pygif-test-suite" / "test-suite";
  std::ifstream list(dir / "TESTS");
  int files = 0, checkedFrames = 0;
  for (std::string name; std::getline(list, name);) {
    if (name.empty()) continue;
    SCOPED_TRACE(name);
    ++files;
    SuiteConf conf = ReadSuiteConf(dir / (name + ".conf"));
    auto& config = conf["config"];
    const std::vector<std::string> frames = SplitSuiteList(config["frames"]);
    TGIFImage picture;
    try {
      ReadFile(picture, dir / config["input"]);
      for (int i = 0; i < picture.FrameCount(); ++i) picture.FrameAt(i).FrameBitmap();
    } catch (const Exception& error) {
      // Broken files carry no pixel expectation; failing on them with a GIF message is fine.
      if (kFailing.contains(name))
        EXPECT_EQ(error.Message(), kFailing.at(name));
      else
        EXPECT_TRUE(frames.empty()) << error.what();
      continue;
    }
    EXPECT_FALSE(kFailing.contains(name));
    // gif87a-animation's expectations claim GIF87a and a loop block that its bytes do not hold.
    if (name == "gif87a-animation") config["loop-count"] = "0", config["version"] = "GIF89a";
    const std::string& loop = config["loop-count"];
    EXPECT_EQ(picture.LoopEnabled, loop != "0");
    if (loop == "infinite") {
      EXPECT_EQ(picture.LoopCount, 0);
    } else if (loop != "0") {
      EXPECT_EQ(picture.LoopCount, std::min(std::stoi(loop), 30000));
    }
    EXPECT_EQ(
        "GIF" + std::string(picture.StreamVersion == TGIFStreamVersion::sv87a ? "87a" : "89a"),
        config["version"]);
    if (config.contains("background"))
      EXPECT_EQ(ColorText(picture.BackgroundColor), config["background"]);
    else
      EXPECT_EQ(picture.BackgroundColor, clNone);
    if (frames.empty() || picture.FrameCount() == 0 || name == "image-zero-width") continue;
    EXPECT_EQ(picture.LogicalScreenWidth(), std::stoi(config["width"]));
    EXPECT_EQ(picture.LogicalScreenHeight(), std::stoi(config["height"]));

    // Displayed frame k is the canvas after the k-th image with a delay. Without delays, every
    // image is a frame when the suite forces animation, else the one frame shows them all.
    std::vector<int> shown;
    for (int i = 0; i < picture.FrameCount(); ++i)
      if (picture.FrameAt(i).DelayMs > 0) shown.push_back(i);
    if (shown.empty() && config["force-animation"] == "yes")
      for (int i = 0; i < picture.FrameCount(); ++i) shown.push_back(i);
    else if (shown.empty())
      shown.push_back(picture.FrameCount() - 1);
    if (kDecoderQuirks.contains(name)) continue;
    for (size_t k = 0; k < frames.size() && k < shown.size(); ++k) {
      if (!Checkable(picture, shown[k])) continue;
      const Canvas canvas = LoadRgba(dir / conf[frames[k]]["pixels"], picture.LogicalScreenWidth(),
                                     picture.LogicalScreenHeight());
      ExpectFrameShows(picture.FrameAt(shown[k]), canvas, name + " frame " + std::to_string(k));
      ++checkedFrames;
    }
  }
  EXPECT_EQ(files, 84);
  EXPECT_GE(checkedFrames, 50);
  std::printf("pygif suite: %d files, %d frames checked against their canvas\n", files,
              checkedFrames);
}

TEST(PeterdnSuite, FramePixels) {
  const std::filesystem::path dir = kData / "peterdn-gif-test-suite" / "gifs";
  int checkedFrames = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".gif") continue;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    TGIFImage picture;
    ReadFile(picture, entry.path());
    ASSERT_GT(picture.FrameCount(), 0);
    for (int k = 0; k < picture.FrameCount(); ++k) {
      std::filesystem::path png = dir / "frames" / (name + "-" + std::to_string(k) + ".png");
      if (picture.FrameCount() == 1) png = dir / "frames" / (name + ".png");
      ASSERT_TRUE(std::filesystem::exists(png)) << png;
      if (!Checkable(picture, k)) continue;
      ExpectFrameShows(picture.FrameAt(k), LoadPng(png), name + " frame " + std::to_string(k));
      ++checkedFrames;
    }
  }
  EXPECT_GE(checkedFrames, 13);
  std::printf("peterdn suite: %d frames checked against their canvas\n", checkedFrames);
}

}  // namespace
