/*
 * Rewrites a GIF stream in fewer bytes by encoding, with the frame optimizer, the screens the
 * animated view composes from the picture. OptimizeGif first walks the raw stream for application
 * extensions the model can carry, copies header values, delays and comments into an empty output
 * picture, then feeds TComposedScreens to EncodeScreens and writes the result. The input's own
 * bytes come back on any doubt: no frames, extensions that cannot be carried, a failed encoding,
 * no saving, or (with Recompose) a reread whose screens differ.
 */
#include "view/gif_optimizer.h"

#include <algorithm>
#include <optional>
#include <string>

#include "gif/gif_writer.h"
#include "platform/core/error.h"

namespace {

// Strips the top byte from composed pixels, so stray alpha bits never make equal colours compare
// unequal.
constexpr uint32_t kRgbMask = 0x00FFFFFFu;

// The budget is set before reading so that it already limits the frames being read; no frame is
// decoded here.
void ReadPicture(std::span<const uint8_t> bytes, TGIFImage& picture, int64_t maxPixels) {
  picture.MaxPixels = maxPixels;
  TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ReadGIFStream(picture, static_cast<int32_t>(bytes.size()), stream, false);
}

// The application extensions before each image of a GIF stream (loop blocks left out: the
// picture carries those), walked as the reader walks the stream. Nothing when the stream holds
// what the model cannot carry into a new file: plain-text extensions, application extensions
// after the last image, or application extensions with images the walk did not find.
std::optional<std::vector<TExtensionList>> ApplicationExtensions(std::span<const uint8_t> bytes,
                                                                 int frameCount) {
  using namespace gif_format;
  // take() clips at the end of the data but always advances `at` by the full count. For example,
  // with 10 bytes and `at` at 8, take(5) returns 2 bytes and leaves `at` at 13, so the loops below
  // stop.
  size_t at = kHeaderBytes;
  const auto take = [&](size_t count) {
    const size_t n = std::min(count, bytes.size() - std::min(at, bytes.size()));
    const std::span<const uint8_t> part = bytes.subspan(std::min(at, bytes.size()), n);
    at += count;
    return part;
  };
  const auto skipTable = [&](uint8_t flags) {
    // The size field n gives 3 << (n + 1) bytes, so n = 7 skips 768 bytes.
    if (flags & kGlobalTableFlag) take(3u << ((flags & kTableSizeMask) + 1));
  };
  const auto subBlocks = [&] {
    TStringList lines;
    while (at < bytes.size() && bytes[at] != kBlockTerminator) {
      const std::span<const uint8_t> data = take(take(1)[0]);
      lines.push_back(std::string(data.begin(), data.end()));
    }
    ++at;
    return lines;
  };
  const std::span<const uint8_t> screen = take(7);
  // A stream too short for a screen descriptor cannot be walked.
  if (screen.size() < 7) return std::nullopt;
  skipTable(screen[4]);
  std::vector<TExtensionList> frames;
  TExtensionList pending;
  bool any = false;
  while (at < bytes.size()) {
    const uint8_t block = bytes[at++];
    if (block == kExtensionIntroducer) {
      if (at >= bytes.size()) break;
      const std::optional<TExtensionKind> kind = ExtensionKindOfLabel(bytes[at++]);
      if (!kind || *kind == TExtensionKind::ekPlainText) return std::nullopt;
      auto extension = std::make_unique<TExtension>(*kind);
      const std::span<const uint8_t> fixed = take(FixedPartBytes(*kind));
      extension->FixedPart.assign(fixed.begin(), fixed.end());
      // No sub-blocks are read here; the graphic control's block terminator is then read by the
      // main loop as a lone terminator and skipped.
      if (*kind == TExtensionKind::ekGraphicControl) continue;
      extension->SubBlocks = subBlocks();
      // Loop blocks are dropped because the picture's LoopEnabled and LoopCount carry them.
      if (*kind == TExtensionKind::ekApplication && !extension->IsLoopBlock()) {
        pending.push_back(std::move(extension));
        any = true;
      }
    } else if (block == kImageSeparator) {
      const std::span<const uint8_t> descriptor = take(kImageDescriptorBytes);
      if (descriptor.size() < kImageDescriptorBytes) break;
      skipTable(descriptor[8]);
      take(1);  // the LZW minimum code size
      subBlocks();
      // A moved-from vector is left in an unspecified state, so it is cleared before it collects
      // the next frame's extensions.
      frames.push_back(std::move(pending));
      pending.clear();
    } else if (block != kBlockTerminator) {
      break;  // the trailer, or what the reader takes as the end
    }
  }
  // Without any extension to place, the walk's frame count does not matter.
  if (!any) return std::vector<TExtensionList>(static_cast<size_t>(frameCount));
  // Extensions still pending at the end would have no frame to carry them.
  if (!pending.empty() || frames.size() != static_cast<size_t>(frameCount)) return std::nullopt;
  return frames;
}

// A picture with the input's header values and, for each input frame, a frame without data
// holding its delay and comments.
void CopyDescription(TGIFImage& input, std::vector<TExtensionList> applications,
                     TGIFImage& output) {
  output.StreamVersion = input.StreamVersion;
  output.BackgroundColor = input.BackgroundColor;
  output.LoopEnabled = input.LoopEnabled;
  output.LoopCount = input.LoopCount;
  output.HeaderData().CommentLines = input.HeaderData().CommentLines;
  output.HeaderData().PixelAspect = input.HeaderData().PixelAspect;
  output.HeaderData().ColorResolution = input.HeaderData().ColorResolution;
  for (int i = 0; i < input.FrameCount(); ++i) {
    TGIFFrame& source = input.FrameAt(i);
    auto frame = std::make_unique<TGIFFrame>(&output);
    frame->SetTrueDelayMs(source.TrueDelayMs());
    // `applications` holds one list per frame, which ApplicationExtensions guarantees before this
    // is called.
    for (auto& extension : applications[static_cast<size_t>(i)])
      frame->ExtensionList.push_back(std::move(extension));
    for (const auto& extension : source.ExtensionList) {
      if (extension->Kind != TExtensionKind::ekComment) continue;
      auto copy = std::make_unique<TExtension>(TExtensionKind::ekComment);
      copy->CopyContentsFrom(extension.get());
      frame->ExtensionList.push_back(std::move(copy));
    }
    output.AddFrame(std::move(frame));
  }
  // The output starts at its first frame.
  output.CurrentFrameIndex = 0;
}

bool SameScreens(TGIFImage& a, TGIFImage& b) {
  TComposedScreens first(a), second(b);
  if (first.ScreenWidth() != second.ScreenWidth() ||
      first.ScreenHeight() != second.ScreenHeight() || first.ScreenCount() != second.ScreenCount())
    return false;
  const size_t pixels =
      static_cast<size_t>(first.ScreenWidth()) * static_cast<size_t>(first.ScreenHeight());
  // Both buffers are allocated once and reused for every screen.
  std::vector<uint32_t> one(pixels), other(pixels);
  for (int32_t i = 0; i < first.ScreenCount(); ++i) {
    first.Screen(i, one);
    second.Screen(i, other);
    if (one != other) return false;
  }
  return true;
}

}  // namespace

