// The GIF picture model: pictures, frames, extensions and the assignment rules between them.
// The reader is in gif_reader.cpp, the frame bitmaps in frame_bitmap.cpp.
#include "gif/gifimage.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "gif/gif_conversions.h"
#include "gif/gif_messages.h"
#include "platform/core/error.h"
#include "platform/core/rtti.h"
#include "platform/exchange/clipboard_formats.h"
#include "platform/gfx/picture.h"

namespace {

// Stays zero until RegisterGIFPictureKind stores the id it gets from registering the clipboard
// format; GIFClipboardFormat returns it as is.
unsigned gifClipboardFormat = 0;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Routines

const std::shared_ptr<TRGBEntries::TBlock>& TRGBEntries::Zeros() {
  // A function-local static, made once on first call, so every TRGBEntries that holds the zeros
  // points at this same block.
  static const std::shared_ptr<TBlock> zeros = std::make_shared<TBlock>();
  return zeros;
}

// Copy-on-write: a block held elsewhere, or the shared zeros, is copied before a writable
// reference is handed out, so other holders keep their entries unchanged.
TRGBEntries::TBlock& TRGBEntries::Own() {
  // The shared zeros are never written: they are always copied first.
  if (block_.use_count() > 1 || block_ == Zeros()) block_ = std::make_shared<TBlock>(*block_);
  return *block_;
}

// Searches from the end, so the last extension of that kind is the one found; gives nullptr when
// there is none. The pointer is not owning and stays valid only while that element is in the list.
TExtension* LastExtensionOfKind(const TExtensionList& list, TExtensionKind kind) {
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if ((*it)->Kind == kind) return it->get();
  return nullptr;
}

// The smallest bit count from 1 to 8 whose 2^bits covers EntryCount: 5 entries give 3, 1 or 2
// entries give 1, and anything above 256 is held at 8. An empty or negative count gives 0.
uint8_t TRGBTable::IndexBits() const {
  if (EntryCount <= 0) return 0;
  uint8_t bits = 1;
  while (bits < 8 && (1 << bits) < EntryCount) ++bits;
  return bits;
}

// Accepts only exact powers of two from 2 to 256 (16 gives 4); 1, 12 or 300 throw. The writer
// relies on this, so a global table of any other size fails the write.
int BitsForColorCount(int32_t count) {
  for (int bits = 1; bits <= 8; ++bits)
    if (count == (1 << bits)) return bits;
  throw EInvalidGraphicOperation(gif_messages::kWrongColorCount);
}

void RequirePixelBudget(const char* what, int64_t width, int64_t height, int64_t maxPixels) {
  // The product is taken in 64 bits, so 65535 x 65535 cannot overflow; a size exactly at the
  // budget passes.
  if (width * height <= maxPixels) return;
  throw EInvalidGraphicOperation(
      FormatMessage("GIF %s of %lld x %lld pixels is over the pixel budget of %lld pixels", what,
                    static_cast<long long>(width), static_cast<long long>(height),
                    static_cast<long long>(maxPixels)));
}

TRGBTable DefaultColorTable(int codeSize) {
  // Code sizes are held to 2..8, so a code size of 1 still gives four entries and the divisor
  // below is never zero.
  const int bits = std::clamp(codeSize, 2, 8);
  TRGBTable table;
  table.EntryCount = 1 << bits;
  for (int i = 0; i < table.EntryCount; ++i) {
    // Greys spread evenly from black to white: with 4 entries, i * 255 / 3 gives 0, 85, 170 and
    // 255.
    const auto grey = static_cast<uint8_t>(i * 255 / (table.EntryCount - 1));
    table.Entries[static_cast<size_t>(i)] = {grey, grey, grey};
  }
  return table;
}

int IndexOfColor(const TRGBTable& table, TColor color) {
  // clNone never matches, even against a table that holds black.
  if (color == clNone) return -1;
  // System or palette colours are compared by their RGB value.
  const TColor rgb = ColorToRGB(color);
  // EntryCount is held to 0..256, so a count outside the table's range reads no entry past it.
  // With duplicate colours, the first index wins.
  const int32_t count = std::clamp<int32_t>(table.EntryCount, 0, 256);
  for (int32_t i = 0; i < count; ++i)
    if (TripleToColor(table.Entries[i]) == rgb) return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// TExtension

void TExtension::CopyContentsFrom(TPersistent* source) {
  auto* other = dynamic_cast<TExtension*>(source);
  // Sources that are not extensions go to the base class.
  if (other == nullptr) {
    TPersistent::CopyContentsFrom(source);
    return;
  }
  if (other == this) return;
  Kind = other->Kind;
  FixedPart = other->FixedPart;
  if (other->SubBlocks) SubBlocks = *other->SubBlocks;
}

bool TExtension::IsLoopBlock() const {
  if (Kind != TExtensionKind::ekApplication || !SubBlocks || SubBlocks->empty() ||
      FixedPart.empty())
    return false;
  // The block-size byte says how many identifier bytes to compare: 11 in well-formed streams.
  // Larger sizes would compare bytes that were never stored, so they never match.
  using namespace gif_format;
  // The first byte is the application block size; 11 compares the whole identifier, while a block
  // size of 8 compares only the first 8 bytes of each known identifier.
  const size_t n = FixedPart[0];
  if (n > kApplicationIdBytes || FixedPart.size() < 1 + n) return false;
  const std::string_view id(reinterpret_cast<const char*>(FixedPart.data() + 1), n);
  const bool known = id == kNetscapeLoopId.substr(0, n) || id == kAnimextsLoopId.substr(0, n);
  const std::string_view first = SubBlocks->front();
  // The first sub-block must be at least kLoopSubBlockBytes long and start with the loop sub-block
  // id for the block to count as a loop block.
  return known && first.size() >= kLoopSubBlockBytes &&
         static_cast<uint8_t>(first[0]) == kLoopSubBlockId;
}

uint16_t TExtension::LoopBlockCount() const {
  // Call only after IsLoopBlock has accepted the block, which ensures a first sub-block exists.
  // Bytes 1 and 2 are a little-endian count: 0x2C then 0x01 give 300.
  const std::string_view first = SubBlocks->front();
  return static_cast<uint16_t>(static_cast<uint8_t>(first[1]) | static_cast<uint8_t>(first[2])
                                                                    << 8);
}

// ---------------------------------------------------------------------------------------------
// TGIFFrame

TGIFFrame::TGIFFrame(TGIFImage* owner) : OwnerImage(owner) {
  // Every new frame starts from ResetFrame, so it has its own empty item and the default key,
  // origin and disposal.
  ResetFrame();
}

TGIFFrame::~TGIFFrame() = default;

void TGIFFrame::ResetFrame() {
  // A new item replaces the old one rather than clearing it, so frames still sharing the old item
  // keep their colour table and data. The bitmap cache is left alone here.
  sharedItem_ = std::make_shared<TGIFItem>();
  GrayscaleReduced = false;
  DataDamaged = false;
  KeyColor = clNone;
  FrameOrigin = {};
  IsInterlaced = false;
  OwnColorTable = false;
  SetTrueDelayMs(0);
  DisposalMethod = TDisposalMethod::dmUnspecified;
}

void TGIFFrame::RenewBitmap() {
  bitmapCache_ = std::make_unique<TBitmap>();
}

// The size is known without decoding: a bitmap decoded from the compressed data has the size
// the data was read with.
int32_t TGIFFrame::FrameWidth() const {
  if (bitmapCache_ && !bitmapCache_->IsEmpty()) return bitmapCache_->Width();
  // Without a non-empty bitmap, the size is known only when compressed data exists; otherwise it
  // is 0.
  return sharedItem_->CompressedData ? sharedItem_->PixelSize.X : 0;
}

int32_t TGIFFrame::FrameHeight() const {
  if (bitmapCache_ && !bitmapCache_->IsEmpty()) return bitmapCache_->Height();
  return sharedItem_->CompressedData ? sharedItem_->PixelSize.Y : 0;
}

TStringList* TGIFFrame::CommentOf(bool create) {
  // With create set, a missing comment extension is appended and given an empty line list. Without
  // it, a missing extension or one without sub-blocks gives nullptr. RefreshControlExtension later
  // drops comments left without lines.
  TExtension* comment = LastExtensionOfKind(ExtensionList, TExtensionKind::ekComment);
  if (comment == nullptr && create) {
    auto made = std::make_unique<TExtension>(TExtensionKind::ekComment);
    comment = made.get();
    ExtensionList.push_back(std::move(made));
  }
  if (comment == nullptr) return nullptr;
  if (!comment->SubBlocks && create) comment->SubBlocks.emplace();
  return comment->SubBlocks ? &*comment->SubBlocks : nullptr;
}

TStringList& TGIFFrame::FrameComment() {
  // Never null, because create is true.
  return *CommentOf(true);
}

void TGIFFrame::SetFrameComment(const TStringList& lines) {
  TStringList copy = lines;  // `lines` may be this frame's own list
  *CommentOf(true) = std::move(copy);
}

void TGIFFrame::CopyContentsFrom(TPersistent* source) {
  // A null source clears the frame and also drops its bitmap cache, which ResetFrame alone keeps.
  if (source == nullptr) {
    ResetFrame();
    bitmapCache_.reset();
  } else if (auto* other = dynamic_cast<TGIFFrame*>(source)) {
    if (other == this) return;
    // The item (colour table, compressed data, size) is shared, not copied; a later ResetFrame on
    // either frame replaces only its own pointer.
    sharedItem_ = other->sharedItem_;
    // Within one picture the flag carries over. From another picture the item's table is written
    // as a local table, so the colours do not depend on this picture's global table.
    OwnColorTable = other->OwnerImage == OwnerImage ? other->OwnColorTable : true;
    FrameOrigin = other->FrameOrigin;
    IsInterlaced = other->IsInterlaced;
    // The bitmap is copied into a fresh bitmap of this frame's own rather than shared.
    if (other->bitmapCache_) {
      RenewBitmap();
      bitmapCache_->CopyContentsFrom(other->bitmapCache_.get());
    }
    KeyColor = other->KeyColor;
    trueDelayMs_ = other->trueDelayMs_;
    trueDelayView_ = other->trueDelayView_;
    DelayMs = other->DelayMs;
    DisposalMethod = other->DisposalMethod;
    GrayscaleReduced = other->GrayscaleReduced;
    DataDamaged = other->DataDamaged;
    // Comment lines are copied only when the source has some.
    if (const TStringList* comment = other->CommentOf(false); comment && !comment->empty())
      SetFrameComment(*comment);
  } else if (auto* picture = dynamic_cast<TGIFImage*>(source)) {
    if (picture->FrameCount() == 0) {
      CopyContentsFrom(nullptr);
      return;
    }
    // A picture whose CurrentFrameIndex is -1 gives its first frame.
    const int index = picture->CurrentFrameIndex < 0 ? 0 : picture->CurrentFrameIndex;
    CopyContentsFrom(&picture->FrameAt(index));
    return;
  } else if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    if (bitmap->IsEmpty()) {
      CopyContentsFrom(nullptr);
      return;
    }
    ResetFrame();
    RenewBitmap();
    bitmapCache_->CopyContentsFrom(bitmap);
    // The top byte is masked off, so only the RGB of the transparent colour becomes the key.
    if (bitmap->IsTransparent()) KeyColor = ColorToRGB(bitmap->TransparentColor() & 0x00FFFFFF);
  } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
    // Icons, cursors and other graphics: copied into a bitmap, or drawn on one.
    CopyGraphicIntoFrame(*this, *graphic);
    return;
  } else {
    TPersistent::CopyContentsFrom(source);
    return;
  }
  // The picture and other-graphic branches return before this; the picture branch's recursive call
  // has already updated the screen.
  if (OwnerImage != nullptr) OwnerImage->UpdateScreenSize();
}

