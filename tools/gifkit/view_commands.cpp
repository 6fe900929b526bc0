// gifkit frames and play: the picture as the animated view shows it.
//
//   gifkit frames [--force] FILE OUTDIR   every frame composed with the frames before it (by
//                                          their disposal methods, 0, 1, 2 ... in order) as
//                                          OUTDIR/frame-NNN.png, RGBA: the key colour is
//                                          transparent, all other pixels opaque
//   gifkit play [OPTIONS] FILE            a window that plays the picture with the view
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/core/thread_pool.h"
#include "platform/exchange/image_files.h"
#include "platform/ui/backend.h"
#include "platform/ui/forms.h"
#include "tools/gifkit/command_line.h"
#include "tools/gifkit/files.h"
#include "tools/gifkit/frame_files.h"
#include "tools/gifkit/work_budget.h"
#include "view/gifview.h"

namespace {

// The smallest window play opens, so that a tiny picture still gets a usable window.
constexpr int32_t kMinimumWindowWidth = 64;
constexpr int32_t kMinimumWindowHeight = 32;

// A screen with a side of 0 shows nothing, yet its frames have pixels: as other decoders do, such
// a side takes the extent the frames reach on it (at most the 65535 a screen can have).
void GiveZeroSidesTheFramesExtent(TGIFImage& picture) {
  const uint16_t width = picture.LogicalScreenWidth(), height = picture.LogicalScreenHeight();
  if (picture.FrameCount() == 0 || (width != 0 && height != 0)) return;
  int64_t right = 0, bottom = 0;
  for (int i = 0; i < picture.FrameCount(); ++i) {
    const TGIFFrame& frame = picture.FrameAt(i);
    right = std::max<int64_t>(right, int64_t{frame.FrameOrigin.X} + frame.FrameWidth());
    bottom = std::max<int64_t>(bottom, int64_t{frame.FrameOrigin.Y} + frame.FrameHeight());
  }
  const auto side = [](uint16_t stored, int64_t extent) {
    return stored != 0 ? stored : static_cast<uint16_t>(std::clamp<int64_t>(extent, 0, 0xFFFF));
  };
  picture.SetLogicalScreenSize(side(width, right), side(height, bottom));
}

int RunFrames(const TCommandContext& context) {
  static constexpr TOptionDef kOptions[] = {
      {"--force", false, "-f"}, {"--png-level", true}, {"--best"}};
  const TParsedArguments parsed = ParseArguments(context.Args, kOptions);
  RequireOperands(parsed, 2, 2);
  const int level = ParsePngLevel(parsed);
  if (parsed.Operands[1] == kStandardStream)
    throw EUsageError("frames writes one file per frame: OUTDIR must be a folder, not \"-\"");
  const std::string& path = parsed.Operands[0];
  const std::string name = InputName(path);
  TGIFImage picture;
  LoadGifPicture(path, picture, context.Options);
  GiveZeroSidesTheFramesExtent(picture);
  // Every frame is written at the size of the screen.
  TWorkTotals totals;
  totals.Add(static_cast<uint64_t>(picture.FrameCount()), picture.LogicalScreenWidth(),
             picture.LogicalScreenHeight());
  RequireOutputBudget(name, "frames", totals, context.Options);
  const std::vector<std::string> outputs =
      PrepareFrameFiles(parsed.Operands[1], "frame", picture.FrameCount(), parsed.Has("--force"));
  TProgressLine progress("frames", static_cast<uint64_t>(picture.FrameCount()));

  // The view composes into its own bitmap, without a window or a window system.
  TGIFAnimator view(nullptr);
  view.SetImage(&picture);
  TGIFImage& image = view.Image();
  if (image.LogicalScreenWidth() == 0 || image.LogicalScreenHeight() == 0) {
    // Every frame is empty as well: there is nothing to show, as decode finds.
    std::fprintf(stderr, "gifkit: %s: the frames have no pixels; no file written\n", name.c_str());
    return kExitSuccess;
  }
  // Composing is sequential, but each frame's own image can be decoded ahead of it on the
  // pool: the threads touch only frames after the one composed, which the view reads no more
  // than their sizes of. A frame that fails there is decoded again in its turn, where the
  // failure is reported as on one thread.
  TThreadPool pool(BatchThreads(context.Options));
  const auto decodeAhead = [&](size_t i) {
    try {
      image.FrameAt(static_cast<int>(i)).FrameBitmap();
    } catch (...) {
    }
  };
  RunOrdered(pool, static_cast<size_t>(image.FrameCount()), decodeAhead, [&](size_t index) {
    const int i = static_cast<int>(index);
    TColor key = clNone;
    const TBitmap* composed = nullptr;
    ForFile(name, [&] { composed = &view.ComposeFrame(i, key); });
    const std::string& output = outputs[index];
    WritePngFile(output, *composed, {.WithAlpha = true, .TransparentKey = key, .Level = level});
    // Frames are let go once drawn, so memory holds a few frames' bitmaps (those decoded
    // ahead) beside the screen however many frames there are.
    for (int j = std::max(view.ComposedFrom(), 0); j <= i; ++j) image.FrameAt(j).ReleaseBitmap();
    progress.FrameDone(FileSize(output));
  });
  return kExitSuccess;
}

// The part of a path a window title shows: its last component.
std::string TitleName(const std::string& path) {
  const std::string name = InputName(path);
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos || slash + 1 == name.size() ? name : name.substr(slash + 1);
}

int RunPlay(const TCommandContext& context) {
  static constexpr TOptionDef kOptions[] = {
      {"--async"}, {"--no-loop"}, {"--stretch"}, {"--center"}, {"--size", true}};
  const TParsedArguments parsed = ParseArguments(context.Args, kOptions);
  RequireOperands(parsed, 1, 1);
  const std::string& path = parsed.Operands[0];
  const bool stretch = parsed.Has("--stretch"), center = parsed.Has("--center");
  std::optional<TSizeArgument> size;
  if (parsed.Has("--size")) size = ParseSize(parsed.ValueOr("--size", ""), "--size");

  TGIFImage picture;
  LoadGifPicture(path, picture, context.Options);
  GiveZeroSidesTheFramesExtent(picture);

  const std::unique_ptr<IBackend> backend = CreatePlatformBackend();
  TApplication application(*backend);
  // The window is as large as the picture, and frames are decoded and composed as they are
  // first shown: an error from here on (a frame that cannot be decoded, memory that runs out)
  // concerns the file.
  ForFile(InputName(path), [&] {
    // The toolkit lays out its forms once: a window the user could resize would show nothing
    // in the new area, so the window has a fixed size, set before it is made.
    auto* form = new TForm(&application);
    form->SetBorderStyle(bsSingle);
    application.AdoptForm(form);
    form->SetCaption(TitleName(path) + " - gifkit");
    form->SetPosition(poScreenCenter);
    form->SetClientWidth(
        size ? size->Width : std::max<int32_t>(picture.LogicalScreenWidth(), kMinimumWindowWidth));
    form->SetClientHeight(
        size ? size->Height
             : std::max<int32_t>(picture.LogicalScreenHeight(), kMinimumWindowHeight));
    auto* view = new TGIFAnimator(form);
    view->SetParent(form);
    view->SetLoop(!parsed.Has("--no-loop"));
    view->SetImage(&picture);
    if (stretch || center) {
      // The view fills the window; the picture is stretched to it or centred in it.
      view->SetAutoSize(false);
      view->SetBounds(0, 0, form->ClientWidth(), form->ClientHeight());
      view->SetStretch(stretch);
      view->SetCenter(center);
    }
    view->SetAsyncDrawing(parsed.Has("--async"));
    view->SetAnimate(true);
    application.Run();
  });
  return kExitSuccess;
}

const TCommandRegistration framesRegistration{{
    "frames",
    "[--force] [--png-level N | --best] FILE OUTDIR",
    "write every frame as the animation shows it as OUTDIR/frame-NNN.png",
    "Writes every frame as the animated view shows it when it plays the picture (composed\n"
    "with the frames before it by their disposal methods) as OUTDIR/frame-NNN.png, RGBA:\n"
    "the key colour is transparent, all other pixels opaque. " GIFKIT_NO_DISPLAY_NEEDED
    " OUTDIR\n"
    "is created when missing; existing files are not overwritten without --force.\n"
    "Work that would write more pixels than --max-output-pixels allows (frames x screen)\n"
    "is refused before it starts; on a terminal a progress line shows the frames done.\n"
    "\n"
    "Options:\n"
    "  -f, --force     overwrite existing frame-NNN.png files\n"
    "  --png-level N   PNG compression, 0 (none) to 9 (smallest files); default 1 (fast)\n"
    "  --best          the same as --png-level 9\n",
    RunFrames,
}};

const TCommandRegistration playRegistration{{
    "play",
    "[--size WxH] [--stretch] [--center] [--no-loop] [--async] FILE",
    "play the picture in a window" GIFKIT_NEEDS_DISPLAY,
    "Opens a window titled with the file's name that plays the picture with the animated\n"
    "view until it is closed. The window is as large as the picture's screen (at least\n"
    "64x32) unless --size says otherwise.\n"
    "\n"
    "Options:\n"
    "  --size WxH   the window's inside size in pixels\n"
    "  --stretch    stretch the picture to fill the window\n"
    "  --center     centre the picture in the window\n"
    "  --no-loop    play once and stop on the first frame\n"
    "  --async      draw on the view's timer thread\n",
    RunPlay,
}};

}  // namespace