TComposedScreens::TComposedScreens(TGIFImage& picture) {
  view_.SetImage(&picture);
  TGIFImage& image = view_.Image();
  // FillColor reads CurrentFrameIndex, so each composition takes its fill and key colour from
  // frame 0, as when the view plays from the first frame.
  image.CurrentFrameIndex = image.FrameCount() > 0 ? 0 : -1;
  width_ = image.LogicalScreenWidth();
  height_ = image.LogicalScreenHeight();
  count_ = image.FrameCount();
}

// `pixels` must hold ScreenWidth() * ScreenHeight() values, row after row.
void TComposedScreens::Screen(int32_t index, std::span<uint32_t> pixels) {
  TColor key = clNone;
  const TBitmap& composed = view_.ComposeFrame(index, key);
  // When there is no key, keyPixel is never compared.
  const TPixel keyPixel = key != clNone ? ColorToPixel(key) : 0;
  for (int32_t y = 0; y < height_; ++y) {
    uint32_t* row = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    composed.ReadRow(y, row);
    for (int32_t x = 0; x < width_; ++x)
      row[x] = key != clNone && row[x] == keyPixel ? kClearPixel : row[x] & kRgbMask;
  }
  // Frames are let go once drawn, so memory holds one frame's bitmap beside the screen.
  TGIFImage& image = view_.Image();
  // A fresh composition may have decoded every frame up to `index` while replaying them; a
  // continued one decoded only `index` itself.
  const bool fresh =
      index == 0 || image.FrameAt(index - 1).DisposalMethod == TDisposalMethod::dmRestorePrevious;
  for (int32_t j = fresh ? 0 : index; j <= index; ++j) image.FrameAt(j).ReleaseBitmap();
}

// These are frames of the view's copy, not of the caller's picture.
const TGIFFrame* TComposedScreens::SourceFrame(int32_t index) {
  return &view_.Image().FrameAt(index);
}

std::vector<uint8_t> OptimizeGif(TGIFImage& picture, std::span<const uint8_t> input,
                                 const TOptimizeOptions& options) {
  const std::vector<uint8_t> unchanged(input.begin(), input.end());
  // A picture without frames has no screens to encode.
  if (picture.FrameCount() == 0) return unchanged;
  std::optional<std::vector<TExtensionList>> applications =
      ApplicationExtensions(input, picture.FrameCount());
  if (!applications) return unchanged;

  TGIFImage output;
  CopyDescription(picture, std::move(*applications), output);
  try {
    TComposedScreens screens(picture);
    EncodeScreens(screens, output);
  } catch (const EInvalidGraphicOperation&) {
    return unchanged;  // a screen no frame could show
  }
  TMemoryStream written;
  WriteGIFStream(output, written, false);
  // The size is checked first, so the costly recomposition runs only for a result worth keeping.
  if (written.Size() >= static_cast<int64_t>(input.size())) return unchanged;
  if (options.Recompose) {
    TGIFImage reread;
    ReadPicture(written.Bytes(), reread, options.MaxPixels);
    // Both pictures are composed afresh here, and every screen is compared pixel for pixel.
    if (!SameScreens(picture, reread)) return unchanged;
  }
  // The written stream's storage is moved out rather than copied.
  return std::move(written.Storage());
}