void TGIFFrame::CopyContentsInto(TPersistent* destination) {
  // Frames and pictures know how to copy from a frame, so the copy is turned around.
  if (dynamic_cast<TGIFFrame*>(destination) || dynamic_cast<TGIFImage*>(destination)) {
    destination->CopyContentsFrom(this);
    return;
  }
  if (auto* graphic = dynamic_cast<TGraphic*>(destination)) {
    graphic->CopyContentsFrom(&FrameBitmap());
    // Only bitmaps carry the key as a transparent colour; other graphics get just the pixels.
    if (auto* bitmap = dynamic_cast<TBitmap*>(destination); bitmap && KeyColor != clNone) {
      bitmap->SetTransparentColor(ColorToRGB(KeyColor));
      bitmap->SetTransparent(true);
    }
    return;
  }
  TPersistent::CopyContentsInto(destination);
}

// ---------------------------------------------------------------------------------------------
// TGIFImage

TGIFImage::TGIFImage() {
  // ResetPicture leaves this flag alone. IsTransparent also needs a frame with a key colour.
  ResetPicture();
  transparent_ = true;
}

TGIFImage::~TGIFImage() {
  OnChange = nullptr;  // nothing is notified while the frames go
}

TGIFFrame& TGIFImage::FrameAt(int index) {
  // Out-of-range indices raise EListError, with the index in the message.
  if (!HasFrame(index)) throw EListError(FormatMessage(toolkit_messages::kListIndex, index));
  return *frames_[static_cast<size_t>(index)];
}

