// The GIF picture: the in-memory model of a GIF87a/GIF89a picture, its reader, and the
// displayable bitmaps of its frames.
//
// Frames keep their image data LZW-compressed, exactly as it stood in the stream, and are decoded
// into a bitmap only when one is asked for (TGIFFrame::FrameBitmap). Copies of pictures and frames
// share the compressed data and the picture-level header data by reference count.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gif/gif_format.h"
#include "gif/string_list.h"
#include "platform/core/stream.h"
#include "platform/gfx/graphics.h"

enum class TGIFStreamVersion : uint8_t { svUnknown = 0, sv87a = 1, sv89a = 2 };

// One colour-table entry in stream order.
struct TRGBEntry {
  uint8_t Red = 0, Green = 0, Blue = 0;
  friend bool operator==(const TRGBEntry&, const TRGBEntry&) = default;
};

// The 256 entries of a colour table. Copies share one block until one of them is changed
// through the non-const index: every frame read from a stream holds a copy of the global
// table, and 768 bytes per frame would make a file of many small frames cost far more memory
// than its size.
class TRGBEntries {
 public:
  using TBlock = std::array<TRGBEntry, 256>;
  const TRGBEntry& operator[](size_t index) const { return (*block_)[index]; }
  TRGBEntry& operator[](size_t index) { return Own()[index]; }
  friend bool operator==(const TRGBEntries& a, const TRGBEntries& b) {
    return a.block_ == b.block_ || *a.block_ == *b.block_;
  }

 private:
  TBlock& Own();
  std::shared_ptr<TBlock> block_ = Zeros();  // never null
  static const std::shared_ptr<TBlock>& Zeros();
};

// A colour table: EntryCount is 0 (no table) or a power of two from 2 to 256; entries at and
// above it carry no meaning. Copied as a whole wherever a table is copied.
struct TRGBTable {
  int32_t EntryCount = 0;
  TRGBEntries Entries;
  friend bool operator==(const TRGBTable&, const TRGBTable&) = default;

  // The bits of an index into the table: the smallest n >= 1 with 2^n >= EntryCount (8 at
  // most); 0 for no table.
  uint8_t IndexBits() const;
};

// The default pixel budget of a picture (TGIFImage::MaxPixels): 2^28 pixels, a 16384 x 16384
// screen, far beyond any real picture and still a bitmap that can be allocated.
constexpr int64_t kDefaultMaxPixels = int64_t{1} << 28;

// Raises EInvalidGraphicOperation naming the size when width x height is above maxPixels, e.g.
// "GIF frame of 65535 x 65535 pixels is over the pixel budget of 268435456 pixels". `what` names
// the thing measured ("frame", "logical screen").
void RequirePixelBudget(const char* what, int64_t width, int64_t height, int64_t maxPixels);

// The colour table of a frame for which the stream gives none (neither a local nor a global
// table): 2^n grey levels spread evenly from black to white, n being the frame's LZW minimum code
// size brought into 2..8 (a code size of 8 gives index i the grey (i, i, i)).
TRGBTable DefaultColorTable(int codeSize);

// Picture-level header data, shared by a picture and its copies.
struct TGIFData {
  TStringList CommentLines;     // the comment of the picture as a whole
  uint8_t PixelAspect = 0;      // pixel aspect byte of the logical screen descriptor
  uint8_t ColorResolution = 0;  // 1..8
  TRGBTable ColorTable;         // the global colour table

  // The bits per entry of the global table (1..8); 0 without one.
  uint8_t ColorBits() const { return ColorTable.IndexBits(); }
};

// Frame-level data, shared by a frame and its copies.
struct TGIFItem {
  // The LZW minimum code size byte, the data sub-blocks with their length bytes and the zero
  // terminator when the stream had one. Null until the frame is read or encoded. A view of the
  // stream read (TMemoryStream::IsView) when the reader's bytes had a keeper.
  std::unique_ptr<TMemoryStream> CompressedData;
  TPoint PixelSize;             // width (X) and height (Y) in pixels
  uint8_t DescriptorFlags = 0;  // packed byte of the image descriptor as read
  TRGBTable ColorTable;         // the frame's own table, or a copy of the global one

  // The bits per pixel of the frame's colours (1..8); 0 without a table.
  uint8_t ColorBits() const { return ColorTable.IndexBits(); }
};

