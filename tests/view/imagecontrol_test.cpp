// The image control base: buffered paint requests, the background fill, the design outline,
// palette notification of the parent form, the refresh step and redrawing from a worker.
#include "view/imagecontrol.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/core/error.h"
#include "platform/ui/forms.h"
#include "tests/support/headless_backend.h"

namespace {

// A picture whose palette and palette-modified flag the tests set.
class TestPicture : public TGraphic {
 public:
  void DrawPicture(TCanvas&, const TRect&) override {}
  bool IsEmpty() override { return false; }
  int32_t PictureWidth() override { return 1; }
  int32_t PictureHeight() override { return 1; }
  void SetPictureWidth(int32_t) override {}
  void SetPictureHeight(int32_t) override {}
  void ReadFromStream(TStream&) override {}
  void WriteToStream(TStream&) override {}
};

// Records what the base calls; draws a green square at (1, 1) or fails when told to.
class TestControl : public TImageControl {
 public:
  using TImageControl::TImageControl;
  // Sets the base's picture reference directly, so ApplyPaletteChange works on a picture the test
  // controls.
  void SetPicture(TGraphic* picture) { PictureRef = picture; }
  // Returns whatever the test stored; nullptr stands for a control with no palette.
  TPaletteHandle GetPalette() override { return palette; }

  int renders = 0;
  bool fail = false;
  // Snapshots taken inside RenderPicture, showing whether the base renders inside both its buffer
  // pass and its render step.
  bool sawBufferPass = false, sawRender = false;
  TPaletteHandle palette = nullptr;
  // Changing this lets the worker test tell a fresh render from what is already on screen.
  TColor colour = clLime;

 protected:
  // The outline is drawn after the content, so in design mode it lies on top of the picture.
  void Paint() override {
    PaintContent();
    DrawDesignOutline();
  }
  void RenderPicture() override {
    ++renders;
    sawBufferPass = InBufferPass();
    sawRender = InRender();
    // Throws before touching the canvas, so the test sees how the base cleans up when rendering
    // fails midway.
    if (fail) throw EInvalidGraphicOperation("GIF encoded data is corrupt");
    Canvas().Brush.Color = colour;
    // In control coordinates the square covers (1, 1) to (2, 2); with the control at (5, 6) that
    // puts form pixel (6, 7) inside it.
    Canvas().FillRect({1, 1, 3, 3});
  }
};

class ImageControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Marks the test thread as the UI thread, which the worker test depends on to tell the two
    // threads apart.
    SetUIThread();
    app_ = std::make_unique<TApplication>(backend_);
    form_ = app_->CreateForm<TForm>();
    form_->SetClientWidth(40);
    form_->SetClientHeight(30);
    // An odd colour, so the background fill can be traced to the parent through ParentColor.
    form_->SetColor(RGBColor(1, 2, 3));
    control_ = new TestControl(form_);
    control_->SetParent(form_);
    // Control pixel (0, 0) is form pixel (5, 6), outside the green square, where the background
    // fill shows.
    control_->SetBounds(5, 6, 8, 8);
  }
  void TearDown() override {
    app_.reset();
    // Drains the UI task queue so nothing one test leaves queued runs during the next.
    RunPendingUITasks();
  }
  // Reads the form's back buffer in form client coordinates, not the control's.
  TPixel Screen(int32_t x, int32_t y) { return form_->BackBuffer().PixelAt(x, y); }

  THeadlessBackend backend_;
  std::unique_ptr<TApplication> app_;
  TForm* form_ = nullptr;
  TestControl* control_ = nullptr;
};

TEST_F(ImageControlTest, ConstructionDefaults) {
  // Made with no owner, the control keeps the base's defaults: 105 by 105, the parent's colour,
  // and the opaque and replicatable styles.
  TestControl control(nullptr);
  EXPECT_EQ(control.Width(), 105);
  EXPECT_EQ(control.Height(), 105);
  EXPECT_TRUE(control.ParentColor());
  EXPECT_TRUE(control.HasStyle(csOpaque));
  EXPECT_TRUE(control.HasStyle(csReplicatable));
}

TEST_F(ImageControlTest, PaintsThroughABufferInTheParentsColour) {
  control_->Repaint();
  EXPECT_EQ(control_->renders, 1);
  EXPECT_TRUE(control_->sawBufferPass);
  EXPECT_TRUE(control_->sawRender);
  EXPECT_EQ(Screen(5, 6), ColorToPixel(form_->Color())) << "background fill";
  EXPECT_EQ(Screen(6, 7), ColorToPixel(clLime)) << "drawn at the control's origin";
  // Both flags are cleared again once the paint is over.
  EXPECT_FALSE(control_->InBufferPass());
  EXPECT_FALSE(control_->InRender());
}

