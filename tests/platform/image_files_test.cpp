// Image files through the build's codecs (Qt's on Linux, the Windows Imaging Component on
// Windows): the same expectations for both.
#include "platform/exchange/image_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/stream.h"
#include "tests/support/environment.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file; a missing file yields an empty vector rather than throwing.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read. The explicit size keeps embedded zero bytes.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Makes `bitmap` 7 x 4 pixels that all differ; alpha varies when `alpha`, else every pixel is
// opaque.
void FillSample(TBitmap& bitmap, bool alpha) {
  // Each pixel is A<<24 | R<<16 | G<<8 | B with R = x*36, G = y*80 and B = x+y. The maxima are
  // 216, 240 and 9, so every channel fits a byte, and R and G make each pixel unique. With alpha,
  // column x = 0 has alpha 0.
  bitmap.SetPixelFormat(TPixelFormat::pf32bit);
  bitmap.SetSize(7, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const uint32_t a = alpha ? static_cast<uint32_t>(x * 40) : 0xFF;
      bitmap.PixelRow(y)[x] = a << 24 | static_cast<uint32_t>(x * 36) << 16 |
                              static_cast<uint32_t>(y * 80) << 8 | static_cast<uint32_t>(x + y);
    }
}

std::vector<TPixel> Pixels(const TBitmap& bitmap) {
  // Row-major, Width() pixels per row.
  std::vector<TPixel> pixels(static_cast<size_t>(bitmap.Width()) * bitmap.Height());
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    bitmap.ReadRow(y, pixels.data() + static_cast<size_t>(y) * bitmap.Width());
  return pixels;
}

class ImageFilesTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return temp_.Path() / name; }
  // A fresh temporary directory for each test.
  TTempDir temp_{"image_files_test"};
};

TEST_F(ImageFilesTest, PngKeepsEveryPixelOpaqueOrWithItsAlpha) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "RGBA" : "RGB");
    TBitmap original;
    FillSample(original, alpha);
    const fs::path file = Path(alpha ? "rgba.png" : "rgb.png");
    SaveBitmapToPng(original, file.string(), alpha);
    // PNG signature, then the header chunk: 7 x 4, 8 bits, colour type 6 (RGBA) or 2 (RGB).
    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_GE(bytes.size(), 26u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    // The IHDR chunk holds big-endian width at bytes 16..19 and height at 20..23, so bytes 19 and
    // 23 are their low bytes.
    EXPECT_EQ(bytes[19], 7);
    EXPECT_EQ(bytes[23], 4);
    EXPECT_EQ(bytes[24], 8);
    EXPECT_EQ(bytes[25], alpha ? 6 : 2);

    TBitmap loaded;
    LoadBitmapFromImageFile(loaded, file.string());
    ASSERT_EQ(loaded.Width(), 7);
    ASSERT_EQ(loaded.Height(), 4);
    // Exact equality includes the alpha-0 column, so colour must survive zero alpha.
    EXPECT_EQ(Pixels(loaded), Pixels(original));
  }
}

TEST_F(ImageFilesTest, InMemoryPngMakesTheKeyColourTransparent) {
  TBitmap original;
  FillSample(original, false);
  // (3, 2) is the only pixel with this value.
  const TPixel keyPixel = original.PixelAt(3, 2);
  const std::vector<uint8_t> png = EncodeBitmapAsPng(original, true, PixelToColor(keyPixel));
  TBitmap decoded;
  DecodeImageFile(decoded, png);
  std::vector<TPixel> expected = Pixels(original);
  for (TPixel& pixel : expected)
    if (pixel == keyPixel) pixel &= 0x00FFFFFFu;
  EXPECT_EQ(Pixels(decoded), expected);

  // Opaque: the key is ignored.
  DecodeImageFile(decoded, EncodeBitmapAsPng(original, false, PixelToColor(keyPixel)));
  EXPECT_EQ(Pixels(decoded), Pixels(original));

  const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
  // Plain text, a PNG cut to 40 bytes, and no bytes at all.
  for (const auto& bytes :
       {garbage, std::vector<uint8_t>(png.begin(), png.begin() + 40), std::vector<uint8_t>()}) {
    try {
      DecodeImageFile(decoded, bytes);
      ADD_FAILURE() << bytes.size() << " bytes decoded";
    } catch (const EInvalidGraphic& error) {
      EXPECT_STREQ(error.what(), "Unknown picture format or damaged picture");
    }
    // `decoded` still holds the last successful decode, which equals the original.
    EXPECT_EQ(Pixels(decoded), Pixels(original)) << "the bitmap is left as it was";
  }
}

TEST_F(ImageFilesTest, ReadsBitmapFilesAndPortablePixmaps) {
  TBitmap original;
  FillSample(original, false);
  TMemoryStream bmp;
  original.WriteToStream(bmp);
  WriteFile(Path("sample.bmp"), std::string_view(reinterpret_cast<const char*>(bmp.Bytes().data()),
                                                 bmp.Bytes().size()));

  // 2 x 1 pixels: red and a blue of 50 %, as 8-bit samples and as 16-bit ones.
  using namespace std::string_literals;
  // Header tokens are split by whitespace and a comment line; samples FF 00 00 and 00 00 80.
  WriteFile(Path("eight.ppm"), "P6\n# a comment\n2 1\n255\n\xFF\0\0\0\0\x80"s);
  // Two big-endian bytes per sample when the maximum is 65535; the test expects 0x8080 to come out
  // as 0x80.
  WriteFile(Path("sixteen.ppm"), "P6 2 1 65535\n\xFF\xFF\0\0\0\0\0\0\0\0\x80\x80"s);

  TBitmap loaded;
  LoadBitmapFromImageFile(loaded, Path("sample.bmp").string());
  EXPECT_EQ(Pixels(loaded), Pixels(original));
  for (const char* name : {"eight.ppm", "sixteen.ppm"}) {
    SCOPED_TRACE(name);
    LoadBitmapFromImageFile(loaded, Path(name).string());
    // Pixmaps load opaque, with alpha FF.
    EXPECT_EQ(Pixels(loaded), (std::vector<TPixel>{0xFFFF0000u, 0xFF000080u}));
  }
}

TEST_F(ImageFilesTest, FailuresNameTheFileAndLeaveTheBitmapAlone) {
  WriteFile(Path("garbage.png"), "not an image");
  WriteFile(Path("short.ppm"), "P6\n4 4\n255\n" + std::string(10, '\x40'));  // 48 bytes announced

  TBitmap bitmap, sample;
  FillSample(bitmap, false);
  FillSample(sample, false);
  // A missing file, non-image data and a truncated pixmap all give the same message with the path.
  for (const char* name : {"missing.png", "garbage.png", "short.ppm"}) {
    const std::string path = Path(name).string();
    try {
      LoadBitmapFromImageFile(bitmap, path);
      ADD_FAILURE() << name << " was read";
    } catch (const EReadError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot read image file \"" + path + "\"");
    }
    EXPECT_EQ(Pixels(bitmap), Pixels(sample)) << name;
  }

  const std::string unwritable = Path("no such folder/out.png").string();
  try {
    // The alpha argument is left at its default; the missing folder makes the write fail with
    // EWriteError.
    SaveBitmapToPng(bitmap, unwritable);
    ADD_FAILURE() << "written";
  } catch (const EWriteError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot write image file \"" + unwritable + "\"");
  }
}

}  // namespace
