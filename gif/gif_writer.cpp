// The GIF writer: encodes frames that hold only a bitmap, then lays out one GIF stream (GIF89a
// document, sections 17 to 27) in memory and hands it to the destination in one write.
#include "gif/gif_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gif/dib_rows.h"
#include "gif/gif_messages.h"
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

// `followed` says whether another image comes after this one.
void WriteFrame(TStream& out, TGIFFrame& frame, bool followed) {
  for (const auto& extension : frame.ExtensionList) WriteExtension(out, *extension);

  TGIFItem& item = frame.SharedItem();
  out.WriteByte(kImageSeparator);
  out.WriteUInt16LE(static_cast<uint16_t>(frame.FrameOrigin.X));
  out.WriteUInt16LE(static_cast<uint16_t>(frame.FrameOrigin.Y));
  out.WriteUInt16LE(static_cast<uint16_t>(item.PixelSize.X));
  out.WriteUInt16LE(static_cast<uint16_t>(item.PixelSize.Y));
  // A local table of 2^bits entries, at least 2: a table with fewer (one never given colours) is
  // padded with black so the image data stays where a decoder looks for it.
  const int tableBits = std::max<int>(item.ColorBits(), 1);
  uint8_t flags = 0;
  if (frame.OwnColorTable) flags = static_cast<uint8_t>(kLocalTableFlag | (tableBits - 1));
  if (frame.IsInterlaced) flags |= kInterlacedFlag;
  out.WriteByte(flags);
  if (frame.OwnColorTable) WriteTable(out, item.ColorTable, 1 << tableBits);
  if (!item.CompressedData) return;
  const std::span<const uint8_t> data = item.CompressedData->Bytes();
  out.WriteBytes(data);
  // Damaged data is written as read. Without its terminator a reader would take the next
  // image separator for a sub-block length and lose the images after it, so a frame that is
  // followed by another gets the terminator it lacks; the last one stays as read.
  if (followed && !data.empty() && !HasTerminator(data)) out.WriteByte(kBlockTerminator);
}

}  // namespace

void WriteSubBlockLines(TStream& destination, const TStringList& lines) {
  for (const std::string_view line : lines) {
    const size_t n = std::min(line.size(), kMaxSubBlockBytes);
    if (n == 0) continue;
    destination.WriteByte(static_cast<uint8_t>(n));
    destination.WriteBuffer(line.data(), n);
  }
  destination.WriteByte(kBlockTerminator);
}

void CopyQuadsToTable(TRGBTable& table, std::span<const TRGBQuad> quads) {
  table = TRGBTable{};
  table.EntryCount = static_cast<int32_t>(std::min<size_t>(quads.size(), 256));
  for (int32_t i = 0; i < table.EntryCount; ++i) {
    const TRGBQuad& quad = quads[static_cast<size_t>(i)];
    table.Entries[static_cast<size_t>(i)] = {quad.Red, quad.Green, quad.Blue};
  }
}

void RefreshControlExtension(TGIFFrame& frame) {
  TExtension* control = LastExtensionOfKind(frame.ExtensionList, TExtensionKind::ekGraphicControl);
  if (control == nullptr && (frame.DelayMs > 0 || frame.KeyColor != clNone ||
                             frame.DisposalMethod != TDisposalMethod::dmUnspecified)) {
    auto made = std::make_unique<TExtension>(TExtensionKind::ekGraphicControl);
    made->FixedPart = TGraphicControlBlock{}.FixedPart();
    control = made.get();
    frame.ExtensionList.push_back(std::move(made));
  }
  if (control != nullptr) {
    TGraphicControlBlock fields = TGraphicControlBlock::Read(control->FixedPart);
    fields.DelayCs = frame.DelayMs / 10;
    const int index = IndexOfColor(frame.SharedItem().ColorTable, frame.KeyColor);
    // Without a key in the table the flag goes and the index byte stays as it was.
    if (index >= 0) fields.TransparentIndex = static_cast<uint8_t>(index);
    fields.SetTransparent(index >= 0);
    fields.SetDisposal(frame.DisposalMethod);
    fields.StoreInto(control->FixedPart);
  }
  std::erase_if(frame.ExtensionList, [](const std::unique_ptr<TExtension>& extension) {
    return extension->Kind == TExtensionKind::ekComment &&
           (!extension->SubBlocks || extension->SubBlocks->empty());
  });
  if (!frame.ExtensionList.empty() && frame.OwnerImage != nullptr)
    frame.OwnerImage->StreamVersion = TGIFStreamVersion::sv89a;
}

