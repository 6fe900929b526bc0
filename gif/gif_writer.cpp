// The GIF writer: lays out one GIF stream (GIF89a document, sections 17 to 27) in memory, with
// the frames that hold only a bitmap encoded into it, and hands it to the destination in one
// write. The picture written is left as it was.
#include "gif/gif_writer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gif/dib_rows.h"
#include "gif/gif_messages.h"
#include "gif/lzw_encoder.h"
#include "platform/core/error.h"
#include "platform/gfx/color_reduction.h"

namespace {

using namespace gif_format;

// Photos reduced to 256 colours are not dithered: nearest-colour mapping gives the lowest mean
// colour error, and it keeps flat areas flat, which LZW compresses far better.
constexpr bool kDitherReducedBitmaps = false;

void WriteTable(TStream& out, const TRGBTable& table, int32_t entries) {
  for (int32_t i = 0; i < entries; ++i) {
    const TRGBEntry& entry = table.Entries[static_cast<size_t>(i)];
    const uint8_t rgb[3] = {entry.Red, entry.Green, entry.Blue};
    out.WriteBuffer(rgb, sizeof rgb);
  }
}

// The fixed part of an extension at the length its kind has in the stream. Parts read from a
// stream already have it; shorter ones are padded so the stream stays parseable.
void WriteFixedPart(TStream& out, const std::vector<uint8_t>& fixed, size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  std::copy_n(fixed.begin(), std::min(length, fixed.size()), bytes.begin());
  out.WriteBytes(bytes);
}

// The fixed part at its kind's length, then (but for a graphic control extension, whose fixed
// part ends with its terminator) the lines as sub-blocks.
void WriteExtension(TStream& out, const TExtension& extension) {
  static const TStringList kNoLines;
  out.WriteByte(kExtensionIntroducer);
  out.WriteByte(ExtensionLabel(extension.Kind));
  WriteFixedPart(out, extension.FixedPart, FixedPartBytes(extension.Kind));
  if (extension.Kind != TExtensionKind::ekGraphicControl)
    WriteSubBlockLines(out, extension.SubBlocks ? *extension.SubBlocks : kNoLines);
}

void WriteLoopBlock(TStream& out, uint16_t loopCount) {
  out.WriteByte(kExtensionIntroducer);
  out.WriteByte(kApplicationLabel);
  out.WriteByte(static_cast<uint8_t>(kApplicationIdBytes));
  out.WriteBuffer(kNetscapeLoopId.data(), kNetscapeLoopId.size());
  out.WriteByte(static_cast<uint8_t>(kLoopSubBlockBytes));
  out.WriteByte(kLoopSubBlockId);
  out.WriteUInt16LE(loopCount);
  out.WriteByte(kBlockTerminator);
}

// True when the data's sub-block chain (after the minimum code size byte) reaches a zero
// length byte. Data cut short by the end of a damaged stream has none.
bool HasTerminator(std::span<const uint8_t> data) {
  size_t at = 1;
  while (at < data.size()) {
    if (data[at] == kBlockTerminator) return true;
    at += 1 + size_t{data[at]};
  }
  return false;
}

// What one frame is written with: its own item, or what encoding its bitmap gave.
struct TFrameOut {
  const TGIFFrame* frame = nullptr;
  TExtensionList extensions;  // refreshed copies
  TPoint size;
  const TRGBTable* table = nullptr;
  bool ownTable = false, interlaced = false;
  std::span<const uint8_t> data;
};

// `followed` says whether another image comes after this one.
void WriteFrame(TStream& out, const TFrameOut& frame, bool followed) {
  for (const auto& extension : frame.extensions) WriteExtension(out, *extension);

  out.WriteByte(kImageSeparator);
  out.WriteUInt16LE(static_cast<uint16_t>(frame.frame->FrameOrigin.X));
  out.WriteUInt16LE(static_cast<uint16_t>(frame.frame->FrameOrigin.Y));
  out.WriteUInt16LE(static_cast<uint16_t>(frame.size.X));
  out.WriteUInt16LE(static_cast<uint16_t>(frame.size.Y));
  // A local table of 2^bits entries, at least 2: a table with fewer (one never given colours) is
  // padded with black so the image data stays where a decoder looks for it.
  const int tableBits = std::max<int>(frame.table->IndexBits(), 1);
  uint8_t flags = 0;
  if (frame.ownTable) flags = static_cast<uint8_t>(kLocalTableFlag | (tableBits - 1));
  if (frame.interlaced) flags |= kInterlacedFlag;
  out.WriteByte(flags);
  if (frame.ownTable) WriteTable(out, *frame.table, 1 << tableBits);
  out.WriteBytes(frame.data);
  // Damaged data is written as read. Without its terminator a reader would take the next
  // image separator for a sub-block length and lose the images after it, so a frame that is
  // followed by another gets the terminator it lacks; the last one stays as read.
  if (followed && !frame.data.empty() && !HasTerminator(frame.data))
    out.WriteByte(kBlockTerminator);
}

// Hands out rows of one index a byte, top row first, and reports a row's progress once it is
// encoded.
class TIndexRowSource final : public TRowSource {
 public:
  TIndexRowSource(const TIndexedPixels& pixels, const TProgressReport& report)
      : pixels_(pixels), report_(report) {}
  int32_t RowCount() const override { return pixels_.Height; }
  std::span<const uint8_t> Row(int32_t y) override {
    const auto width = static_cast<size_t>(pixels_.Width);
    return pixels_.Indices.subspan(static_cast<size_t>(y) * width, width);
  }
  void Started() override { report_.Start(); }
  void RowEncoded(int32_t y) override {
    if (report_.Active())
      report_.Running(static_cast<int>((int64_t{y} + 1) * 100 / pixels_.Height));
  }

