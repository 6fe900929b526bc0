// The numbers of the GIF format (GIF89a document, sections 17 to 27), named once for the reader,
// the writer, the compositor and the tools, and the graphic control extension as a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace gif_format {

// Header (section 17): "GIF" and a version, letter case ignored when read.
inline constexpr std::string_view kSignature = "GIF";
inline constexpr std::string_view kVersion87a = "87a";
inline constexpr std::string_view kVersion89a = "89a";
inline constexpr size_t kHeaderBytes = 6;

// Logical screen descriptor (section 18): width, height, packed flags, background colour index,
// pixel aspect ratio.
inline constexpr uint8_t kGlobalTableFlag = 0x80;
inline constexpr uint8_t kColorResolutionMask = 0x70;  // bits 4 to 6: colour resolution - 1
inline constexpr int kColorResolutionShift = 4;
inline constexpr uint8_t kTableSizeMask = 0x07;  // bits 0 to 2: the table has 2^(field+1) entries

// Block introducers (sections 20, 23 to 27).
inline constexpr uint8_t kExtensionIntroducer = 0x21;
inline constexpr uint8_t kImageSeparator = 0x2C;
inline constexpr uint8_t kTrailer = 0x3B;
// A data sub-block: a length byte of 1 to 255 and that many bytes; length 0 ends the chain.
inline constexpr uint8_t kBlockTerminator = 0x00;
inline constexpr size_t kMaxSubBlockBytes = 255;

// Image descriptor (section 20), after the separator: left, top, width, height, packed flags.
inline constexpr size_t kImageDescriptorBytes = 9;
inline constexpr uint8_t kLocalTableFlag = 0x80;
inline constexpr uint8_t kInterlacedFlag = 0x40;

// Extension labels (sections 23 to 26).
inline constexpr uint8_t kGraphicControlLabel = 0xF9;
inline constexpr uint8_t kPlainTextLabel = 0x01;
inline constexpr uint8_t kApplicationLabel = 0xFF;
inline constexpr uint8_t kCommentLabel = 0xFE;

// The fixed part after an extension's label: the block-size byte and the bytes it announces; a
// graphic control extension's includes its terminator, since no sub-block follows it.
inline constexpr size_t kGraphicControlFixedBytes = 6;
inline constexpr uint8_t kGraphicControlBlockSize = 4;  // flags, delay (2 bytes), index
inline constexpr size_t kPlainTextFixedBytes = 13;
inline constexpr size_t kApplicationFixedBytes = 12;

// Application extension (section 26): an 8-byte identifier and a 3-byte authentication code.
// The loop block of Netscape (and its twin of ANIMEXTS) carries a sub-block of 3 bytes: the id
// byte 1, then the loop count, 16 bits little-endian; 0 loops forever.
inline constexpr size_t kApplicationIdBytes = 11;
inline constexpr std::string_view kNetscapeLoopId = "NETSCAPE2.0";
inline constexpr std::string_view kAnimextsLoopId = "ANIMEXTS1.0";
inline constexpr uint8_t kLoopSubBlockId = 0x01;
inline constexpr size_t kLoopSubBlockBytes = 3;

// Table-based image data (section 22 and appendix F): the LZW minimum code size byte, then
// sub-blocks. Codes grow to 12 bits; a table holds 4096 strings.
inline constexpr int kMinCodeSize = 2;
inline constexpr int kMaxCodeSizeByte = 9;  // the largest minimum code size decoders accept
inline constexpr int kMaxCodeBits = 12;
inline constexpr unsigned kCodeCount = 1u << kMaxCodeBits;

}  // namespace gif_format

// The extensions a frame keeps, with the GIF label each has in the stream.
enum class TExtensionKind : uint8_t {
  ekGraphicControl = 0,  // label 0xF9
  ekPlainText = 1,       // label 0x01
  ekApplication = 2,     // label 0xFF
  ekComment = 3,         // label 0xFE
};

// Each kind's label and the length of the fixed part that follows the label (comments have none).
struct TExtensionLayout {
  TExtensionKind Kind;
  uint8_t Label;
  size_t FixedPartBytes;
};
inline constexpr TExtensionLayout kExtensionLayouts[] = {
    {TExtensionKind::ekGraphicControl, gif_format::kGraphicControlLabel,
     gif_format::kGraphicControlFixedBytes},
    {TExtensionKind::ekPlainText, gif_format::kPlainTextLabel, gif_format::kPlainTextFixedBytes},
    {TExtensionKind::ekApplication, gif_format::kApplicationLabel,
     gif_format::kApplicationFixedBytes},
    {TExtensionKind::ekComment, gif_format::kCommentLabel, 0},
};