void EncodeFrameBitmap(TGIFFrame& frame) {
  TBitmap* bitmap = frame.BitmapCache();
  if (bitmap == nullptr || bitmap->IsEmpty())
    throw EInvalidGraphicOperation(gif_messages::kNoDataToWrite);
  TMemoryStream dib;
  if (bitmap->Indexed()) {
    bitmap->WriteToStream(dib);
  } else {
    // Deeper bitmaps go through an 8-bit bitmap of at most 256 colours.
    const int32_t width = bitmap->Width(), height = bitmap->Height();
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
      bitmap->ReadRow(y, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width));
    const TReducedImage reduced = frame.GrayscaleReduced
                                      ? ReduceToGrayscale(pixels, width, height)
                                      : ReduceColors(pixels, width, height, kDitherReducedBitmaps);
    std::vector<TRGBQuad> palette;
    palette.reserve(reduced.Palette.size());
    for (const uint32_t rgb : reduced.Palette)
      palette.push_back({static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                         static_cast<uint8_t>(rgb >> 16), 0});
    const size_t stride = DibStride(width, 8);
    TDibBits bits(stride * static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < height; ++y)
      std::copy_n(reduced.Indices.begin() + static_cast<ptrdiff_t>(y) * width, width,
                  bits.begin() + static_cast<ptrdiff_t>((height - 1 - y) * stride));
    TBitmap reducedBitmap;
    reducedBitmap.AssignDib(width, height, 8, palette, std::move(bits));
    reducedBitmap.WriteToStream(dib);
  }
  EncodeFrameFromDIB(frame, dib);
}

void EncodeFrameFromDIB(TGIFFrame& frame, const TMemoryStream& dib) {
  const std::span<const uint8_t> bytes = dib.Bytes();
  const std::optional<TBitmapFileHeader> file = TBitmapFileHeader::Read(bytes);
  const std::optional<TBitmapInfoHeader> info =
      TBitmapInfoHeader::Read(bytes.subspan(std::min(bytes.size(), kBitmapFileHeaderBytes)));
  if (!file || !info) throw EReadError(toolkit_messages::kStreamRead);
  const uint32_t pixelOffset = file->PixelOffset;
  const int32_t width = info->Width, height = info->Height;
  const uint16_t bitCount = info->BitCount;
  if ((bitCount != 1 && bitCount != 4 && bitCount != 8) || width < 0 || height < 0 ||
      width > 0xFFFF || height > 0xFFFF)
    throw EInvalidGraphicOperation(gif_messages::kEncodingError);
  const size_t colors = size_t{1} << bitCount;
  const size_t rowBytes = DibStride(width, bitCount) * static_cast<size_t>(height);
  if (bytes.size() < kBitmapPaletteOffset + colors * sizeof(TRGBQuad) ||
      pixelOffset > bytes.size() || bytes.size() - pixelOffset < rowBytes)
    throw EReadError(toolkit_messages::kStreamRead);

  TGIFItem& item = frame.SharedItem();
  frame.IsInterlaced = false;
  std::vector<TRGBQuad> quads(colors);
  std::memcpy(quads.data(), bytes.data() + kBitmapPaletteOffset, colors * sizeof(TRGBQuad));
  CopyQuadsToTable(item.ColorTable, quads);
  if (item.CompressedData)
    item.CompressedData->Clear();
  else
    item.CompressedData = std::make_unique<TMemoryStream>();

  const TEncodeSource source{width, height, bitCount, bytes.data() + pixelOffset};
  TGIFImage* owner = frame.OwnerImage;
  const TProgressCallback progress = [owner](TProgressStage stage, int percent,
                                             const std::string& message) {
    if (owner != nullptr) owner->RelayProgress(stage, percent, message);
  };
  try {
    EncodeFramePixels(*item.CompressedData, source, &progress);
  } catch (const EAbort&) {
    frame.ResetFrame();
    throw;
  }

  if (owner != nullptr && owner->HeaderData().ColorTable.EntryCount == 0) {
    owner->HeaderData().ColorTable = item.ColorTable;
    frame.OwnColorTable = false;
  } else {
    frame.OwnColorTable = true;
  }
  item.PixelSize = {width, height};
  if (owner != nullptr) {
    const int32_t screenWidth =
        std::max<int32_t>(owner->LogicalScreenWidth(), width + frame.FrameOrigin.X);
    const int32_t screenHeight =
        std::max<int32_t>(owner->LogicalScreenHeight(), height + frame.FrameOrigin.Y);
    owner->SetLogicalScreenSize(static_cast<uint16_t>(screenWidth),
                                static_cast<uint16_t>(screenHeight));
  }
}

