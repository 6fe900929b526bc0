// giftool frames FILE OUTDIR: writes every frame as the animated view shows it when it plays the
// picture (composed with the frames before it by their disposal methods, 0, 1, 2 ... in order)
// as OUTDIR/frame-NNN.png, RGBA: pixels of the returned key colour are transparent, all others
// opaque.
//
// giftool play FILE [--async] [--no-loop] [--stretch] [--center]: shows the picture in a window
// sized to it and plays it with the view.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/os/image_files.h"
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
  picture.ReadFromFile(args[0]);
  // The view composes into its own bitmap, without a window or a window system.
  TGIFAnimator view(nullptr);
  view.SetImage(&picture);
  for (int i = 0; i < view.Image().FrameCount(); ++i) {
    TColor key = clNone;
    const TBitmap& composed = view.ComposeFrame(i, key);
    TBitmap out;
    out.SetSize(composed.Width(), composed.Height());
    const TPixel keyPixel = key == clNone ? 0 : ColorToPixel(key);
    for (int32_t y = 0; y < composed.Height(); ++y) {
      TPixel* row = out.PixelRow(y);
      composed.ReadRow(y, row);
      for (int32_t x = 0; x < composed.Width(); ++x)
        if (key != clNone && row[x] == keyPixel) row[x] &= 0x00FFFFFFu;
    }
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%03d.png", i);
    SaveBitmapToPng(out, args[1] + name, true);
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
  picture.ReadFromFile(args[0]);

  const std::unique_ptr<IBackend> backend = CreatePlatformBackend();
  TApplication application(*backend);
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
