// Painting through the form's back buffer, the application's loop and messages, the timer and
// the density rule.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "platform/ui/bevel.h"
#include "platform/ui/timer.h"
#include "tests/platform/ui_fixture.h"

namespace {

// Fills its rectangle with one colour and counts its paints; paints 2 pixels beyond its
// rectangle on every side, which the clip must cut off.
class TSwatch : public TGraphicControl {
 public:
  // The owner argument only joins the swatch to the form as its owner; it stays invisible until
  // SetParent puts it on the form.
  TSwatch(TComponent* owner, TColor color) : TGraphicControl(owner), color_(color) {}
  // Tests compare Paints against a count taken after a Pump, so how many paints creation and the
  // first cycle cause never matters.
  int Paints = 0;

 protected:
  void Paint() override {
    ++Paints;
    Canvas().Brush.Color = color_;
    // Coordinates are local to the control, so a swatch at (10, 10) sized 20 x 20 asks for form
    // pixels 8 to 31 and the clip keeps only 10 to 29.
    Canvas().FillRect({-2, -2, Width() + 2, Height() + 2});
  }

 private:
  TColor color_;
};

// Pixels hold resolved RGB, while Color() still reports clBtnFace itself (see the parent colour
// test), so pixel checks compare with this resolved value.
const TColor kFace = ColorToRGB(clBtnFace);

using PaintTest = HeadlessUi;

// below covers 10 to 29 and above covers 20 to 39; pixel (25, 25) lies in both, so its colour
// shows which child painted last.
TEST_F(PaintTest, CycleErasesThenPaintsChildrenInCreationOrderClippedToEach) {
  auto* below = new TSwatch(form, clRed);
  below->SetParent(form);
  below->SetBounds(10, 10, 20, 20);
  auto* above = new TSwatch(form, clBlue);
  above->SetParent(form);
  above->SetBounds(20, 20, 20, 20);
  // The cycle runs only here: creating and placing the swatches painted nothing yet.
  Pump();

  EXPECT_EQ(PixelAt(0, 0), kFace);
  EXPECT_EQ(PixelAt(10, 10), clRed);
  EXPECT_EQ(PixelAt(25, 25), clBlue);  // the later child is on top
  EXPECT_EQ(PixelAt(8, 8), kFace);     // painting beyond the rectangle was clipped
  // The blue swatch's overdraw would reach 41 (39 + 2), so face here proves the clip held on the
  // far side too.
  EXPECT_EQ(PixelAt(41, 41), kFace);
  EXPECT_GT(Window().PresentCount(), 0);
}

TEST_F(PaintTest, InvalidateWaitsForTheLoopWhileRepaintDrawsAtOnce) {
  auto* swatch = new TSwatch(form, clRed);
  swatch->SetParent(form);
  swatch->SetBounds(0, 0, 10, 10);
  Pump();
  // The count is taken as a baseline so only paints caused after this point are counted.
  const int paints = swatch->Paints;

  swatch->Invalidate();
  // Invalidate only marks the area; no paint happens until the loop runs.
  EXPECT_EQ(swatch->Paints, paints);
  Pump();
  EXPECT_EQ(swatch->Paints, paints + 1);

  const int presents = Window().PresentCount();
  swatch->Repaint();
  EXPECT_EQ(swatch->Paints, paints + 2);
  EXPECT_EQ(Window().PresentCount(), presents + 1);
  // Only the control's own rectangle is presented, not the whole back buffer.
  EXPECT_EQ(Window().LastPresented(), TRect::FromSize(0, 0, 10, 10));
}

TEST_F(PaintTest, RepaintAlsoPaintsOverlappingControlsAboveButNotBelow) {
  auto* below = new TSwatch(form, clRed);
  below->SetParent(form);
  below->SetBounds(0, 0, 30, 30);
  auto* middle = new TSwatch(form, clLime);
  middle->SetParent(form);
  middle->SetBounds(10, 10, 30, 30);
  auto* above = new TSwatch(form, clBlue);
  above->SetParent(form);
  above->SetBounds(30, 30, 30, 30);
  auto* apart = new TSwatch(form, clBlue);
  apart->SetParent(form);
  apart->SetBounds(100, 0, 10, 10);
  Pump();
  // middle spans 10 to 39: below (0 to 29) overlaps it but lies under it, above (30 to 59)
  // overlaps its corner and lies over it, apart (100 to 109) touches nothing.
  const int b = below->Paints, a = above->Paints, p = apart->Paints;

  middle->Repaint();
  EXPECT_EQ(below->Paints, b);
  EXPECT_EQ(above->Paints, a + 1);
  EXPECT_EQ(apart->Paints, p);
  // (35, 35) lies in both middle and above, and stays blue only because above was painted again
  // after middle.
  EXPECT_EQ(PixelAt(35, 35), clBlue);
}

TEST_F(PaintTest, PaintRequestGetsTheControlOriginAndClip) {
  struct TProbe : TGraphicControl {
    using TGraphicControl::TGraphicControl;
    TPoint Origin;
    TRect Clip;
    void HandlePaintRequest(TDeviceContext* dc) override {
      Origin = dc->Origin();
      Clip = dc->Clip();
      TGraphicControl::HandlePaintRequest(dc);
    }
  };
  auto* probe = new TProbe(form);
  probe->SetParent(form);
  // The rectangle runs from -1 to 29 across and 5 to 15 down, so its left edge sticks out of the
  // form by one pixel.
  probe->SetBounds(-1, 5, 30, 10);
  Pump();
  EXPECT_EQ(probe->Origin, (TPoint{-1, 5}));
  // The clip is cut to the form's client area, so its left becomes 0 while the origin keeps -1.
  EXPECT_EQ(probe->Clip, (TRect{0, 5, 29, 15}));
  EXPECT_EQ(probe->Canvas().LockCount(), 0);
  // After the paint the canvas is unlocked and holds no device handle, so nothing from the paint
  // request outlives it.
  EXPECT_FALSE(probe->Canvas().HandleAllocated());
}

TEST_F(PaintTest, ParentColorFollowsTheParent) {
  auto* swatch = new TSwatch(form, clRed);
  swatch->SetParent(form);
  swatch->SetParentColor(true);
  EXPECT_EQ(swatch->Color(), clBtnFace);
  form->SetColor(clYellow);
  EXPECT_EQ(swatch->Color(), clYellow);
  swatch->SetColor(clNavy);
  // Giving the control a colour of its own turns ParentColor off, so later changes to the form's
  // colour no longer reach it.
  EXPECT_FALSE(swatch->ParentColor());
  EXPECT_EQ(swatch->Color(), clNavy);
}

// The offer window's separator: a lowered box bevel 3 pixels high sticking out left and right.
TEST_F(PaintTest, LoweredBoxBevelDrawsShadowAboveHighlightWithWindowColourBetween) {
  auto* bevel = new TBevel(form);
  bevel->SetParent(form);
  bevel->SetBounds(-1, 50, 202, 3);
  Pump();
  // Rows 50 to 52 are the bevel's three rows; x = 0, 100 and 199 test the left end, the middle and
  // the right end inside its -1 to 201 span.
  for (int32_t x : {0, 100, 199}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(PixelAt(x, 49), kFace);
    EXPECT_EQ(PixelAt(x, 50), ColorToRGB(clBtnShadow));
    EXPECT_EQ(PixelAt(x, 51), kFace);
    EXPECT_EQ(PixelAt(x, 52), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(PixelAt(x, 53), kFace);
  }
}

// The expected colours show a lowered box takes shadow on the left and top but highlight on the
// right and bottom, corners included; raised swaps the two, and the line shapes use two adjacent
// rows or columns.
TEST(BevelShapes, EdgesAndCorners) {
  THeadlessBackend backend;
  TApplication app(backend);
  auto* form = app.CreateForm<TForm>();
  form->SetBounds(0, 0, 20, 20);
  auto* bevel = new TBevel(form);
  bevel->SetParent(form);
  bevel->SetBounds(0, 0, 10, 10);
  const TColor shadow = ColorToRGB(clBtnShadow), light = ColorToRGB(clBtnHighlight);
  struct Case {
    TBevelShape shape;
    TBevelStyle style;
    TPoint at;
    TColor expected;
  } cases[] = {
      {bsBox, bsLowered, {0, 5}, shadow},       {bsBox, bsLowered, {9, 5}, light},
      {bsBox, bsLowered, {9, 0}, light},        {bsBox, bsLowered, {0, 9}, light},
      {bsBox, bsRaised, {0, 5}, light},         {bsBox, bsRaised, {5, 9}, shadow},
      {bsTopLine, bsLowered, {5, 0}, shadow},   {bsTopLine, bsLowered, {5, 1}, light},
      {bsRightLine, bsLowered, {8, 5}, shadow}, {bsRightLine, bsLowered, {9, 5}, light},
  };
  for (const Case& c : cases) {
    bevel->SetShape(c.shape);
    bevel->SetStyle(c.style);
    // Invalidate followed by Update paints at once, so the back buffer shows the new shape and
    // style before it is read; this test has no fixture loop to pump.
    form->Invalidate();
    form->Update();
    EXPECT_EQ(PixelToColor(form->BackBuffer().PixelAt(c.at.X, c.at.Y)), c.expected)
        << int(c.shape) << "/" << int(c.style) << " at " << c.at.X << "," << c.at.Y;
  }
  RunPendingUITasks();
}

using ApplicationTest = HeadlessUi;

TEST_F(ApplicationTest, PostedMessagesReachTheWindowLaterAndAreDroppedOnceItIsGone) {
  struct TRecordingForm : TForm {
    using TForm::TForm;
    std::vector<TMessage> Seen;
    void WndProc(TMessage& m) override {
      // Only messages from kMessageUser up are recorded, so the form's own system traffic does not
      // disturb the count.
      if (m.Msg >= kMessageUser) Seen.push_back(m);
      TForm::WndProc(m);
    }
  };
  auto* other = new TRecordingForm(&app);
  // The handle is kept so the same value can be posted to after the form is destroyed.
  const THandle handle = other->Handle();
  EXPECT_TRUE(app.PostMessage(handle, 32239, 0, 7));
  EXPECT_TRUE(other->Seen.empty());
  Pump();
  ASSERT_EQ(other->Seen.size(), 1u);
  EXPECT_EQ(other->Seen[0].Msg, 32239u);
  EXPECT_EQ(other->Seen[0].LParam, 7);

  EXPECT_TRUE(app.PostMessage(handle, kMessageUser, 0, 0));
  delete other;
  Pump();  // must not reach the destroyed form
  // Once the window is gone, posting to its handle is refused rather than queued.
  EXPECT_FALSE(app.PostMessage(handle, kMessageUser, 0, 0));
}

TEST_F(ApplicationTest, ClosingTheMainFormEndsTheLoopAfterQueuedWork) {
  bool ranBeforeQuit = false;
  PostToUIThread([&] { form->Close(); });
  // This task is queued behind the close, and must still run before Run returns.
  PostToUIThread([&] { ranBeforeQuit = true; });
  app.Run();
  EXPECT_TRUE(app.Terminated());
  EXPECT_TRUE(ranBeforeQuit);
  EXPECT_EQ(app.ExitCode(), 0);
  EXPECT_TRUE(Window().Visible());  // the window stays until the program ends
}

TEST_F(ApplicationTest, ClosingAnotherFormOnlyHidesIt) {
  auto* second = new TForm(&app);
  second->Show();
  second->Close();
  EXPECT_FALSE(second->Visible());
  EXPECT_FALSE(app.Terminated());
}

TEST_F(ApplicationTest, SynchronizeRunsOnTheUIThreadAndGivesUpAfterTheLoop) {
  std::thread::id ranOn;
  std::atomic<bool> result = false;
  std::thread worker([&] {
    result = app.Synchronize([&] { ranOn = std::this_thread::get_id(); });
    // Closing only after Synchronize has returned ensures the loop is still running when the
    // synchronised call is made.
    PostToUIThread([&] { form->Close(); });
  });
  app.Run();
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  bool ran = false;
  std::thread late([&] { result = app.Synchronize([&] { ran = true; }); });
  late.join();
  // After the loop has ended, Synchronize returns false without waiting, and draining the queue
  // afterwards still does not run its closure.
  EXPECT_FALSE(result);
  RunPendingUITasks();
  EXPECT_FALSE(ran);
}

TEST_F(ApplicationTest, ApplicationErrorBoxNamesTheExceptionAndEndsTheMessageWithAStop) {
  app.ShowException(EReadError("Error reading GIFAnimator1.Image.Data: Stream read error"));
  app.ShowException(EAbort("silent"));
  app.ShowException(EConvertError("Already ends with a stop."));
  // EAbort shows no box, so only the first and third exceptions produce one.
  ASSERT_EQ(backend.Boxes.size(), 2u);
  const auto& box = backend.Boxes[0];
  EXPECT_EQ(box.Caption, "Application Error");
  EXPECT_EQ(box.Flags, mbfOk | mbfIconStop | mbfTaskModal);
  // The module is the program's file name; Windows prints the address without "0x".
  EXPECT_TRUE(std::regex_search(
      box.Text,
      std::regex("^Exception EReadError in module ui_test(\\.exe)? at (0x)?[0-9a-fA-F]+\\.")))
      << box.Text;
  EXPECT_TRUE(box.Text.ends_with(".\nError reading GIFAnimator1.Image.Data: Stream read error."))
      << box.Text;
  // A message that already ends with a stop gets no second one.
  EXPECT_TRUE(backend.Boxes[1].Text.ends_with("\nAlready ends with a stop."))
      << backend.Boxes[1].Text;
}

TEST_F(ApplicationTest, TimerTicksOnlyWhenEnabledWithIntervalAndHandler) {
  TTimer timer(nullptr);
  int ticks = 0;
  EXPECT_FALSE(timer.Running());  // no handler yet
  timer.SetOnTimer([&](TObject*) { ++ticks; });
  EXPECT_TRUE(timer.Running());
  backend.TickTimers();
  EXPECT_EQ(ticks, 1);
  // An interval of zero stops the timer even though it is enabled and has a handler.
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Running());
  timer.SetInterval(100);
  // Setting a nonzero interval again would restart it, so it is disabled first to check that a
  // disabled timer does not tick.
  timer.SetEnabled(false);
  backend.TickTimers();
  EXPECT_EQ(ticks, 1);
  // A handler may stop its own timer.
  timer.SetOnTimer([&](TObject*) {
    ++ticks;
    timer.SetEnabled(false);
  });
  timer.SetEnabled(true);
  backend.TickTimers();
  backend.TickTimers();
  // The first tick disables the timer from inside its handler, so the second TickTimers finds
  // nothing running and the count rises by one only.
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(backend.RunningTimers(), 0u);
}

TEST_F(ApplicationTest, DensityRuleScalesFontThenLayoutByMeasuredTextHeight) {
  auto* child = new TSwatch(form, clRed);
  child->SetParent(form);
  child->SetBounds(-1, 253, 402, 3);  // the offer window's separator
  form->SetBounds(0, 0, 397, 295);
  TFont font = form->Font();
  font.Height = -11;
  form->SetFont(font);

  // At 96 pixels per inch the font is already at its design size, so the ratio is 13/13 and
  // neither font nor layout is touched.
  form->ScaleForScreen(96);  // 11 px measures 13: nothing changes
  EXPECT_EQ(form->Font().Height, -11);
  EXPECT_EQ(form->ClientWidth(), 397);
  EXPECT_EQ(child->BoundsRect(), TRect::FromSize(-1, 253, 402, 3));

  // -11 * 144/96 = -16.5 rounds to -17, which measures 13 * 17/11 = 20 here. Every edge scales
  // by 20/13 to the nearest pixel: 397 -> 610.8, 295 -> 453.8; the child's edges -1 -> -1.5,
  // 253 -> 389.2, 401 -> 616.9, 256 -> 393.8. Truncating would lose a pixel on each.
  form->ScaleForScreen(144);
  EXPECT_EQ(form->Font().Height, -17);
  EXPECT_EQ(form->ClientWidth(), 611);
  EXPECT_EQ(form->ClientHeight(), 454);
  // Halves round away from zero, as -16.5 did for the font: -1.5 becomes -2, 389.2 becomes 389,
  // 616.9 becomes 617 and 393.8 becomes 394.
  const TRect scaledEdges{-2, 389, 617, 394};
  EXPECT_EQ(child->BoundsRect(), scaledEdges);
}

TEST_F(ApplicationTest, ActiveFollowsWindowActivation) {
  EXPECT_TRUE(app.Active());
  // Deactivating the window from the native side makes both the application and the form report
  // inactive.
  Window().Client.NativeActivate(false);
  EXPECT_FALSE(app.Active());
  EXPECT_FALSE(form->Active());
}

}  // namespace