void TGIFImage::AddFrame(std::unique_ptr<TGIFFrame> frame) {
  frames_.push_back(std::move(frame));
}

void TGIFImage::DeleteFrame(int index) {
  FrameAt(index);  // bounds check
  frames_.erase(frames_.begin() + index);
}

uint16_t TGIFImage::LogicalScreenWidth() {
  // An empty picture reports 0; otherwise the size last stored by UpdateScreenSize,
  // SetLogicalScreenSize or a picture copy.
  return IsEmpty() ? 0 : screenWidth_;
}

uint16_t TGIFImage::LogicalScreenHeight() {
  return IsEmpty() ? 0 : screenHeight_;
}

void TGIFImage::ResetPicture() {
  // New header data rather than cleared data, so pictures that share the old header through
  // CopyFromPicture keep it.
  headerData_ = std::make_shared<TGIFData>();
  DropAllFrames();
  CurrentFrameIndex = -1;
  BackgroundColor = clNone;
  LoopCount = 1;
  StoredLoopCount = 1;
  LoopEnabled = false;
  EndedEarly = false;
  // Stays unknown until a frame is appended (87a) or something raises it to 89a.
  StreamVersion = TGIFStreamVersion::svUnknown;
}

int TGIFImage::AppendFrame(TGraphic* graphic) {
  AppendCurrentFrame(graphic);
  // A picture with more than one frame needs GIF89a.
  if (FrameCount() > 1) StreamVersion = TGIFStreamVersion::sv89a;
  return CurrentFrameIndex;
}

