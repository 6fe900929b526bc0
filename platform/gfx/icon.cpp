/*
 * Turns ICO and CUR files into the icon's 32-bit pixels and per-pixel alpha, writes one-image
 * 32-bit ICO files, and draws icons through a half-opacity threshold. LoadFromBytes parses the
 * directory and picks one non-PNG entry. DecodeBitmapImage turns that entry's bytes into top-down
 * pixels and alpha, which replace the icon's state before SignalChange. WriteToStream reverses
 * this, deriving the AND mask from alpha. Reads are guarded by ReadAt or by size checks made
 * before them, so truncated or damaged input raises EInvalidGraphic rather than reading past the
 * bytes.
 */
#include "platform/gfx/icon.h"

#include <algorithm>
#include <cstring>

#include "platform/core/error.h"

namespace {

constexpr const char* kInvalidIcon = "Icon image is not valid";
constexpr const char* kNoBitmapImage = "Icon image has no bitmap image";
constexpr const char* kCannotResize = "Cannot change the size of an icon";

constexpr size_t kDirectoryBytes = 6;
constexpr size_t kEntryBytes = 16;
// Icon images are at most 256 pixels square; larger sizes in a header are taken as damage.
constexpr int32_t kMaxSide = 1024;

[[noreturn]] void Invalid() {
  throw EInvalidGraphic(kInvalidIcon);
}

template <class T>
T ReadAt(std::span<const uint8_t> bytes, size_t offset) {
  // The offset is tested first so the subtraction cannot wrap; with 10 bytes, offset 8 and a
  // uint32_t, 2 bytes remain, fewer than 4, so it fails.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) Invalid();
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);  // little-endian targets only
  return value;
}

struct TDirectoryEntry {
  int32_t width, height;  // 0 in the directory means 256
  uint16_t bits;
  TPoint hotSpot;
  std::span<const uint8_t> image;
  bool png;
};

// One directory entry's image: a bitmap info header whose height counts the colour rows and the
// mask rows, the palette, the colour rows and the AND mask rows, all bottom-up.
struct TDecodedImage {
  int32_t width = 0, height = 0;
  std::vector<TPixel> pixels;
  std::vector<uint8_t> alpha;
};

// Validates the info header, then reads the palette, the colour rows and the AND mask, all
// bottom-up, and returns rows top-down. Alpha comes from the 32-bit channel when any byte of it is
// nonzero; otherwise it is 255 where the mask bit is clear and 0 where it is set.
TDecodedImage DecodeBitmapImage(std::span<const uint8_t> image) {
  const std::optional<TBitmapInfoHeader> info = TBitmapInfoHeader::Read(image);
  if (!info) Invalid();
  const uint32_t headerSize = info->HeaderSize;
  const int32_t width = info->Width;
  const int32_t doubledHeight = info->Height;
  const uint16_t bits = info->BitCount;
  if (headerSize < kBitmapInfoHeaderBytes || headerSize > image.size() || info->Compression != 0 ||
      width <= 0 || width > kMaxSide || doubledHeight <= 0 || doubledHeight > 2 * kMaxSide ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
    Invalid();
  // A header height of 64 gives 32 image rows; a height of 1 gives 0 and is rejected below.
  const int32_t height = doubledHeight / 2;
  if (height == 0) Invalid();

  size_t offset = headerSize;
  std::vector<TPixel> palette;
  if (bits <= 8) {
    // The palette always has all 2^bits entries, and those not stored stay opaque black, so any
    // index in the pixel data is in range; 4 bits with 10 stored entries leaves 6 black.
    const uint32_t full = 1u << bits;
    const auto count =
        static_cast<uint32_t>(std::min<uint64_t>(info->StoredPaletteEntries(), full));
    // Dividing instead of multiplying count by 4 keeps the test from overflowing.
    if ((image.size() - offset) / 4 < count) Invalid();
    palette.assign(full, 0xFF000000u);
    for (uint32_t i = 0; i < count; ++i, offset += 4)
      palette[i] = 0xFF000000u | ReadAt<uint32_t>(image, offset);
  }
  const size_t colorStride = DibStride(width, bits);
  const size_t maskStride = DibStride(width, 1);
  const auto rows = static_cast<size_t>(height);
  const size_t colorBytes = colorStride * rows;
  if (image.size() - offset < colorBytes) Invalid();
  const uint8_t* colors = image.data() + offset;
  // Some writers leave out the mask of 32-bit images; their alpha channel says everything.
  const bool hasMask = image.size() - offset - colorBytes >= maskStride * rows;
  if (!hasMask && bits != 32) Invalid();
  const uint8_t* mask = hasMask ? colors + colorBytes : nullptr;

  TDecodedImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * rows);
  out.alpha.resize(out.pixels.size());
  bool anyAlpha = false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = colors + static_cast<size_t>(height - 1 - y) * colorStride;
    TPixel* pixelRow = out.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    uint8_t* alphaRow = out.alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      switch (bits) {
        case 1:
          // The most significant bit is the leftmost pixel: x = 10 reads bit 5 of byte 1.
          pixelRow[x] = palette[(row[x / 8] >> (7 - x % 8)) & 1];
          break;
        case 4:
          // High nibble first: x = 3 reads the low nibble of byte 1.
          pixelRow[x] = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 15];
          break;
        case 8:
          pixelRow[x] = palette[row[x]];
          break;
        case 24:
          // Pixel bytes are stored blue, green, red.
          pixelRow[x] =
              0xFF000000u | TPixel{row[3 * x + 2]} << 16 | TPixel{row[3 * x + 1]} << 8 | row[3 * x];
          break;
        default:
          pixelRow[x] =
              0xFF000000u | TPixel{row[4 * x + 2]} << 16 | TPixel{row[4 * x + 1]} << 8 | row[4 * x];
          alphaRow[x] = row[4 * x + 3];
          anyAlpha |= alphaRow[x] != 0;
      }
    }
  }
  // An alpha channel of all zeros is no alpha channel: the AND mask decides.
  if (!anyAlpha) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* maskRow =
          mask ? mask + static_cast<size_t>(height - 1 - y) * maskStride : nullptr;
      uint8_t* alphaRow = out.alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      for (int32_t x = 0; x < width; ++x)
        alphaRow[x] = maskRow && ((maskRow[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
    }
  }
  // Fully transparent pixels become opaque black, whatever colour they held.
  for (size_t i = 0; i < out.pixels.size(); ++i)
    if (out.alpha[i] == 0) out.pixels[i] = 0xFF000000u;
  return out;
}

}  // namespace

