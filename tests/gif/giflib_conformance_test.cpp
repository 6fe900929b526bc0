// Every GIF in the test data, and the program's banner, decoded by this library and by giflib:
// the colour indices of every frame must agree, row by row, as far as giflib decodes. An index
// that giflib gives beyond the frame's colour table must be one that this library's bitmap shows
// as opaque black. Frames this library finds damaged follow its own documented rules and are
// left out, as are frames whose size the two read differently (a zero width or height in an
// image descriptor takes the screen's here).
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "tests/support/gif_bytes.h"
#include "tests/support/giflib_reader.h"

namespace {

namespace fs = std::filesystem;

// One image as giflib decodes it: the rows it delivered before it stopped, in picture order.
struct GiflibImage {
  int width = 0, height = 0;
  std::map<int, Bytes> rows;  // picture row -> indices
};

// The picture rows of an image in the order its lines are stored.
std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> order;
  if (!interlaced) {
    for (int y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = starts[pass]; y < height; y += steps[pass]) order.push_back(y);
  return order;
}

// giflib's images, line by line, up to its first error (after which its state is not usable).
std::vector<GiflibImage> DecodeWithGiflib(const Bytes& file) {
  std::vector<GiflibImage> images;
  const TGiflibFile opened(file);
  GifFileType* gif = opened.Gif();
  if (gif == nullptr) return images;
  bool ok = true;
  for (GifRecordType type; ok && DGifGetRecordType(gif, &type) == GIF_OK;) {
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) break;
      GiflibImage& image = images.emplace_back();
      image.width = gif->Image.Width;
      image.height = gif->Image.Height;
      Bytes line(static_cast<size_t>(std::max(image.width, 1)));
      for (const int y : RowOrder(image.height, gif->Image.Interlace)) {
        if (image.width == 0 || DGifGetLine(gif, line.data(), image.width) != GIF_OK) {
          ok = false;
          break;
        }
        image.rows[y] = Bytes(line.begin(), line.begin() + image.width);
      }
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* block;
      ok = DGifGetExtension(gif, &code, &block) == GIF_OK;
      while (ok && block) ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
    } else if (type == TERMINATE_RECORD_TYPE) {
      break;
    }
  }
  return images;
}

Bytes LoadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

struct Tally {
  int frames = 0, rows = 0, damaged = 0, resized = 0;
};

// Compares one file; returns what was compared.
Tally CompareWithGiflib(const fs::path& path) {
  Tally tally;
  const Bytes file = LoadFile(path);
  TGIFImage picture;
  try {
    TMemoryStream stream(file);
    ReadGIFStream(picture, static_cast<int32_t>(file.size()), stream, false);
  } catch (const Exception&) {
    // Refused files (their messages are the reader's tests' concern) are compared as far as
    // their frames were read.
  }
  const std::vector<GiflibImage> images = DecodeWithGiflib(file);
  for (size_t i = 0; i < images.size() && i < static_cast<size_t>(picture.FrameCount()); ++i) {
    const GiflibImage& image = images[i];
    TGIFFrame& frame = picture.FrameAt(static_cast<int>(i));
    const TPoint size = frame.SharedItem().PixelSize;
    if (size.X != image.width || size.Y != image.height) {
      ++tally.resized;
      continue;
    }
    if (image.rows.empty()) continue;
    TBitmap& bitmap = frame.FrameBitmap();
    if (frame.DataDamaged) {
      ++tally.damaged;
      continue;
    }
    const TRGBTable& own = frame.SharedItem().ColorTable;
    const int tableSize =
        own.EntryCount > 0
            ? own.EntryCount
            : DefaultColorTable(frame.SharedItem().CompressedData->Bytes()[0]).EntryCount;
    int wrong = 0;
    for (const auto& [y, indices] : image.rows) {
      for (int x = 0; x < image.width; ++x) {
        const int expected = indices[static_cast<size_t>(x)];
        const int actual = IndexAt(bitmap, x, y);
        const bool same = expected < tableSize
                              ? actual == expected
                              : actual >= tableSize && bitmap.PixelAt(x, y) == 0xFF000000u;
        if (!same && ++wrong <= 3)
          ADD_FAILURE() << path.filename() << " frame " << i << " pixel " << x << "," << y
                        << ": giflib " << expected << ", here " << actual;
      }
      ++tally.rows;
    }
    EXPECT_EQ(wrong, 0) << path;
    ++tally.frames;
  }
  return tally;
}

TEST(GiflibConformance, EveryTestGifDecodesToGiflibsIndices) {
  std::vector<fs::path> files{BONUS_BANNER_GIF};
  for (const auto& entry : fs::recursive_directory_iterator(BONUS_TEST_DATA))
    if (entry.path().extension() == ".gif") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  Tally total;
  std::map<std::string, Tally> byName;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    const Tally tally = CompareWithGiflib(path);
    byName[path.filename().string()] = tally;
    total.frames += tally.frames, total.rows += tally.rows;
    total.damaged += tally.damaged, total.resized += tally.resized;
  }
  // The cases made for the standard LZW rules are compared whole.
  const std::map<std::string, int> wholeCases{{"code-size-below-depth.gif", 16},
                                              {"no-leading-clear.gif", 16},
                                              {"clear-after-clear.gif", 16},
                                              {"indices-beyond-table.gif", 16},
                                              {"indices-beyond-sixteen.gif", 16},
                                              {"no-color-table.gif", 16},
                                              {"double-clears.gif", 8},
                                              {"many-clears.gif", 8},
                                              {"no-clear.gif", 1}};
  for (const auto& [name, rows] : wholeCases) {
    EXPECT_EQ(byName[name].frames, 1) << name;
    EXPECT_EQ(byName[name].rows, rows) << name;
  }
  // giflib stops where the banner's codes run out: rows 0 to 170 are whole.
  EXPECT_EQ(byName["banner.gif"].rows, 171);
  EXPECT_GE(total.frames, 150);
  std::printf(
      "%zu files: %d frames (%d rows) agree with giflib; %d damaged and %d resized left out\n",
      files.size(), total.frames, total.rows, total.damaged, total.resized);
}

}  // namespace