TEST_F(ImageControlTest, PaintRequestsWithoutAContextOrInsideTheBufferPass) {
  // A null context renders nothing at all.
  control_->HandlePaintRequest(nullptr);
  EXPECT_EQ(control_->renders, 0);
  // Straight to ordinary painting: the canvas draws on the given context, no second buffer.
  TBitmap target;
  target.SetSize(8, 8);
  TDeviceContext dc(target.Surface());
  control_->HandlePaintRequest(&dc);
  // Pixel (1, 1) of the target, not (6, 7), because the control draws in its own coordinates.
  EXPECT_EQ(target.PixelAt(1, 1), ColorToPixel(clLime));
}

TEST_F(ImageControlTest, AFailingRenderLeavesFlagsClearAndTheCanvasUnlocked) {
  control_->fail = true;
  // The exception passes out of Repaint, and the next Repaint must work as before.
  EXPECT_THROW(control_->Repaint(), EInvalidGraphicOperation);
  EXPECT_FALSE(control_->InBufferPass());
  EXPECT_FALSE(control_->InRender());
  EXPECT_EQ(control_->Canvas().LockCount(), 0);
  control_->fail = false;
  control_->Repaint();
  EXPECT_EQ(Screen(6, 7), ColorToPixel(clLime));
}

TEST_F(ImageControlTest, DesignOutlineOnlyInDesignMode) {
  control_->Repaint();
  const TPixel corner = Screen(5, 6);
  control_->SetState(csDesigning);
  control_->Repaint();
  // The outline starts at the control's corner, so it changes the pixel the background fill left
  // there.
  EXPECT_NE(Screen(5, 6), corner) << "dashed outline drawn from the corner";
}

TEST_F(ImageControlTest, PaletteChangesReachOnlyAnActiveForm) {
  TestPicture picture;
  TLogPalette palette;
  control_->SetPicture(&picture);
  int posted = 0;
  app_->OnMessage = [&](THandle, const TMessage& m) { posted += m.Msg == kMessageQueryNewPalette; };

  picture.SetPaletteDirty(true);
  control_->palette = &palette;
  control_->SetState(csLoading);
  // Sequence: while loading nothing is sent and the dirty flag stays; then no active form; then an
  // active form gets one posted message and the flag is cleared.
  EXPECT_FALSE(control_->ApplyPaletteChange());
  EXPECT_TRUE(picture.PaletteDirty()) << "kept while loading";
  control_->ClearState(csLoading);

  EXPECT_FALSE(control_->ApplyPaletteChange()) << "no active form";
  EXPECT_TRUE(picture.PaletteDirty());

  // Activating the backend's most recent window makes the form the active one.
  backend_.LastWindow()->Client.NativeActivate(true);
  EXPECT_TRUE(control_->ApplyPaletteChange());
  EXPECT_FALSE(picture.PaletteDirty());
  // The message is posted, not sent, so it is counted only once the queue is processed.
  app_->ProcessMessages();
  EXPECT_EQ(posted, 1);

  picture.SetPaletteDirty(true);
  control_->palette = nullptr;
  EXPECT_FALSE(control_->ApplyPaletteChange());
  EXPECT_FALSE(picture.PaletteDirty()) << "no palette: nothing to tell, flag cleared";
}

TEST_F(ImageControlTest, RefreshAfterChangeInvalidatesUnlessBeingDestroyed) {
  // Clears any pending invalid region first, so HasInvalidRect reflects only what
  // RefreshAfterChange did.
  form_->Update();
  control_->RefreshAfterChange();
  EXPECT_TRUE(form_->HasInvalidRect());
  form_->Update();
  control_->SetState(csDestroying);
  control_->RefreshAfterChange();
  EXPECT_FALSE(form_->HasInvalidRect());
  control_->ClearState(csDestroying);
}

TEST_F(ImageControlTest, RedrawFromAWorkerReachesTheScreenThroughTheUIThread) {
  form_->Update();
  ASSERT_EQ(Screen(6, 7), ColorToPixel(clLime));
  const int renders = control_->renders;
  control_->colour = clRed;
  std::thread worker([&] { control_->RedrawImmediately(); });
  worker.join();
  EXPECT_EQ(control_->renders, renders + 1) << "drawn on the worker";
  // The worker's red render has not reached the form yet; it arrives only when the UI thread runs
  // its pending tasks.
  EXPECT_EQ(Screen(6, 7), ColorToPixel(clLime)) << "the form's surface is the UI thread's";
  RunPendingUITasks();
  EXPECT_EQ(Screen(6, 7), ColorToPixel(clRed));
}

}  // namespace