// An extension block kept with a frame.
class TExtension : public TPersistent {
 public:
  BONUS_CLASS_NAME(TExtension)
  explicit TExtension(TExtensionKind kind = TExtensionKind::ekComment) : Kind(kind) {}

  TExtensionKind Kind;
  // One string per data sub-block, in stream order; absent for graphic control extensions and
  // for extensions never given lines.
  std::optional<TStringList> SubBlocks;
  // The block-size byte and the fixed data bytes after the label, as in the stream: 6 bytes for
  // a graphic control extension (size 4, packed flags, delay in 1/100 s little-endian,
  // transparent index, terminator), 13 for plain text, 12 for application, none for comments.
  std::vector<uint8_t> FixedPart;

  void CopyContentsFrom(TPersistent* source) override;
  // A NETSCAPE2.0 / ANIMEXTS1.0 loop block; its count is in LoopBlockCount.
  bool IsLoopBlock() const;
  uint16_t LoopBlockCount() const;
};

using TExtensionList = std::vector<std::unique_ptr<TExtension>>;

// The last extension of a kind, searching from the end; null when there is none.
TExtension* LastExtensionOfKind(const TExtensionList& list, TExtensionKind kind);
// 1..8 for 2, 4, ..., 256 colours; any other count fails with
// "Wrong number of colors; must be a power of 2".
int BitsForColorCount(int32_t count);
// Red + Green * 256 + Blue * 65536.
constexpr TColor TripleToColor(const TRGBEntry& entry) {
  return RGBColor(entry.Red, entry.Green, entry.Blue);
}
// The first index below EntryCount whose colour equals `color` resolved to RGB; -1 for clNone or
// when there is none.
int IndexOfColor(const TRGBTable& table, TColor color);

class TGIFImage;

// One image of a GIF picture.
class TGIFFrame : public TPersistent {
 public:
  BONUS_CLASS_NAME(TGIFFrame)
  explicit TGIFFrame(TGIFImage* owner);
  ~TGIFFrame() override;
  TGIFFrame(const TGIFFrame&) = delete;
  TGIFFrame& operator=(const TGIFFrame&) = delete;

  TGIFImage* OwnerImage;         // not owned
  TExtensionList ExtensionList;  // the extensions that preceded the image
  TPoint FrameOrigin;            // position on the logical screen
  bool IsInterlaced = false;
  bool DataDamaged = false;  // the compressed data was found truncated or undecodable
  bool GrayscaleReduced = false;
  TColor KeyColor = clNone;  // the transparent colour
  // The display time in milliseconds, 16 bits wide: a stream's delay above 6553 hundredths is
  // held as the low 16 bits of its milliseconds. TrueDelayMs has the whole value.
  uint16_t DelayMs = 0;
  TDisposalMethod DisposalMethod = TDisposalMethod::dmUnspecified;  // 0..7 as read
  bool OwnColorTable = false;

  // The frame's data, shared with the frames it was copied from or to. It is replaced, never
  // changed in place, but by the reader and the encoder that fill it.
  TGIFItem& SharedItem() { return *sharedItem_; }
  const TGIFItem& SharedItem() const { return *sharedItem_; }
  // True when both frames hold the very same item (one was copied from the other).
  bool SharesItemWith(const TGIFFrame& other) const { return sharedItem_ == other.sharedItem_; }

  // The display time in milliseconds without the 16-bit limit (a stream's delay of 65535
  // hundredths is 655350 ms). It stands while DelayMs holds the value it was set with; once
  // DelayMs is written, DelayMs is the delay.
  uint32_t TrueDelayMs() const { return DelayMs == trueDelayView_ ? trueDelayMs_ : DelayMs; }
  // Sets the true delay and DelayMs, which becomes `delayMs` (by default the true delay's low 16
  // bits).
  void SetTrueDelayMs(uint32_t ms) { SetTrueDelayMs(ms, static_cast<uint16_t>(ms)); }
  void SetTrueDelayMs(uint32_t ms, uint16_t delayMs) {
    trueDelayMs_ = ms;
    DelayMs = trueDelayView_ = delayMs;
  }

  // The decoded (or assigned) bitmap, or null.
  TBitmap* BitmapCache() const { return bitmapCache_.get(); }
  // Replaces the bitmap by a new empty one.
  void RenewBitmap();
  // Frees the bitmap; FrameBitmap decodes it again when asked.
  void ReleaseBitmap() { bitmapCache_.reset(); }