constexpr const TExtensionLayout& LayoutOf(TExtensionKind kind) {
  return kExtensionLayouts[static_cast<size_t>(kind)];
}
constexpr uint8_t ExtensionLabel(TExtensionKind kind) {
  return LayoutOf(kind).Label;
}
constexpr size_t FixedPartBytes(TExtensionKind kind) {
  return LayoutOf(kind).FixedPartBytes;
}
constexpr std::optional<TExtensionKind> ExtensionKindOfLabel(uint8_t label) {
  for (const TExtensionLayout& layout : kExtensionLayouts)
    if (layout.Label == label) return layout.Kind;
  return std::nullopt;
}
// LayoutOf indexes the table by ordinal.
static_assert([] {
  for (size_t i = 0; i < std::size(kExtensionLayouts); ++i)
    if (static_cast<size_t>(kExtensionLayouts[i].Kind) != i) return false;
  return true;
}());

// What a frame's area becomes after it was shown (bits 2 to 4 of the graphic control flags).
// Values 4 to 7 are reserved by the format; they are kept as read and written back unchanged.
enum class TDisposalMethod : uint8_t {
  dmUnspecified = 0,        // nothing said: left as it is
  dmDoNotDispose = 1,       // left as it is
  dmRestoreBackground = 2,  // the frame's area cleared to the background
  dmRestorePrevious = 3,    // the screen restored to what it was before the frame
};

// Whether the frame's image stays on the screen for the next frame: dispositions 0 and 1.
constexpr bool LeavesImage(TDisposalMethod method) {
  return method == TDisposalMethod::dmUnspecified || method == TDisposalMethod::dmDoNotDispose;
}

// The fields of a graphic control extension (section 23), as its fixed part holds them after
// the label: block size 4, packed flags, delay in hundredths of a second (16 bits
// little-endian), transparent colour index, terminator.
struct TGraphicControlBlock {
  static constexpr uint8_t kTransparentFlag = 0x01;
  static constexpr int kDisposalShift = 2;
  static constexpr uint8_t kDisposalMask = 0x07 << kDisposalShift;

  uint8_t Flags = 0;  // the packed byte, reserved and user-input bits included
  uint16_t DelayCs = 0;
  uint8_t TransparentIndex = 0;

  bool Transparent() const { return (Flags & kTransparentFlag) != 0; }
  void SetTransparent(bool value) {
    Flags = static_cast<uint8_t>(value ? Flags | kTransparentFlag : Flags & ~kTransparentFlag);
  }
  TDisposalMethod Disposal() const {
    return static_cast<TDisposalMethod>((Flags & kDisposalMask) >> kDisposalShift);
  }
  void SetDisposal(TDisposalMethod method) {
    Flags =
        static_cast<uint8_t>((Flags & ~kDisposalMask) |
                             ((static_cast<uint8_t>(method) << kDisposalShift) & kDisposalMask));
  }

  // The fields of a fixed part; bytes it lacks read as 0.
  static TGraphicControlBlock Read(std::span<const uint8_t> fixedPart);
  // Stores the fields into a fixed part, made 6 bytes long when shorter; the block-size byte and
  // the terminator are left as they are.
  void StoreInto(std::vector<uint8_t>& fixedPart) const;
  // A fixed part of block size 4 holding these fields.
  std::vector<uint8_t> FixedPart() const;
};

inline TGraphicControlBlock TGraphicControlBlock::Read(std::span<const uint8_t> fixedPart) {
  const auto at = [&](size_t i) -> uint8_t { return i < fixedPart.size() ? fixedPart[i] : 0; };
  return {at(1), static_cast<uint16_t>(at(2) | at(3) << 8), at(4)};
}

inline void TGraphicControlBlock::StoreInto(std::vector<uint8_t>& fixedPart) const {
  if (fixedPart.size() < gif_format::kGraphicControlFixedBytes)
    fixedPart.resize(gif_format::kGraphicControlFixedBytes, 0);
  fixedPart[1] = Flags;
  fixedPart[2] = static_cast<uint8_t>(DelayCs);
  fixedPart[3] = static_cast<uint8_t>(DelayCs >> 8);
  fixedPart[4] = TransparentIndex;
}

inline std::vector<uint8_t> TGraphicControlBlock::FixedPart() const {
  std::vector<uint8_t> fixedPart{4, 0, 0, 0, 0, gif_format::kBlockTerminator};
  StoreInto(fixedPart);
  return fixedPart;
}