TGIFFrame& TGIFImage::AppendCurrentFrame(TPersistent* source) {
  // The frame is made with this owner and made current before the copy, so the copy's screen
  // update and progress reach this picture.
  TGIFFrame& frame = *frames_.emplace_back(std::make_unique<TGIFFrame>(this));
  CurrentFrameIndex = FrameCount() - 1;
  frame.CopyContentsFrom(source);
  // Only an unknown version becomes 87a; an earlier 89a is kept.
  if (StreamVersion == TGIFStreamVersion::svUnknown) StreamVersion = TGIFStreamVersion::sv87a;
  return frame;
}

void TGIFImage::UpdateScreenSize() {
  int32_t width = 0, height = 0;
  screenWidth_ = screenHeight_ = 0;
  for (const auto& frame : frames_) {
    // Each frame reaches its width plus its origin: a frame 100 wide at X 20 makes the screen at
    // least 120 wide. With no frames, both sizes are 0.
    width = std::max(width, frame->FrameWidth() + frame->FrameOrigin.X);
    height = std::max(height, frame->FrameHeight() + frame->FrameOrigin.Y);
  }
  screenWidth_ = static_cast<uint16_t>(width);
  screenHeight_ = static_cast<uint16_t>(height);
}

TBitmap& TGIFImage::CurrentBitmap() {
  if (FrameCount() == 0) {
    // ResetPicture inside the copy sets the index back to -1, and appending the frame sets it to 0
    // again, so FrameAt finds the new frame.
    CurrentFrameIndex = 0;
    TBitmap empty;
    CopyContentsFrom(&empty);
    return FrameAt(CurrentFrameIndex).FrameBitmap();
  }
  return CurrentOrFirstFrame()->FrameBitmap();
}

TGIFFrame* TGIFImage::CurrentOrFirstFrame() {
  // Falls back to the first frame when no frame is current; gives nullptr only with no frames.
  if (TGIFFrame* current = CurrentFrame()) return current;
  return frames_.empty() ? nullptr : frames_.front().get();
}

void TGIFImage::RelayProgress(TProgressStage stage, int percentDone, const std::string& message) {
  // Passes encoder progress on as this graphic's progress, with an empty rectangle.
  Progress(this, stage, percentDone, false, TRect{}, message);
}

void TGIFImage::DrawPicture(TCanvas& canvas, const TRect& rect) {
  // Only the current frame is drawn; with no current frame, nothing is.
  if (TGIFFrame* current = CurrentFrame()) current->DrawFrame(canvas, rect, IsTransparent());
}