 private:
  const TIndexedPixels& pixels_;
  const TProgressReport& report_;
};

bool IsCodeDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8;
}

// The frame's owner hears the encoder's progress.
TProgressCallback OwnerProgress(const TGIFFrame& frame) {
  TGIFImage* owner = frame.OwnerImage;
  return [owner](TProgressStage stage, int percent, const std::string& message) {
    if (owner != nullptr) owner->RelayProgress(stage, percent, message);
  };
}

// An indexed bitmap's rows are encoded where they stand.
TEncodedFrame EncodeIndexedBitmap(const TBitmap& bitmap, const TProgressCallback& progress) {
  const int bits = bitmap.BitsPerPixel();
  const int32_t width = bitmap.Width(), height = bitmap.Height();
  if (width > 0xFFFF || height > 0xFFFF)
    throw EInvalidGraphicOperation(gif_messages::kEncodingError);
  std::vector<TRGBQuad> quads(size_t{1} << bits);
  const std::span<const TRGBQuad> palette = bitmap.PaletteEntries();
  std::copy_n(palette.begin(), std::min(palette.size(), quads.size()), quads.begin());
  TEncodedFrame encoded;
  encoded.PixelSize = {width, height};
  CopyQuadsToTable(encoded.ColorTable, quads);
  TMemoryStream data;
  EncodeFramePixels(data, {width, height, bits, bitmap.DibBits().data()}, &progress);
  encoded.Data = std::move(data.Storage());
  return encoded;
}

}  // namespace

TEncodedFrame EncodeIndexedPixels(const TIndexedPixels& pixels, const TProgressCallback* progress) {
  const int bits = pixels.BitsPerPixel;
  const bool fits = IsCodeDepth(bits) && pixels.Width >= 0 && pixels.Height >= 0 &&
                    pixels.Width <= 0xFFFF && pixels.Height <= 0xFFFF &&
                    pixels.Palette.size() <= size_t{1} << bits &&
                    pixels.Indices.size() >=
                        static_cast<size_t>(pixels.Width) * static_cast<size_t>(pixels.Height);
  const auto used = pixels.Indices.first(
      fits ? static_cast<size_t>(pixels.Width) * static_cast<size_t>(pixels.Height) : 0);
  if (!fits || (bits < 8 && std::ranges::any_of(used, [bits](uint8_t i) { return i >> bits; })))
    throw EInvalidGraphicOperation(gif_messages::kEncodingError);
  TEncodedFrame encoded;
  encoded.PixelSize = {pixels.Width, pixels.Height};
  encoded.ColorTable.EntryCount = 1 << bits;
  for (size_t i = 0; i < pixels.Palette.size(); ++i)
    encoded.ColorTable.Entries[i] = pixels.Palette[i];
  TMemoryStream data;
  const TProgressReport report(progress);
  report.Ending([&] {
    const TIndexedPixels rows{pixels.Width, pixels.Height, bits, used, pixels.Palette};
    TIndexRowSource source(rows, report);
    EncodeLzw(source, bits, data);
  });
  encoded.Data = std::move(data.Storage());
  return encoded;
}