void EncodeMissingFrames(TGIFImage& picture) {
  for (int i = 0; i < picture.FrameCount(); ++i) {
    TGIFFrame& frame = picture.FrameAt(i);
    std::unique_ptr<TMemoryStream>& data = frame.SharedItem().CompressedData;
    if (!data || data->Size() == 0) {
      data.reset();
      EncodeFrameBitmap(frame);
    }
  }
  for (int i = 0; i < picture.FrameCount(); ++i) RefreshControlExtension(picture.FrameAt(i));
}

void WriteGIFStream(TGIFImage& picture, TStream& destination, bool lengthPrefixed) {
  if (picture.FrameCount() == 0) throw EInvalidGraphicOperation(gif_messages::kNoDataToWrite);
  EncodeMissingFrames(picture);

  TGIFData& header = picture.HeaderData();
  TMemoryStream out;
  if (!header.CommentLines.empty()) picture.StreamVersion = TGIFStreamVersion::sv89a;
  const bool is89a = picture.StreamVersion == TGIFStreamVersion::sv89a;
  const std::string_view version = is89a ? kVersion89a : kVersion87a;
  out.WriteBuffer(kSignature.data(), kSignature.size());
  out.WriteBuffer(version.data(), version.size());

  // Logical screen descriptor.
  picture.UpdateScreenSize();
  out.WriteUInt16LE(picture.LogicalScreenWidth());
  out.WriteUInt16LE(picture.LogicalScreenHeight());
  const int32_t globalEntries = header.ColorTable.EntryCount;
  uint8_t flags = 0;
  uint8_t backgroundIndex = 0;
  if (globalEntries != 0) {
    // The colour resolution field carries the table's size in bits; the sort flag stays clear.
    const int tableBits = BitsForColorCount(globalEntries);
    flags = static_cast<uint8_t>(kGlobalTableFlag | ((tableBits - 1) << kColorResolutionShift) |
                                 ((header.ColorBits() - 1) & kTableSizeMask));
    if (picture.BackgroundColor != clNone)
      backgroundIndex = static_cast<uint8_t>(
          std::max(IndexOfColor(header.ColorTable, picture.BackgroundColor), 0));
  }
  out.WriteByte(flags);
  out.WriteByte(backgroundIndex);
  out.WriteByte(header.PixelAspect);
  WriteTable(out, header.ColorTable, globalEntries);

  if (picture.LoopEnabled && picture.FrameCount() > 1) WriteLoopBlock(out, picture.LoopCount);
  for (int i = 0; i < picture.FrameCount(); ++i)
    WriteFrame(out, picture.FrameAt(i), i + 1 < picture.FrameCount());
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
