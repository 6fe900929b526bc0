// libFuzzer target: arbitrary bytes read as a GIF picture, then every frame composed by the
// animated view as it plays the picture (frame after frame, each over what the ones before it
// left), one frame composed afresh out of turn, the view painted, and every frame shown in turn
// as the timer's ticks show it. Only this system's own exceptions are expected; anything else (a
// crash, a sanitizer report, a foreign exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/ui/forms.h"
#include "tests/support/headless_backend.h"
#include "view/gifview.h"

namespace {

// Frames and the screen are held to this budget: composing costs screen pixels for every frame.
constexpr int64_t kFuzzMaxPixels = int64_t{1} << 16;

// One window-less view on a form, made once: the view empties its cache whenever its picture
// changes, so every input starts afresh.
TGIFAnimator& View() {
  static THeadlessBackend backend;
  static TApplication application(backend);
  static TGIFAnimator* view = [] {
    TForm* form = application.CreateForm<TForm>();
    form->SetClientWidth(64);
    form->SetClientHeight(48);
    auto* made = new TGIFAnimator(form);
    made->SetParent(form);
    return made;
  }();
  return *view;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TGIFImage picture;
  picture.MaxPixels = kFuzzMaxPixels;
  try {
    TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    ReadGIFStream(picture, static_cast<int32_t>(size), stream, false);
  } catch (const Exception&) {
  }
  TGIFAnimator& view = View();
  view.SetImage(&picture);
  const int frames = view.Image().FrameCount();
  for (int i = 0; i < frames; ++i) {
    TColor key = clNone;
    try {
      view.ComposeFrame(i, key);
    } catch (const Exception&) {
    }
  }
  if (frames > 1) {
    TColor key = clNone;
    try {
      view.ComposeFrame(frames / 2, key);
    } catch (const Exception&) {
    }
  }
  try {
    view.SetFrameIndex(frames - 1);
    view.Repaint();
  } catch (const Exception&) {
  }
  // Played as the timer plays it: each tick paints what its frame changes.
  try {
    view.SetFrameIndex(0);
    view.Repaint();
  } catch (const Exception&) {
  }
  for (int i = 1; i < frames; ++i) {
    try {
      view.AdvanceFrame(nullptr);
    } catch (const Exception&) {
    }
  }
  view.SetImage(nullptr);
  return 0;
}