void WriteSubBlockLines(TStream& destination, const TStringList& lines) {
  // Sub-blocks are gathered and written in pieces: a comment may have millions of them.
  constexpr size_t kPieceBytes = 64 * 1024;
  std::string piece;
  piece.reserve(kPieceBytes + 1 + kMaxSubBlockBytes);
  for (const std::string_view line : lines) {
    const size_t n = std::min(line.size(), kMaxSubBlockBytes);
    if (n == 0) continue;
    piece += static_cast<char>(n);
    piece.append(line.substr(0, n));
    if (piece.size() >= kPieceBytes) {
      destination.WriteBuffer(piece.data(), piece.size());
      piece.clear();
    }
  }
  piece += static_cast<char>(kBlockTerminator);
  destination.WriteBuffer(piece.data(), piece.size());
}

void CopyQuadsToTable(TRGBTable& table, std::span<const TRGBQuad> quads) {
  table = TRGBTable{};
  table.EntryCount = static_cast<int32_t>(std::min<size_t>(quads.size(), 256));
  for (int32_t i = 0; i < table.EntryCount; ++i) {
    const TRGBQuad& quad = quads[static_cast<size_t>(i)];
    table.Entries[static_cast<size_t>(i)] = {quad.Red, quad.Green, quad.Blue};
  }
}

namespace {

bool NeedsControl(const TGIFFrame& frame) {
  return frame.TrueDelayMs() > 0 || frame.KeyColor != clNone ||
         frame.DisposalMethod != TDisposalMethod::dmUnspecified;
}

// The control extension's fields brought in line with the frame's, the key looked up in `table`.
void RefreshControl(TExtension& control, const TGIFFrame& frame, const TRGBTable& table) {
  TGraphicControlBlock fields = TGraphicControlBlock::Read(control.FixedPart);
  // The true delay, which DelayMs may hold only in part; the field's largest where it is over.
  fields.DelayCs = static_cast<uint16_t>(std::min<uint32_t>(frame.TrueDelayMs() / 10, 0xFFFF));
  const int index = IndexOfColor(table, frame.KeyColor);
  // Without a key in the table the flag goes and the index byte stays as it was.
  if (index >= 0) fields.TransparentIndex = static_cast<uint8_t>(index);
  fields.SetTransparent(index >= 0);
  fields.SetDisposal(frame.DisposalMethod);
  fields.StoreInto(control.FixedPart);
}

std::unique_ptr<TExtension> NewControl() {
  auto made = std::make_unique<TExtension>(TExtensionKind::ekGraphicControl);
  made->FixedPart = TGraphicControlBlock{}.FixedPart();
  return made;
}

bool IsEmptyComment(const TExtension& extension) {
  return extension.Kind == TExtensionKind::ekComment &&
         (!extension.SubBlocks || extension.SubBlocks->empty());
}

}  // namespace

void RefreshControlExtension(TGIFFrame& frame) {
  TExtension* control = LastExtensionOfKind(frame.ExtensionList, TExtensionKind::ekGraphicControl);
  if (control == nullptr && NeedsControl(frame)) {
    frame.ExtensionList.push_back(NewControl());
    control = frame.ExtensionList.back().get();
  }
  if (control != nullptr) RefreshControl(*control, frame, frame.SharedItem().ColorTable);
  std::erase_if(frame.ExtensionList, [](const std::unique_ptr<TExtension>& extension) {
    return IsEmptyComment(*extension);
  });
  if (!frame.ExtensionList.empty() && frame.OwnerImage != nullptr)
    frame.OwnerImage->StreamVersion = TGIFStreamVersion::sv89a;
}