  // A new empty item and default values; the bitmap and the extensions are left alone.
  void ResetFrame();

  // The frame's bitmap, decoded from the compressed data on first use and cached. 2-colour
  // frames give a 1-bit device-independent bitmap, others a 4- or 8-bit device-dependent one.
  // A frame without compressed data gives an empty bitmap.
  TBitmap& FrameBitmap();
  // Writes the frame as a Windows bitmap file (the same pixels FrameBitmap holds) and leaves the
  // stream positioned at 0.
  void BuildFrameDIB(TMemoryStream& stream);
  // The size of the frame's bitmap, without decoding: the bitmap's when it holds one, else the
  // size the compressed data has; 0 when the frame has neither.
  int32_t FrameWidth() const;
  int32_t FrameHeight() const;
  // Draws the bitmap stretched into rect; with `transparent` and a key colour, pixels of that
  // colour (by colour, not by index) leave the canvas unchanged.
  void DrawFrame(TCanvas& canvas, const TRect& rect, bool transparent);

  // The comment lines of the frame (the last comment extension's), created when missing.
  TStringList& FrameComment();
  void SetFrameComment(const TStringList& lines);
  // The comment lines of the frame, or null when it has none and `create` is false.
  TStringList* CommentOf(bool create);

  void CopyContentsFrom(TPersistent* source) override;
  void CopyContentsInto(TPersistent* destination) override;

 private:
  std::unique_ptr<TBitmap> bitmapCache_;
  std::shared_ptr<TGIFItem> sharedItem_;  // never null
  uint32_t trueDelayMs_ = 0;
  uint16_t trueDelayView_ = 0;  // the DelayMs that goes with trueDelayMs_
  struct TDibLayout;
  TDibLayout Layout() const;
  TDibBits DecodePixels(TDibLayout& layout);
};

// A GIF picture: a graphic holding frames.
class TGIFImage : public TGraphic {
 public:
  BONUS_CLASS_NAME(TGIFImage)
  TGIFImage();
  ~TGIFImage() override;
  TGIFImage(const TGIFImage&) = delete;
  TGIFImage& operator=(const TGIFImage&) = delete;

  // The picture's header data, shared with the pictures it was copied from or to. It is replaced,
  // never changed in place, but by the reader and the encoder that fill it.
  TGIFData& HeaderData() { return *headerData_; }
  const TGIFData& HeaderData() const { return *headerData_; }

  TGIFStreamVersion StreamVersion = TGIFStreamVersion::svUnknown;
  int32_t CurrentFrameIndex = -1;  // -1 when no frame is current
  TColor BackgroundColor = clNone;
  bool LoopEnabled = false;  // a loop block was read (or set by a copy)
  uint16_t LoopCount = 1;    // at most 30000 when read
  // The loop count as the stream's loop block holds it (LoopCount is that, at most 30000).
  uint16_t StoredLoopCount = 1;
  // Reading stopped at a block that the data ends inside of, or at an extension of an unknown
  // kind, and kept the complete frames before it.
  bool EndedEarly = false;
  // The pixel budget: the most pixels a frame's bitmap or the composed logical screen may have.
  // Reading a picture whose screen or any frame is larger fails before anything is allocated for
  // it, and so does decoding such a frame or composing such a screen later (the budget may be
  // lowered after reading). Copied with the picture's contents by assignment.
  int64_t MaxPixels = kDefaultMaxPixels;
  // When true (the default), damaged image data is accepted and the frame marked DataDamaged;
  // when false, the same damage fails the read or the decoding. Copied with the picture's contents
  // by assignment.
  bool AcceptDamagedData = true;

  int FrameCount() const { return static_cast<int>(frames_.size()); }
  // Whether `index` names a frame: 0..FrameCount-1.
  bool HasFrame(int index) const { return index >= 0 && index < FrameCount(); }
  // The frame at CurrentFrameIndex; null when that names none.
  TGIFFrame* CurrentFrame() {
    return HasFrame(CurrentFrameIndex) ? frames_[static_cast<size_t>(CurrentFrameIndex)].get()
                                       : nullptr;
  }
  // EListError "List index out of bounds (%d)" outside 0..FrameCount-1.
  TGIFFrame& FrameAt(int index);
  // Appends a frame, taking ownership. Does not notify.
  void AddFrame(std::unique_ptr<TGIFFrame> frame);
  // Frees the frame at an index (EListError outside the list).
  void DeleteFrame(int index);

