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

#include "platform/exchange/image_files.h"
#include "platform/ui/backend.h"
#include "platform/ui/forms.h"
#include "tools/gifkit/command_line.h"
#include "tools/gifkit/files.h"
#include "tools/gifkit/frame_files.h"
#include "view/gifview.h"

namespace {

// The smallest window play opens, so that a tiny picture still gets a usable window.
constexpr int32_t kMinimumWindowWidth = 64;
constexpr int32_t kMinimumWindowHeight = 32;

int RunFrames(const TCommandContext& context) {
  static constexpr TOptionDef kOptions[] = {{"--force", false, "-f"}};
  const TParsedArguments parsed = ParseArguments(context.Args, kOptions);
  RequireOperands(parsed, 2, 2);
  if (parsed.Operands[1] == kStandardStream)
    throw EUsageError("frames writes one file per frame: OUTDIR must be a folder, not \"-\"");
  TGIFImage picture;
  LoadGifPicture(parsed.Operands[0], picture, context.Options);
  const std::vector<std::string> outputs =
      PrepareFrameFiles(parsed.Operands[1], "frame", picture.FrameCount(), parsed.Has("--force"));

  // The view composes into its own bitmap, without a window or a window system.
  TGIFAnimator view(nullptr);
  view.SetImage(&picture);
  TGIFImage& image = view.Image();
  for (int i = 0; i < image.FrameCount(); ++i) {
    TColor key = clNone;
    const TBitmap& composed = view.ComposeFrame(i, key);
    WriteOutputFile(outputs[static_cast<size_t>(i)], EncodeBitmapAsPng(composed, true, key));
    // Frames are let go once drawn, so memory holds one frame's bitmap beside the screen
    // however many frames there are. A step after "restore to previous" composes afresh and
    // may have decoded earlier frames again.
    const bool fresh =
        i == 0 || image.FrameAt(i - 1).DisposalMethod == TDisposalMethod::dmRestorePrevious;
    for (int j = fresh ? 0 : i; j <= i; ++j) image.FrameAt(j).ReleaseBitmap();
  }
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

  const std::unique_ptr<IBackend> backend = CreatePlatformBackend();
  TApplication application(*backend);
  // The toolkit lays out its forms once: a window the user could resize would show nothing
  // in the new area, so the window has a fixed size, set before it is made.
  auto* form = new TForm(&application);
  form->SetBorderStyle(bsSingle);
  application.AdoptForm(form);
  form->SetCaption(TitleName(path) + " - gifkit");
  form->SetPosition(poScreenCenter);
  form->SetClientWidth(size ? size->Width
                            : std::max<int32_t>(picture.LogicalScreenWidth(), kMinimumWindowWidth));
  form->SetClientHeight(
      size ? size->Height : std::max<int32_t>(picture.LogicalScreenHeight(), kMinimumWindowHeight));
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
  return kExitSuccess;
}

const TCommandRegistration framesRegistration{{
    "frames",
    "[--force] FILE OUTDIR",
    "write every frame as the animation shows it as OUTDIR/frame-NNN.png",
    "Writes every frame as the animated view shows it when it plays the picture (composed\n"
    "with the frames before it by their disposal methods) as OUTDIR/frame-NNN.png, RGBA:\n"
    "the key colour is transparent, all other pixels opaque. " GIFKIT_NO_DISPLAY_NEEDED
    " OUTDIR\n"
    "is created when missing; existing files are not overwritten without --force.\n"
    "\n"
    "Options:\n"
    "  -f, --force  overwrite existing frame-NNN.png files\n",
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