bool TGIFImage::IsEmpty() {
  const TGIFFrame* frame = CurrentOrFirstFrame();
  if (frame == nullptr) return true;
  // Any bitmap cache counts as content, even an empty one; without one, the picture is empty when
  // the compressed data is missing or has no bytes.
  if (frame->BitmapCache() != nullptr) return false;
  const auto& data = frame->SharedItem().CompressedData;
  return !data || data->Size() == 0;
}

int32_t TGIFImage::PictureWidth() {
  // 0 when the picture is empty or no frame is current, even if a first frame exists.
  TGIFFrame* current = IsEmpty() ? nullptr : CurrentFrame();
  return current != nullptr ? current->FrameBitmap().Width() : 0;
}

int32_t TGIFImage::PictureHeight() {
  TGIFFrame* current = IsEmpty() ? nullptr : CurrentFrame();
  return current != nullptr ? current->FrameBitmap().Height() : 0;
}

void TGIFImage::SetPictureWidth(int32_t) {
  // The picture's size follows its frames and cannot be set; both setters always throw.
  throw EInvalidGraphicOperation(gif_messages::kCannotResize);
}

void TGIFImage::SetPictureHeight(int32_t) {
  throw EInvalidGraphicOperation(gif_messages::kCannotResize);
}

TPaletteHandle TGIFImage::PicturePalette() {
  // Unlike CurrentBitmap, a picture without frames gives a null palette and gains no frame.
  if (FrameCount() == 0) return nullptr;
  return CurrentBitmap().PicturePalette();
}

bool TGIFImage::IsTransparent() {
  // Needs both the picture's flag and at least one frame with a key colour.
  return transparent_ &&
         std::ranges::any_of(frames_, [](const auto& frame) { return frame->KeyColor != clNone; });
}

bool TGIFImage::SameDataAs(TGraphic* other) {
  const auto* picture = dynamic_cast<TGIFImage*>(other);
  // Compares the shared header object, not its contents: only pictures linked by CopyFromPicture
  // match.
  return picture != nullptr && picture->headerData_ == headerData_;
}

void TGIFImage::ReadDataProperty(TStream& stream) {
  // The stored Data property starts with a 32-bit little-endian length, the prefix WriteGIFStream
  // writes when lengthPrefixed is true.
  const auto count = static_cast<int32_t>(stream.ReadUInt32LE());
  ReadGIFStream(*this, count, stream, true);
}

void TGIFImage::WriteDataProperty(TStream& stream) {
  WriteGIFStream(*this, stream, true);
}

void TGIFImage::ReadFromStream(TStream& stream) {
  // Takes the whole rest of the stream as the GIF's length; a negative remainder is read as 0.
  ReadGIFStream(*this, std::max<int64_t>(stream.Remaining(), 0), stream, true);
}

void TGIFImage::WriteToStream(TStream& stream) {
  // A plain GIF file, with no length prefix.
  WriteGIFStream(*this, stream, false);
}

void TGIFImage::CopyContentsFrom(TPersistent* source) {
  if (source == nullptr) {
    ResetPicture();
    SignalChange(this);
  } else if (auto* picture = dynamic_cast<TGIFImage*>(source)) {
    if (picture != this) CopyFromPicture(*picture);
  } else if (auto* frame = dynamic_cast<TGIFFrame*>(source)) {
    CopyFromFrame(*frame);
  } else if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    ResetPicture();
    // A bitmap becomes a one-frame picture; AppendFrame makes the frame current.
    AppendFrame(bitmap);
    SignalChange(this);
  } else if (auto* cursor = dynamic_cast<TAnimatedCursor*>(source)) {
    CopyAnimatedCursorIntoPicture(*this, *cursor);
  } else {
    TGraphic::CopyContentsFrom(source);
  }
}