  // 0 while the picture is empty, else the stored logical screen size.
  uint16_t LogicalScreenWidth();
  uint16_t LogicalScreenHeight();
  void SetLogicalScreenSize(uint16_t width, uint16_t height) {
    screenWidth_ = width;
    screenHeight_ = height;
  }

  // Starts the picture afresh (new header data, no frames); the screen size is kept and
  // nothing is notified.
  void ResetPicture();
  void DropAllFrames() { frames_.clear(); }
  // Appends a frame made from `graphic`, makes it current and returns its index.
  virtual int AppendFrame(TGraphic* graphic);
  // Recomputes the logical screen from the frames' origins and sizes (FrameWidth/FrameHeight,
  // which decode nothing).
  void UpdateScreenSize();
  // The bitmap of the current frame (frame 0 when none is current).
  TBitmap& CurrentBitmap();
  // Forwards a decoder report to OnProgress with this picture as sender.
  void RelayProgress(TProgressStage stage, int percentDone, const std::string& message);

  void DrawPicture(TCanvas& canvas, const TRect& rect) override;
  bool IsEmpty() override;
  int32_t PictureWidth() override;
  int32_t PictureHeight() override;
  void SetPictureWidth(int32_t width) override;
  void SetPictureHeight(int32_t height) override;
  TPaletteHandle PicturePalette() override;
  bool IsTransparent() override;
  // True only for a picture sharing the very same header data (a copy of this one).
  bool SameDataAs(TGraphic* other) override;
  // A 32-bit little-endian length N, then N bytes of one GIF stream.
  void ReadDataProperty(TStream& stream) override;
  void WriteDataProperty(TStream& stream) override;
  // Everything from the stream's position to its end is one GIF stream.
  void ReadFromStream(TStream& stream) override;
  void WriteToStream(TStream& stream) override;
  void CopyContentsFrom(TPersistent* source) override;
  void CopyContentsInto(TPersistent* destination) override;
  // Frame 0 as a bitmap, and the length-prefixed GIF stream under "GIF Image" when every frame
  // has compressed data (gif_conversions.cpp).
  void CopyToClipboard(unsigned& format, std::vector<uint8_t>& data,
                       TPaletteHandle& palette) override;
  // "GIF Image" data when the clipboard holds any, whatever the format; else the bitmap.
  void PasteFromClipboard(unsigned format, std::span<const uint8_t> data,
                          TPaletteHandle palette) override;

 private:
  TGIFFrame* CurrentOrFirstFrame();
  // Appends a frame made from `source` and makes it current; a picture without a version becomes
  // a GIF87a one.
  TGIFFrame& AppendCurrentFrame(TPersistent* source);
  void CopyFromPicture(const TGIFImage& source);
  void CopyFromFrame(TGIFFrame& source);
  std::shared_ptr<TGIFData> headerData_;  // never null
  std::vector<std::unique_ptr<TGIFFrame>> frames_;
  uint16_t screenWidth_ = 0;
  uint16_t screenHeight_ = 0;
};

// Reads `count` bytes of `source` as one GIF stream into the picture (which is reset first). With
// decodeFirst, frame 0 is decoded before returning; when that fails, frame 0 is removed and the
// error passed on. Errors are EInvalidGraphicOperation with the GIF messages, or the stream's own.
// A memory stream is read where it stands; when it views bytes with a keeper (TByteView), the
// frames view their compressed data there and share the keeper, so nothing is copied.
void ReadGIFStream(TGIFImage& picture, int64_t count, TStream& source, bool decodeFirst);

// Writes the picture as one GIF stream, with a 32-bit length in front when lengthPrefixed.
void WriteGIFStream(TGIFImage& picture, TStream& destination, bool lengthPrefixed);

// The number of the "GIF Image" clipboard format once RegisterGIFPictureKind has run, else 0.
unsigned GIFClipboardFormat();
// Registers the GIF picture kind with the platform: the "GIF Image" clipboard format, the file
// extension "gif" ("CompuServe GIF Image") and the clipboard format with the picture holder.
// Safe to call more than once.
void RegisterGIFPictureKind();
// Removes TGIFImage from the picture holder.
void UnregisterGIFPictureKind();
