/*
 * Reads and writes the fixed file and info headers of Windows bitmaps field by field in
 * little-endian order, whatever the host byte order. Each Read checks only that enough bytes are
 * present and then takes the fields in file order through TFieldReader, without judging their
 * values; each Write emits the same fields in the same order.
 */
#include "platform/gfx/bitmap_file.h"

namespace {

// Little-endian fields of a header, read in order.
class TFieldReader {
 public:
  explicit TFieldReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // No bounds are checked here; each Read tests the length first, and its fields end exactly at 14
  // or 40 bytes.
  uint16_t U16() {
    const uint16_t value = static_cast<uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
    at_ += 2;
    return value;
  }
  uint32_t U32() {
    // Each byte is widened to 32 bits before shifting, so the top byte's shift by 24 stays
    // unsigned.
    const uint32_t value = uint32_t{bytes_[at_]} | uint32_t{bytes_[at_ + 1]} << 8 |
                           uint32_t{bytes_[at_ + 2]} << 16 | uint32_t{bytes_[at_ + 3]} << 24;
    at_ += 4;
    return value;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace

std::optional<TBitmapFileHeader> TBitmapFileHeader::Read(std::span<const uint8_t> bytes) {
  if (bytes.size() < kBitmapFileHeaderBytes) return std::nullopt;
  TFieldReader fields(bytes);
  TBitmapFileHeader header;
  // A wrong signature is recorded rather than refused, leaving the decision to the caller.
  header.TypeIsBitmap = bytes[0] == kType[0] && bytes[1] == kType[1];
  fields.U16();
  header.FileSize = fields.U32();
  fields.U32();  // two reserved words
  header.PixelOffset = fields.U32();
  return header;
}

void TBitmapFileHeader::Write(TStream& out) const {
  out.WriteBuffer(kType, sizeof kType);
  out.WriteUInt32LE(FileSize);
  // One 32-bit zero writes both reserved 16-bit words.
  out.WriteUInt32LE(0);
  out.WriteUInt32LE(PixelOffset);
}

std::optional<TBitmapInfoHeader> TBitmapInfoHeader::Read(std::span<const uint8_t> bytes) {
  if (bytes.size() < kBitmapInfoHeaderBytes) return std::nullopt;
  TFieldReader fields(bytes);
  TBitmapInfoHeader header;
  header.HeaderSize = fields.U32();
  header.Width = fields.I32();
  header.Height = fields.I32();
  header.Planes = fields.U16();
  header.BitCount = fields.U16();
  header.Compression = fields.U32();
  header.ImageSize = fields.U32();
  header.XPelsPerMeter = fields.I32();
  header.YPelsPerMeter = fields.I32();
  header.ColorsUsed = fields.U32();
  header.ColorsImportant = fields.U32();
  return header;
}

void TBitmapInfoHeader::Write(TStream& out) const {
  out.WriteUInt32LE(HeaderSize);
  // The casts keep the two's-complement bits, so a negative top-down height survives a write and
  // read.
  out.WriteUInt32LE(static_cast<uint32_t>(Width));
  out.WriteUInt32LE(static_cast<uint32_t>(Height));
  out.WriteUInt16LE(Planes);
  out.WriteUInt16LE(BitCount);
  out.WriteUInt32LE(Compression);
  out.WriteUInt32LE(ImageSize);
  out.WriteUInt32LE(static_cast<uint32_t>(XPelsPerMeter));
  out.WriteUInt32LE(static_cast<uint32_t>(YPelsPerMeter));
  out.WriteUInt32LE(ColorsUsed);
  out.WriteUInt32LE(ColorsImportant);
}

uint64_t TBitmapInfoHeader::StoredPaletteEntries() const {
  if (BitCount > 8) return 0;
  // For 4 bits per pixel with ColorsUsed 0 this gives 16; a stated count is returned as is, even
  // above 2^BitCount.
  return ColorsUsed != 0 ? ColorsUsed : uint64_t{1} << BitCount;
}
