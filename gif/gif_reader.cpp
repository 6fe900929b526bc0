// Reading GIF87a / GIF89a streams into the picture model. The image data is copied, not decoded;
// only frame 0 is decoded, when the caller asks for it.
//
// The block layout follows the GIF89a format document. The reader is deliberately lenient where
// real files are sloppy: stray bytes after an image end the picture quietly, a truncated last
// sub-block is kept and the frame marked damaged, and fields cut short by the end of the data
// read as zero. It never reads outside the copy it parses.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "gif/gif_messages.h"
#include "gif/gifimage.h"
#include "platform/core/error.h"

namespace {

using namespace gif_format;

// Loop counts above this are taken as this.
constexpr uint16_t kMaxLoopCount = 30000;

// A block that the data ends inside of, or whose kind the reader does not know: the picture can
// end there, after complete frames, as it would at a trailer. Raise() gives the error that
// stands for a stream without a complete frame: the stream's read error or the GIF message.
class TCutShort {
 public:
  static TCutShort StreamRead() { return TCutShort(true, toolkit_messages::kStreamRead); }
  static TCutShort Picture(std::string message) { return TCutShort(false, std::move(message)); }
  [[noreturn]] void Raise() const {
    if (streamError_) throw EReadError(message_);
    throw EInvalidGraphicOperation(message_);
  }

 private:
  TCutShort(bool streamError, std::string message)
      : streamError_(streamError), message_(std::move(message)) {}
  bool streamError_;
  std::string message_;
};

// A read cursor over the memory copy of the stream.
class TByteCursor {
 public:
  explicit TByteCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool Exhausted() const { return position_ >= bytes_.size(); }
  size_t Remaining() const { return bytes_.size() - position_; }

