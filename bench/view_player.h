// The animated view as a player keeps it, for the benchmarks that play files through it: the view
// on its form (headless), painting every frame into a 32-bit canvas of its size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gif/gifimage.h"
#include "platform/ui/forms.h"
#include "tests/support/headless_backend.h"
#include "view/gifview.h"

// A file's bytes as a player keeps them: shared, and lent to the pictures read from them, whose
// frames view their compressed data where it stands instead of copying it (as gifkit does with a
// mapped file). A copy would cost a pass over the file's bytes on every read.
class TKeptFile {
 public:
  explicit TKeptFile(const std::vector<uint8_t>& bytes)
      : bytes_(std::make_shared<const std::vector<uint8_t>>(bytes)),
        stream_(TByteView(*bytes_, bytes_)) {}
  TMemoryStream& Stream() { return stream_; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  TMemoryStream stream_;
};

class TViewPlayer {
 public:
  TViewPlayer() {
    view_->SetParent(form_);
    view_->SetTransparent(false);
  }

  // Reads a file into the view's picture from its start: a stream read again is rewound, not
  // copied, as a player that keeps the file's bytes does.
  void Load(TMemoryStream& file) {
    file.SetPosition(0);
    view_->Image().ReadFromStream(file);
    canvas_.SetSize(view_->Width(), view_->Height());
  }
  // Every frame composed and painted in turn, as the view does when it plays.
  void PlayAll() {
    for (int32_t i = 0; i < view_->Image().FrameCount(); ++i) view_->PaintFrame(i, canvas_);
  }
  // Screen pixels times frames of the loaded picture.
  int64_t CanvasPixels() {
    TGIFImage& image = view_->Image();
    return int64_t{image.LogicalScreenWidth()} * image.LogicalScreenHeight() * image.FrameCount();
  }

 private:
  // Exposes the view's drawing hook: frame `index` painted into a target bitmap of its size,
  // where a tick to it paints (only the part it changes when it continues the frame before).
  class TPaintingView : public TGIFAnimator {
   public:
    using TGIFAnimator::TGIFAnimator;
    void PaintFrame(int32_t index, TBitmap& target) {
      const TRect changed = AreaChangedBy(index);
      SetFrameIndex(index);
      TDeviceContext dc(target.Surface());
      dc.IntersectClip(changed);
      TCanvasLock lock(Canvas());
      Canvas().SetHandle(&dc);
      RenderPicture();
      Canvas().SetHandle(nullptr);
    }
  };

  THeadlessBackend backend_;
  TApplication app_{backend_};
  TForm* form_ = app_.CreateForm<TForm>();
  TPaintingView* view_ = new TPaintingView(form_);
  TBitmap canvas_;
};