TExtensionList RefreshedExtensions(const TGIFFrame& frame, const TRGBTable& table) {
  TExtensionList copies;
  TExtension* control = nullptr;
  for (const auto& extension : frame.ExtensionList) {
    if (IsEmptyComment(*extension)) continue;
    auto copy = std::make_unique<TExtension>(extension->Kind);
    copy->SubBlocks = extension->SubBlocks;
    copy->FixedPart = extension->FixedPart;
    if (copy->Kind == TExtensionKind::ekGraphicControl) control = copy.get();
    copies.push_back(std::move(copy));
  }
  if (control == nullptr && NeedsControl(frame)) {
    copies.push_back(NewControl());
    control = copies.back().get();
  }
  if (control != nullptr) RefreshControl(*control, frame, table);
  return copies;
}

TEncodedFrame EncodeFrameBitmap(const TGIFFrame& frame) {
  TBitmap* bitmap = frame.BitmapCache();
  if (bitmap == nullptr || bitmap->IsEmpty())
    throw EInvalidGraphicOperation(gif_messages::kNoDataToWrite);
  const TProgressCallback progress = OwnerProgress(frame);
  if (bitmap->Indexed()) return EncodeIndexedBitmap(*bitmap, progress);
  // Deeper bitmaps go through 8-bit indices of at most 256 colours.
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    bitmap->ReadRow(y, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width));
  const TReducedImage reduced = frame.GrayscaleReduced
                                    ? ReduceToGrayscale(pixels, width, height)
                                    : ReduceColors(pixels, width, height, kDitherReducedBitmaps);
  std::vector<TRGBEntry> palette;
  palette.reserve(reduced.Palette.size());
  for (const uint32_t rgb : reduced.Palette)
    palette.push_back({static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                       static_cast<uint8_t>(rgb)});
  return EncodeIndexedPixels({width, height, 8, reduced.Indices, palette}, &progress);
}

void EncodeMissingFrames(TGIFImage& picture) {
  for (int i = 0; i < picture.FrameCount(); ++i) {
    TGIFFrame& frame = picture.FrameAt(i);
    TGIFItem& item = frame.SharedItem();
    if (item.CompressedData && item.CompressedData->Size() != 0) continue;
    TEncodedFrame encoded = EncodeFrameBitmap(frame);
    item.ColorTable = encoded.ColorTable;
    item.CompressedData = std::make_unique<TMemoryStream>(std::move(encoded.Data));
    item.PixelSize = encoded.PixelSize;
    frame.IsInterlaced = false;
    TGIFData& header = picture.HeaderData();
    frame.OwnColorTable = header.ColorTable.EntryCount != 0;
    if (!frame.OwnColorTable) header.ColorTable = item.ColorTable;
    const int32_t screenWidth =
        std::max<int32_t>(picture.LogicalScreenWidth(), item.PixelSize.X + frame.FrameOrigin.X);
    const int32_t screenHeight =
        std::max<int32_t>(picture.LogicalScreenHeight(), item.PixelSize.Y + frame.FrameOrigin.Y);
    picture.SetLogicalScreenSize(static_cast<uint16_t>(screenWidth),
                                 static_cast<uint16_t>(screenHeight));
  }
  for (int i = 0; i < picture.FrameCount(); ++i) RefreshControlExtension(picture.FrameAt(i));
}