void TIcon::SetPictureWidth(int32_t) {
  throw EInvalidGraphicOperation(kCannotResize);
}

void TIcon::SetPictureHeight(int32_t) {
  throw EInvalidGraphicOperation(kCannotResize);
}

void TIcon::ReadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(stream.Remaining(), 0)));
  stream.ReadBuffer(bytes.data(), bytes.size());
  LoadFromBytes(bytes);
}

void TIcon::LoadFromBytes(std::span<const uint8_t> bytes) {
  const auto reserved = ReadAt<uint16_t>(bytes, 0);
  const auto type = ReadAt<uint16_t>(bytes, 2);
  const auto count = ReadAt<uint16_t>(bytes, 4);
  // Type 1 is an icon and 2 a cursor; an empty directory is invalid.
  if (reserved != 0 || (type != 1 && type != 2) || count == 0) Invalid();
  const bool cursor = type == 2;

  const TDirectoryEntry* best = nullptr;
  std::vector<TDirectoryEntry> entries;
  entries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Entry i starts at 6 + 16i, so entry 2 is at 38; its image size is at +8 and its offset at
    // +12.
    const size_t at = kDirectoryBytes + i * kEntryBytes;
    const auto size = ReadAt<uint32_t>(bytes, at + 8);
    const auto offset = ReadAt<uint32_t>(bytes, at + 12);
    // Requiring at least 8 bytes makes the 4-byte PNG signature test below stay inside the image.
    if (offset > bytes.size() || bytes.size() - offset < size || size < 8) Invalid();
    const std::span<const uint8_t> image = bytes.subspan(offset, size);
    const uint8_t w = bytes[at], h = bytes[at + 1];
    const auto planesOrX = ReadAt<uint16_t>(bytes, at + 4);
    const auto bitsOrY = ReadAt<uint16_t>(bytes, at + 6);
    // A 0 size byte means 256. In cursor entries the planes and bit-count fields hold the hot
    // spot, so bits is 0 and only area ranks cursor images.
    entries.push_back({w == 0 ? 256 : w, h == 0 ? 256 : h, cursor ? uint16_t{0} : bitsOrY,
                       cursor ? TPoint{planesOrX, bitsOrY} : TPoint{}, image,
                       std::memcmp(image.data(), "\x89PNG", 4) == 0});
  }
  // Selection runs after entries is complete, so the pointer into it cannot be invalidated.
  // Between 32x32 at 32 bits and 48x48 at 8 bits, the 48x48 wins (2304 > 1024); on equal area and
  // depth the first entry stays.
  for (const TDirectoryEntry& entry : entries) {
    if (entry.png) continue;
    const auto area = [](const TDirectoryEntry& e) { return int64_t{e.width} * e.height; };
    if (best == nullptr || area(entry) > area(*best) ||
        (area(entry) == area(*best) && entry.bits > best->bits))
      best = &entry;
  }
  // Reached only when every entry is PNG.
  if (best == nullptr) throw EInvalidGraphic(kNoBitmapImage);

  // Decoding happens before any member changes, so a failing image leaves the icon as it was.
  TDecodedImage decoded = DecodeBitmapImage(best->image);
  width_ = decoded.width;
  height_ = decoded.height;
  pixels_ = std::move(decoded.pixels);
  alpha_ = std::move(decoded.alpha);
  hotSpot_ = best->hotSpot;
  SignalChange(this);
}