// Shares the source's header data and, frame by frame, its items.
void TGIFImage::CopyFromPicture(const TGIFImage& source) {
  // Shared header data: changes to the global table through either picture show in both.
  headerData_ = source.headerData_;
  StreamVersion = source.StreamVersion;
  BackgroundColor = source.BackgroundColor;
  LoopCount = source.LoopCount;
  StoredLoopCount = source.StoredLoopCount;
  LoopEnabled = source.LoopEnabled;
  EndedEarly = source.EndedEarly;
  MaxPixels = source.MaxPixels;
  AcceptDamagedData = source.AcceptDamagedData;
  DropAllFrames();
  for (const auto& sourceFrame : source.frames_) {
    // Joined to this picture only once copied: the screen is copied below, and recomputing it
    // after every frame would cost the square of the frame count.
    auto frame = std::make_unique<TGIFFrame>(nullptr);
    frame->CopyContentsFrom(sourceFrame.get());
    frame->OwnerImage = this;
    // The frame was copied with no owner, so its flag was forced on; it is set back to the
    // source's, since the global table is shared.
    frame->OwnColorTable = sourceFrame->OwnColorTable;
    frames_.push_back(std::move(frame));
  }
  screenWidth_ = source.screenWidth_;
  screenHeight_ = source.screenHeight_;
  CurrentFrameIndex = source.CurrentFrameIndex;
  SignalChange(this);
}

// A picture of that one frame, with the screen data and global table of its picture.
void TGIFImage::CopyFromFrame(TGIFFrame& source) {
  // The source may belong to this picture: keep it and its picture's header data until the copy
  // is made.
  const std::shared_ptr<TGIFData> sourceHeader =
      source.OwnerImage ? source.OwnerImage->headerData_ : nullptr;
  std::unique_ptr<TGIFFrame> keepAlive;
  // A frame of this picture is moved out before ResetPicture drops all frames, so it survives
  // until it is copied; sourceHeader likewise keeps the old header data alive.
  if (source.OwnerImage == this) {
    const auto it =
        std::ranges::find_if(frames_, [&](const auto& frame) { return frame.get() == &source; });
    if (it != frames_.end()) {
      keepAlive = std::move(*it);
      frames_.erase(it);
    }
  }
  ResetPicture();
  if (sourceHeader) {
    // Only aspect, colour resolution and global table carry over; background and loop settings
    // stay at their reset values.
    headerData_->PixelAspect = sourceHeader->PixelAspect;
    headerData_->ColorResolution = sourceHeader->ColorResolution;
    headerData_->ColorTable = sourceHeader->ColorTable;
  }
  AppendCurrentFrame(&source);
  SignalChange(this);
}

void TGIFImage::CopyContentsInto(TPersistent* destination) {
  if (auto* picture = dynamic_cast<TGIFImage*>(destination)) {
    picture->CopyContentsFrom(this);
    return;
  }
  if (auto* graphic = dynamic_cast<TGraphic*>(destination)) {
    // An empty picture clears the destination; with no current frame, CurrentBitmap falls back to
    // the first frame.
    if (IsEmpty())
      graphic->CopyContentsFrom(nullptr);
    else if (TGIFFrame* current = CurrentFrame())
      current->CopyContentsInto(graphic);
    else
      graphic->CopyContentsFrom(&CurrentBitmap());
    return;
  }
  TGraphic::CopyContentsInto(destination);
}

// ---------------------------------------------------------------------------------------------
// Registration

unsigned GIFClipboardFormat() {
  return gifClipboardFormat;
}

namespace {

// The class registry's view of the two streamable GIF classes: a picture stores itself as its
// binary Data property (inherited from the graphic base); a frame stores nothing. Neither is
// created by name as a component.
const TClassInfo& TGIFImageClass() {
  // The picture's class entry has the graphic class as its parent.
  static const TClassInfo info{"TGIFImage", &TGraphicClass(), nullptr, {}, {}, {}};
  return info;
}

const TClassInfo& TGIFFrameClass() {
  static const TClassInfo info{"TGIFFrame", nullptr, nullptr, {}, {}, {}};
  return info;
}

}  // namespace

void RegisterGIFPictureKind() {
  // The format id is stored first, so the clipboard registration below uses the registered id.
  gifClipboardFormat = RegisterClipboardFormat(gif_messages::kClipboardFormatName);
  RegisterClass(TGIFFrameClass());
  RegisterClass(TGIFImageClass());
  const TGraphicFactory factory = [] { return std::make_unique<TGIFImage>(); };
  TPicture::RegisterFileFormat(gif_messages::kFileExtension, gif_messages::kFileDescription,
                               "TGIFImage", factory);
  TPicture::RegisterClipboardFormat(gifClipboardFormat, "TGIFImage", factory);
}

void UnregisterGIFPictureKind() {
  // Only the graphic class is unregistered; the clipboard format id stays in gifClipboardFormat.
  TPicture::UnregisterGraphicClass("TGIFImage");
}