  // The next byte, or 0 past the end (fields cut short by the end of the data read as zero).
  uint8_t Byte() { return Exhausted() ? 0 : bytes_[position_++]; }
  uint16_t Word() {
    const uint8_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  // Up to `count` bytes: fewer when the data ends first.
  std::span<const uint8_t> Take(size_t count) {
    const size_t n = std::min(count, Remaining());
    const auto taken = bytes_.subspan(position_, n);
    position_ += n;
    return taken;
  }
  // Moves past zero bytes, 8 at a time while it can: a stretch of them may be gigabytes long.
  void SkipZeros() {
    for (uint64_t eight = 0; Remaining() >= sizeof eight; position_ += sizeof eight) {
      std::memcpy(&eight, bytes_.data() + position_, sizeof eight);
      if (eight != 0) break;
    }
    while (!Exhausted() && bytes_[position_] == 0) ++position_;
  }
  // The bytes from the read position to the end, without consuming them.
  std::span<const uint8_t> Peek() const { return bytes_.subspan(position_); }
  // Exactly `count` bytes, or TCutShort (the stream's "Stream read error").
  std::span<const uint8_t> TakeExactly(size_t count) {
    if (count > Remaining()) throw TCutShort::StreamRead();
    return Take(count);
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

bool EqualIgnoringCase(std::span<const uint8_t> bytes, std::string_view text) {
  return bytes.size() == text.size() && std::ranges::equal(bytes, text, [](uint8_t a, char b) {
           return std::tolower(a) == std::tolower(static_cast<unsigned char>(b));
         });
}

void ReadColorEntries(TByteCursor& cursor, TRGBTable& table, bool exact) {
  const size_t bytes = static_cast<size_t>(table.EntryCount) * 3;
  const auto data = exact ? cursor.TakeExactly(bytes) : cursor.Take(bytes);
  if (data.empty()) return;
  // The entries are made unshared once, then filled in one copy: an entry is the file's three
  // bytes, so an entry cut short keeps the bytes present.
  static_assert(sizeof(TRGBEntry) == 3);
  std::memcpy(&table.Entries[0], data.data(), data.size());
}

class TGIFReader {
 public:
  // With a keeper, `bytes` live as long as it does, and frames view their data in place.
  TGIFReader(TGIFImage& picture, std::span<const uint8_t> bytes, std::shared_ptr<const void> keeper,
             TReleaseBytes release)
      : picture_(picture),
        header_(picture.HeaderData()),
        cursor_(bytes),
        keeper_(std::move(keeper)),
        release_(release) {}

  void Parse() {
    ReadSignature();
    ReadScreenDescriptor();
    ReadBlocks();
  }

 private:
  void ReadSignature() {
    picture_.StreamVersion = TGIFStreamVersion::svUnknown;
    if (cursor_.Remaining() < kHeaderBytes ||
        !EqualIgnoringCase(cursor_.Take(kSignature.size()), kSignature))
      throw EInvalidGraphicOperation(gif_messages::kUnknownVersion);
    const auto version = cursor_.Take(kHeaderBytes - kSignature.size());
    if (EqualIgnoringCase(version, kVersion87a))
      picture_.StreamVersion = TGIFStreamVersion::sv87a;
    else if (EqualIgnoringCase(version, kVersion89a))
      picture_.StreamVersion = TGIFStreamVersion::sv89a;
    else
      throw EInvalidGraphicOperation(gif_messages::kUnknownVersion);
  }

  void ReadScreenDescriptor() {
    screenWidth_ = cursor_.Word();
    screenHeight_ = cursor_.Word();
    picture_.SetLogicalScreenSize(screenWidth_, screenHeight_);
    const uint8_t flags = cursor_.Byte();
    const uint8_t background = cursor_.Byte();
    header_.PixelAspect = cursor_.Byte();
    header_.ColorResolution =
        static_cast<uint8_t>(((flags & kColorResolutionMask) >> kColorResolutionShift) + 1);
    if (flags & kGlobalTableFlag) {
      // A global table cut short by the end of the data keeps zero entries: no error.
      header_.ColorTable.EntryCount = 2 << (flags & kTableSizeMask);
      ReadColorEntries(cursor_, header_.ColorTable, false);
      if (background < header_.ColorTable.EntryCount)
        picture_.BackgroundColor = TripleToColor(header_.ColorTable.Entries[background]);
    }
  }

  // The blocks up to the trailer. A block that the data ends inside of, or an extension of an
  // unknown kind, ends a picture that holds complete frames as the trailer would (marked
  // EndedEarly), the frame being read dropped; only a stream without a complete frame, or a
  // picture that accepts no damaged data, fails with the error.
  void ReadBlocks() {
    try {
      ReadBlockLoop();
    } catch (const TCutShort& cut) {
      if (picture_.FrameCount() == 0 || !picture_.AcceptDamagedData) cut.Raise();
      picture_.EndedEarly = true;
    }
  }

  void ReadBlockLoop() {
    uint8_t block = cursor_.Byte();
    while (block != kBlockTerminator && block != kTrailer && !cursor_.Exhausted()) {
      block = ReadExtensionRun(block);
      if (block == kImageSeparator) {
        ReadFrame();
        block = NextBlockAfterImage();
      } else if (!gathered_.empty()) {
        MoveTrailingComments();
        gathered_.clear();
      } else if (block != kBlockTerminator && block != kTrailer) {
        throw TCutShort::StreamRead();
      }
    }
  }

  // After an image, zero bytes are skipped and any byte that cannot start a block ends the
  // picture as the trailer would: stray data after an image never fails a read.
  uint8_t NextBlockAfterImage() {
    if (cursor_.Exhausted()) return kTrailer;
    const std::span<const uint8_t> from = cursor_.Peek();
    cursor_.SkipZeros();
    // Never read again: a mapped file's pages can go.
    if (keeper_ && release_) release_(from.first(from.size() - cursor_.Remaining()));
    if (cursor_.Exhausted()) return kBlockTerminator;
    const uint8_t block = cursor_.Byte();
    if (block != kExtensionIntroducer && block != kImageSeparator && block != kTrailer)
      return kBlockTerminator;
    return block;
  }

  uint8_t ReadExtensionRun(uint8_t block) {
    while (block == kExtensionIntroducer) {
      std::unique_ptr<TExtension> extension = ReadExtensionBlock();
      switch (extension->Kind) {
        case TExtensionKind::ekGraphicControl:
        case TExtensionKind::ekComment:
          gathered_.push_back(std::move(extension));
          break;
        case TExtensionKind::ekPlainText:
          // Text drawn over the screen is not supported: it and the control data gathered for
          // it are dropped.
          gathered_.clear();
          break;
        case TExtensionKind::ekApplication:
          if (extension->IsLoopBlock()) {
            picture_.LoopEnabled = true;
            picture_.StoredLoopCount = extension->LoopBlockCount();
            picture_.LoopCount = std::min(picture_.StoredLoopCount, kMaxLoopCount);
          }
          break;
      }
      block = cursor_.Exhausted() ? kTrailer : cursor_.Byte();
    }
    return block;
  }

  std::unique_ptr<TExtension> ReadExtensionBlock() {
    const uint8_t label = cursor_.Byte();
    const std::optional<TExtensionKind> kind = ExtensionKindOfLabel(label);
    if (!kind) throw TCutShort::Picture(FormatMessage(gif_messages::kUnrecognizedExtension, label));
    auto extension = std::make_unique<TExtension>(*kind);
    if (*kind == TExtensionKind::ekGraphicControl) {
      ReadGraphicControl(*extension);
      return extension;
    }
    const size_t fixedBytes = FixedPartBytes(*kind);
    extension->FixedPart.assign(fixedBytes, 0);
    std::ranges::copy(cursor_.Take(fixedBytes), extension->FixedPart.begin());
    extension->SubBlocks = ReadSubBlockLines();
    return extension;
  }

  // A graphic control extension of the usual block size 4 is taken as it stands, terminator
  // included: no sub-block loop follows it. Any other block size is taken as giflib takes it:
  // that many bytes, whose first four are the fields (missing ones 0), then sub-blocks up to the
  // terminator, which are skipped; the fixed part keeps the four fields as a block of size 4.
  void ReadGraphicControl(TExtension& extension) {
    extension.FixedPart.assign(kGraphicControlFixedBytes, 0);
    const std::span<const uint8_t> rest = cursor_.Peek();
    if (rest.empty() || rest[0] == kGraphicControlBlockSize) {
      std::ranges::copy(cursor_.Take(kGraphicControlFixedBytes), extension.FixedPart.begin());
      return;
    }
    const uint8_t size = cursor_.Byte();
    const auto fields = cursor_.Take(size);
    // Kept as the usual block of four fields, so that it is written back as one.
    extension.FixedPart[0] = kGraphicControlBlockSize;
    std::ranges::copy(fields.first(std::min<size_t>(fields.size(), kGraphicControlFixedBytes - 2)),
                      extension.FixedPart.begin() + 1);
    SkipSubBlocks();
  }

  void SkipSubBlocks() {
    while (!cursor_.Exhausted()) {
      const uint8_t length = cursor_.Byte();
      if (length == kBlockTerminator) break;
      cursor_.Take(length);
    }
  }

  // One string per sub-block, whatever bytes it holds. A sub-block cut short by the end of the
  // data keeps the bytes present; the end of the data after a sub-block ends the chain. The chain
  // is measured first, so that the list is filled without moving what it holds.
  TStringList ReadSubBlockLines() {
    const std::span<const uint8_t> rest = cursor_.Peek();
    size_t bytes = 0;
    for (size_t at = 0; at < rest.size() && rest[at] != kBlockTerminator;
         at += 1 + size_t{rest[at]})
      bytes += std::min<size_t>(rest[at], rest.size() - at - 1);
    TStringList list;
    list.reserve(bytes);
    const auto* text = reinterpret_cast<const char*>(rest.data());
    size_t at = 0;
    while (at < rest.size()) {
      const uint8_t length = rest[at++];
      if (length == kBlockTerminator) break;
      const size_t present = std::min<size_t>(length, rest.size() - at);
      list.push_back(std::string_view(text + at, present));
      at += present;
    }
    cursor_.Take(at);
    return list;
  }

  void MoveTrailingComments() {
    TStringList& comments = header_.CommentLines;
    if (!comments.empty()) return;
    for (const auto& extension : gathered_) {
      if (extension->Kind != TExtensionKind::ekComment) continue;
      if (!comments.empty()) comments.push_back("\r\n\r\n");
      if (extension->SubBlocks) comments.append(*extension->SubBlocks);
    }
  }

  void ReadFrame() {
    // A screen holds nothing until an image comes; then it may have to be composed.
    if (picture_.FrameCount() == 0)
      RequirePixelBudget("logical screen", screenWidth_, screenHeight_, picture_.MaxPixels);
    auto frame = std::make_unique<TGIFFrame>(&picture_);
    frame->ExtensionList = std::move(gathered_);
    gathered_.clear();
    ReadFrameBlocks(*frame);
    picture_.AddFrame(std::move(frame));
  }

  void ReadFrameBlocks(TGIFFrame& frame) {
    TGIFItem& item = frame.SharedItem();
    try {
      const TImageDescriptor descriptor = CopyImageSubBlocks(frame);
      if (frame.DataDamaged && !picture_.AcceptDamagedData)
        throw EReadError(toolkit_messages::kStreamRead);
      item.CompressedData->SetPosition(0);
      frame.FrameOrigin = {descriptor.left, descriptor.top};
      item.PixelSize = {descriptor.width != 0 ? descriptor.width : screenWidth_,
                        descriptor.height != 0 ? descriptor.height : screenHeight_};
      RequirePixelBudget("frame", item.PixelSize.X, item.PixelSize.Y, picture_.MaxPixels);
      item.DescriptorFlags = descriptor.flags;
      if (!frame.OwnColorTable) item.ColorTable = header_.ColorTable;
      ApplyGraphicControl(frame);
    } catch (...) {
      item.CompressedData.reset();
      throw;
    }
  }

  struct TImageDescriptor {
    uint16_t left, top, width, height;
    uint8_t flags;
  };

  TImageDescriptor CopyImageSubBlocks(TGIFFrame& frame) {
    TGIFItem& item = frame.SharedItem();
    frame.DataDamaged = false;
    TByteCursor fields(cursor_.TakeExactly(kImageDescriptorBytes));
    TImageDescriptor descriptor;
    descriptor.left = fields.Word();
    descriptor.top = fields.Word();
    descriptor.width = fields.Word();
    descriptor.height = fields.Word();
    descriptor.flags = fields.Byte();
    frame.IsInterlaced = (descriptor.flags & kInterlacedFlag) != 0;
    if (descriptor.flags & kLocalTableFlag) {
      frame.OwnColorTable = true;
      item.ColorTable.EntryCount = 2 << (descriptor.flags & kTableSizeMask);
      ReadColorEntries(cursor_, item.ColorTable, true);
    } else {
      frame.OwnColorTable = false;
      item.ColorTable = {};
    }
    // The code size byte (checked by the decoder) and the sub-blocks are kept byte for byte.
    // The data must end at a zero length byte; ending right after a whole sub-block is accepted
    // as it stands, a sub-block running past the end (or a missing first length byte) is damage.
    const std::span<const uint8_t> codeSizeOn = cursor_.Peek();
    cursor_.TakeExactly(1);
    const std::span<const uint8_t> rest = cursor_.Peek();
    size_t end = 0;
    frame.DataDamaged = rest.empty();
    while (end < rest.size()) {
      const uint8_t length = rest[end];
      if (length > rest.size() - end - 1) {
        frame.DataDamaged = true;
        break;
      }
      end += 1 + length;
      if (length == kBlockTerminator) break;
    }
    const std::span<const uint8_t> data = codeSizeOn.first(1 + end);
    // Viewed where it stands when the bytes have a keeper; else copied in one piece, the chain
    // measured first: growing the copy sub-block by sub-block costs fresh memory.
    item.CompressedData =
        keeper_ ? std::make_unique<TMemoryStream>(TByteView(data, keeper_, release_))
                : std::make_unique<TMemoryStream>(std::vector<uint8_t>(data.begin(), data.end()));
    cursor_.Take(end);
    // The data is read again when the frame is decoded: until then its memory can go.
    if (keeper_ && release_) release_(data);
    return descriptor;
  }

  void ApplyGraphicControl(TGIFFrame& frame) {
    const TRGBTable& table = frame.SharedItem().ColorTable;
    // DelayMs keeps the delay in milliseconds in 16 bits, so delays above 6553 hundredths wrap
    // in it; the frame's true delay is kept beside it.
    uint16_t delayMs = 0;
    uint32_t trueDelayMs = 0;
    for (const auto& extension : frame.ExtensionList) {
      if (extension->Kind != TExtensionKind::ekGraphicControl) continue;
      const TGraphicControlBlock control = TGraphicControlBlock::Read(extension->FixedPart);
      if (control.Transparent()) {
        if (control.TransparentIndex < table.EntryCount)
          frame.KeyColor = TripleToColor(table.Entries[control.TransparentIndex]);
      } else {
        frame.KeyColor = clNone;
      }
      const uint32_t ms = uint32_t{control.DelayCs} * 10;
      delayMs = std::max(delayMs, static_cast<uint16_t>(ms));
      trueDelayMs = std::max(trueDelayMs, ms);
      frame.DisposalMethod = control.Disposal();
    }
    frame.SetTrueDelayMs(trueDelayMs, delayMs);
  }

  TGIFImage& picture_;
  TGIFData& header_;
  TByteCursor cursor_;
  std::shared_ptr<const void> keeper_;
  TReleaseBytes release_;
  uint16_t screenWidth_ = 0, screenHeight_ = 0;
  TExtensionList gathered_;  // extensions met since the last image
};

}  // namespace

void ReadGIFStream(TGIFImage& picture, int64_t count, TStream& source, bool decodeFirst) {
  picture.ResetPicture();
  // A length below zero or beyond what the source holds (a damaged length prefix) fails before
  // anything is reserved for it, and leaves the source at its end as a short read would.
  if (count < 0 || count > source.Remaining()) {
    source.Seek(0, TSeekOrigin::soEnd);
    throw EReadError(toolkit_messages::kStreamRead);
  }
  // The reader copies what it keeps, so a memory stream is parsed where it stands; any other
  // source is copied into memory first. A memory stream viewing bytes with a keeper lends them
  // to the frames, which view their data there instead of copying it.
  TMemoryStream copy;
  std::span<const uint8_t> bytes;
  std::shared_ptr<const void> keeper;
  TReleaseBytes release = nullptr;
  if (auto* memory = dynamic_cast<TMemoryStream*>(&source)) {
    bytes = memory->Unread().first(static_cast<size_t>(count));
    keeper = memory->Keeper();
    release = memory->ReleaseHint();
    memory->Seek(count, TSeekOrigin::soCurrent);
  } else {
    copy.SetSize(count);
    source.ReadBuffer(copy.Memory(), static_cast<size_t>(count));
    bytes = copy.Bytes();
  }
  if (count > 0) TGIFReader(picture, bytes, std::move(keeper), release).Parse();
  if (picture.FrameCount() > 0) {
    picture.CurrentFrameIndex = 0;
    if (decodeFirst) {
      try {
        picture.CurrentBitmap();
      } catch (...) {
        picture.DeleteFrame(0);
        throw;
      }
    }
  }
  picture.SetPaletteDirty(true);
  picture.SignalChange(&picture);
}
