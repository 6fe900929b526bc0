// giftool frames FILE OUTDIR: writes every frame as the animated view shows it when it plays the
// picture (composed with the frames before it by their disposal methods, 0, 1, 2 ... in order)
// as OUTDIR/frame-NNN.png, RGBA: pixels of the returned key colour are transparent, all others
// opaque.
//
// giftool play FILE [--async] [--no-loop] [--stretch] [--center]: shows the picture in a window
// sized to it and plays it with the view.
#include <cstdio>
#include <string>

#include "platform/forms.h"
#include "platform/headless_backend.h"
#include "platform/image_files.h"
#include "platform/qt/qt_backend.h"
#include "tools/giftool/commands.h"
#include "view/gifview.h"

namespace {

int RunFrames(std::span<const std::string> args);
int RunPlay(std::span<const std::string> args);
const TToolCommand kFrames{"frames", "FILE OUTDIR", RunFrames};
const TToolCommand kPlay{"play", "FILE [--async] [--no-loop] [--stretch] [--center]", RunPlay};
const TCommandRegistration framesRegistration{kFrames};
const TCommandRegistration playRegistration{kPlay};

int RunFrames(std::span<const std::string> args) {
  if (args.size() != 2) return UsageError(kFrames);
  TGIFImage picture;
  ReadPicture(picture, args[0], false);
  // The view composes on a window-less surface: no display is needed.
  THeadlessBackend backend;
  TApplication application(backend);
  TForm* form = application.CreateForm<TForm>();
  auto* view = new TGIFAnimator(form);
  view->SetParent(form);
  view->SetImage(&picture);
  TGIFImage& image = view->Image();
  for (int i = 0; i < image.FrameCount(); ++i) {
    TColor key = clNone;
    const TBitmap& composed = view->ComposeFrame(i, key);
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%03d.png", i);
    SaveBitmapToPng(composed, args[1] + name, true, key);
    // Frames are let go once drawn, so memory holds one frame's bitmap beside the screen
    // however many frames there are. A step after "restore to previous" composes afresh and
    // may have decoded earlier frames again.
    const bool fresh = i == 0 || image.FrameAt(i - 1).DisposalMethod == 3;
    for (int j = fresh ? 0 : i; j <= i; ++j) image.FrameAt(j).BitmapCache.reset();
  }
  return 0;
}

int RunPlay(std::span<const std::string> args) {
  if (args.empty()) return UsageError(kPlay);
  bool async = false, loop = true, stretch = false, center = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--async")
      async = true;
    else if (args[i] == "--no-loop")
      loop = false;
    else if (args[i] == "--stretch")
      stretch = true;
    else if (args[i] == "--center")
      center = true;
    else
      return UsageError(kPlay);
  }
  TGIFImage picture;
  ReadPicture(picture, args[0]);

  static int qtArgc = 1;
  static char name[] = "giftool";
  static char* qtArgv[] = {name, nullptr};
  TQtBackend backend(qtArgc, qtArgv);
  TApplication application(backend);
  TForm* form = application.CreateForm<TForm>();
  form->SetCaption("giftool play - " + args[0]);
  form->SetPosition(poScreenCenter);
  form->SetClientWidth(std::max<int32_t>(picture.LogicalScreenWidth(), 64));
  form->SetClientHeight(std::max<int32_t>(picture.LogicalScreenHeight(), 32));
  auto* view = new TGIFAnimator(form);
  view->SetParent(form);
  view->SetLoop(loop);
  view->SetImage(&picture);
  if (stretch || center) {
    view->SetAutoSize(false);
    view->SetBounds(0, 0, form->ClientWidth(), form->ClientHeight());
    view->SetStretch(stretch);
    view->SetCenter(center);
  }
  view->SetAsyncDrawing(async);
  view->SetAnimate(true);
  application.Run();
  return 0;
}

}  // namespace