namespace {

// The logical screen that holds every frame (as UpdateScreenSize computes it).
TPoint ScreenSize(TGIFImage& picture) {
  int32_t width = 0, height = 0;
  for (int i = 0; i < picture.FrameCount(); ++i) {
    const TGIFFrame& frame = picture.FrameAt(i);
    width = std::max(width, frame.FrameWidth() + frame.FrameOrigin.X);
    height = std::max(height, frame.FrameHeight() + frame.FrameOrigin.Y);
  }
  return {static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
}

}  // namespace

void WriteGIFStream(TGIFImage& picture, TStream& destination, bool lengthPrefixed) {
  if (picture.FrameCount() == 0) throw EInvalidGraphicOperation(gif_messages::kNoDataToWrite);

  // Frames without data are encoded into the output only; the first of them gives its table to
  // a picture without a global one, as EncodeMissingFrames would.
  const TGIFData& header = picture.HeaderData();
  TRGBTable globalTable = header.ColorTable;
  std::vector<TEncodedFrame> encoded;
  encoded.reserve(static_cast<size_t>(picture.FrameCount()));
  std::vector<TFrameOut> frames;
  bool is89a = picture.StreamVersion == TGIFStreamVersion::sv89a || !header.CommentLines.empty();
  for (int i = 0; i < picture.FrameCount(); ++i) {
    const TGIFFrame& frame = picture.FrameAt(i);
    const TGIFItem& item = frame.SharedItem();
    TFrameOut out;
    if (item.CompressedData && item.CompressedData->Size() != 0) {
      out = {&frame,
             {},
             item.PixelSize,
             &item.ColorTable,
             frame.OwnColorTable,
             frame.IsInterlaced,
             item.CompressedData->Bytes()};
    } else {
      const TEncodedFrame& made = encoded.emplace_back(EncodeFrameBitmap(frame));
      out = {&frame, {},       made.PixelSize, &made.ColorTable, globalTable.EntryCount != 0,
             false,  made.Data};
      if (!out.ownTable) globalTable = made.ColorTable;
    }
    out.extensions = RefreshedExtensions(frame, *out.table);
    if (!out.extensions.empty()) is89a = true;
    frames.push_back(std::move(out));
  }

  TMemoryStream out;
  const std::string_view version = is89a ? kVersion89a : kVersion87a;
  out.WriteBuffer(kSignature.data(), kSignature.size());
  out.WriteBuffer(version.data(), version.size());

  // Logical screen descriptor.
  const TPoint screen = ScreenSize(picture);
  out.WriteUInt16LE(static_cast<uint16_t>(screen.X));
  out.WriteUInt16LE(static_cast<uint16_t>(screen.Y));
  const int32_t globalEntries = globalTable.EntryCount;
  uint8_t flags = 0;
  uint8_t backgroundIndex = 0;
  if (globalEntries != 0) {
    // The colour resolution field carries the table's size in bits; the sort flag stays clear.
    const int tableBits = BitsForColorCount(globalEntries);
    flags = static_cast<uint8_t>(kGlobalTableFlag | ((tableBits - 1) << kColorResolutionShift) |
                                 ((globalTable.IndexBits() - 1) & kTableSizeMask));
    if (picture.BackgroundColor != clNone)
      backgroundIndex =
          static_cast<uint8_t>(std::max(IndexOfColor(globalTable, picture.BackgroundColor), 0));
  }
  out.WriteByte(flags);
  out.WriteByte(backgroundIndex);
  out.WriteByte(header.PixelAspect);
  WriteTable(out, globalTable, globalEntries);

  if (picture.LoopEnabled && picture.FrameCount() > 1) WriteLoopBlock(out, picture.LoopCount);
  for (size_t i = 0; i < frames.size(); ++i) WriteFrame(out, frames[i], i + 1 < frames.size());
  if (!header.CommentLines.empty()) {
    out.WriteByte(kExtensionIntroducer);
    out.WriteByte(kCommentLabel);
    WriteSubBlockLines(out, header.CommentLines);
  }
  out.WriteByte(kTrailer);

  if (lengthPrefixed) {
    TMemoryStream framed;
    framed.Reserve(out.Size() + 4);
    framed.WriteUInt32LE(static_cast<uint32_t>(out.Size()));
    out.SaveToStream(framed);
    framed.SaveToStream(destination);
  } else {
    out.SaveToStream(destination);
  }
}