void TIcon::WriteToStream(TStream& stream) {
  const size_t maskStride = DibStride(width_, 1);
  const auto rows = static_cast<size_t>(height_);
  const size_t pixelCount = static_cast<size_t>(width_) * rows;
  // The image holds the info header, 4 bytes per pixel and one mask row per pixel row.
  const auto imageBytes =
      static_cast<uint32_t>(kBitmapInfoHeaderBytes + 4 * pixelCount + maskStride * rows);
  TMemoryStream out;
  // Directory with one entry.
  out.WriteUInt16LE(0);
  out.WriteUInt16LE(1);
  out.WriteUInt16LE(1);
  // 256 or more is written as 0, the directory's code for 256.
  out.WriteByte(static_cast<uint8_t>(width_ >= 256 ? 0 : width_));
  out.WriteByte(static_cast<uint8_t>(height_ >= 256 ? 0 : height_));
  // Colour count and reserved are 0, planes 1, 32 bits; the image starts right after the 22-byte
  // directory.
  out.WriteByte(0);
  out.WriteByte(0);
  out.WriteUInt16LE(1);
  out.WriteUInt16LE(32);
  out.WriteUInt32LE(imageBytes);
  out.WriteUInt32LE(static_cast<uint32_t>(kDirectoryBytes + kEntryBytes));
  // Bitmap info header: the height counts the colour rows and the mask rows.
  TBitmapInfoHeader info;
  info.Width = width_;
  info.Height = 2 * height_;
  info.BitCount = 32;
  info.Write(out);
  // Rows go bottom-up, with alpha in the top byte of each pixel.
  for (int32_t y = height_ - 1; y >= 0; --y)
    for (int32_t x = 0; x < width_; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width_) + x;
      out.WriteUInt32LE((pixels_[i] & 0x00FFFFFFu) | uint32_t{alpha_[i]} << 24);
    }
  std::vector<uint8_t> maskRow(maskStride);
  for (int32_t y = height_ - 1; y >= 0; --y) {
    std::ranges::fill(maskRow, 0);
    // A set mask bit (transparent) wherever alpha is below 128, the same threshold DrawPicture
    // uses.
    for (int32_t x = 0; x < width_; ++x)
      if (alpha_[static_cast<size_t>(y) * static_cast<size_t>(width_) + x] < 128)
        maskRow[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    out.WriteBytes(maskRow);
  }
  // The file is built in memory and then copied to the target stream in one piece.
  out.SaveToStream(stream);
}

void TIcon::DrawPicture(TCanvas& canvas, const TRect& rect) {
  // Handle runs before the empty checks, so a canvas without a device context raises even for an
  // empty icon.
  TDeviceContext& dc = *canvas.Handle();
  const int32_t dw = rect.Width(), dh = rect.Height();
  if (dw <= 0 || dh <= 0 || IsEmpty()) return;
  const TRect target = rect.Offset(dc.Origin().X, dc.Origin().Y)
                           .Intersect(dc.Clip())
                           .Intersect(dc.Surface().Bounds());
  const int32_t left = rect.Left + dc.Origin().X, top = rect.Top + dc.Origin().Y;
  for (int32_t y = target.Top; y < target.Bottom; ++y) {
    // Target lies within rect, so y - top is in [0, dh) and sy stays below height_. Each
    // destination pixel takes the source at or below its scaled position: a 16-wide icon drawn 32
    // wide maps x - left = 5 to source column 2.
    const auto sy = static_cast<size_t>(int64_t{y - top} * height_ / dh);
    TPixel* row = dc.Surface().Row(y);
    for (int32_t x = target.Left; x < target.Right; ++x) {
      const size_t i =
          sy * static_cast<size_t>(width_) + static_cast<size_t>(int64_t{x - left} * width_ / dw);
      if (alpha_[i] >= 128) row[x] = pixels_[i];
    }
  }
}

void TIcon::CopyContentsFrom(TPersistent* source) {
  if (auto* other = dynamic_cast<TIcon*>(source)) {
    // Copying an icon onto itself changes nothing and fires no change.
    if (other == this) return;
    width_ = other->width_;
    height_ = other->height_;
    pixels_ = other->pixels_;
    alpha_ = other->alpha_;
    hotSpot_ = other->hotSpot_;
    SignalChange(this);
    return;
  }
  // Assigning null empties the icon and clears the hot spot.
  if (source == nullptr) {
    width_ = height_ = 0;
    pixels_.clear();
    alpha_.clear();
    hotSpot_ = {};
    SignalChange(this);
    return;
  }
  TGraphic::CopyContentsFrom(source);
}
