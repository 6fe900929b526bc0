// The flat button's state machine under injected mouse events, its shared hover timer and its
// looks, on the headless backend.
#include <gtest/gtest.h>

#include "platform/ui/flatbutton.h"
#include "platform/ui/timer.h"
#include "tests/platform/ui_fixture.h"

namespace {

// Two 80 x 25 buttons, accept at (10, 10) and decline at (110, 10). Both push their sender into
// clicks, so a test can tell which one fired.
class FlatButtonTest : public HeadlessUi {
 protected:
  void SetUp() override {
    HeadlessUi::SetUp();
    accept = MakeButton(10, 10);
    decline = MakeButton(110, 10);
    accept->OnClick = [this](TObject* sender) { clicks.push_back(sender); };
    decline->OnClick = [this](TObject* sender) { clicks.push_back(sender); };
  }
  TFlatButton* MakeButton(int32_t left, int32_t top) {
    // The form owns and parents each button, so the buttons go away with the form.
    auto* b = new TFlatButton(form);
    b->SetParent(form);
    b->SetBounds(left, top, 80, 25);
    return b;
  }
  // Dereferences the shared timer, which exists while any button does; the fixture always has two.
  bool HoverTimerRunning() { return TFlatButton::HoverTimer()->Running(); }

  TFlatButton* accept = nullptr;
  TFlatButton* decline = nullptr;
  std::vector<TObject*> clicks;
};

TEST_F(FlatButtonTest, ClickFiresOnlyWhenReleasedOverTheButton) {
  // (20, 20) lies inside accept, which takes the mouse capture.
  Window().Press(20, 20);
  EXPECT_EQ(accept->Look(), TFlatButtonLook::Pressed);
  EXPECT_TRUE(accept->MouseCapture());
  // Released inside accept's bounds, so exactly one click.
  Window().Release(30, 22);
  EXPECT_EQ(clicks, std::vector<TObject*>{accept});
  EXPECT_FALSE(accept->MouseCapture());

  // Pressed, dragged off (hover look while outside), back on (pressed), off again, released.
  Window().Press(20, 20);
  Window().MoveMouse(5, 5, ssLeft);
  EXPECT_EQ(accept->Look(), TFlatButtonLook::Hover);
  Window().MoveMouse(20, 20, ssLeft);
  EXPECT_EQ(accept->Look(), TFlatButtonLook::Pressed);
  Window().MoveMouse(120, 20, ssLeft);  // over the other button: the capture keeps it here
  EXPECT_EQ(decline->Look(), TFlatButtonLook::Normal);
  // Released outside accept while it holds the capture: no click, so the count stays 1.
  Window().Release(120, 20);
  EXPECT_EQ(clicks.size(), 1u);
  EXPECT_EQ(accept->Look(), TFlatButtonLook::Normal);
  EXPECT_TRUE(decline->Look() == TFlatButtonLook::Hover);  // re-evaluated from the pointer
}

TEST_F(FlatButtonTest, DoubleClickFiresTwiceAndOtherButtonsDoNothing) {
  // A double click counts as two clicks.
  Window().DoubleClick(20, 20);
  EXPECT_EQ(clicks.size(), 2u);
  // Right-button press and release never click.
  Window().Client.NativeMouseDown(TMouseButton::mbRight, ssRight, 20, 20);
  Window().Client.NativeMouseUp(TMouseButton::mbRight, 0, 20, 20);
  EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(FlatButtonTest, KeysNeverClick) {
  // None of these keys reaches OnClick; only the left mouse clicks.
  for (uint16_t key : {uint16_t{13}, uint16_t{32}, uint16_t{9}, uint16_t{27}, uint16_t{'A'}})
    Window().Client.NativeKeyDown(key, 0);
  EXPECT_TRUE(clicks.empty());
}

TEST_F(FlatButtonTest, DisabledButtonTakesNoPress) {
  // The Disabled look is taken as soon as the button is disabled, before any paint or move.
  accept->SetEnabled(false);
  EXPECT_EQ(accept->Look(), TFlatButtonLook::Disabled);
  Window().Press(20, 20);
  Window().Release(20, 20);
  EXPECT_TRUE(clicks.empty());
}

TEST_F(FlatButtonTest, HoverMovesBetweenButtonsAndEndsOnTheTimerTick) {
  // The first move over a button makes it the tracked button and starts the 100 ms timer.
  Window().MoveMouse(20, 20);
  EXPECT_EQ(accept->Look(), TFlatButtonLook::Hover);
  EXPECT_EQ(TFlatButton::TrackedButton(), accept);
  EXPECT_TRUE(HoverTimerRunning());
  EXPECT_EQ(TFlatButton::HoverTimer()->Interval(), 100u);

  // Moving straight onto another button hands the tracking over without a timer tick.
  Window().MoveMouse(120, 20);
  EXPECT_EQ(accept->Look(), TFlatButtonLook::Normal);
  EXPECT_EQ(decline->Look(), TFlatButtonLook::Hover);

  backend.TickTimers();  // still over the button
  EXPECT_EQ(decline->Look(), TFlatButtonLook::Hover);
  // Setting Cursor sends no event, so only the timer tick can notice the pointer left. That tick
  // restores Normal, clears the tracked button and stops the timer.
  Window().Cursor = {100, 80};  // left to empty space: no control gets a move
  backend.TickTimers();
  EXPECT_EQ(decline->Look(), TFlatButtonLook::Normal);
  EXPECT_EQ(TFlatButton::TrackedButton(), nullptr);
  EXPECT_FALSE(HoverTimerRunning());
}

TEST_F(FlatButtonTest, NoHoverWhileTheProgramIsInactive) {
  // While the program is inactive, moves give no hover and do not start the timer.
  Window().Client.NativeActivate(false);
  Window().MoveMouse(20, 20);
  EXPECT_EQ(accept->Look(), TFlatButtonLook::Normal);
  EXPECT_FALSE(HoverTimerRunning());
  Window().Client.NativeActivate(true);
  Window().MoveMouse(21, 20);
  EXPECT_EQ(accept->Look(), TFlatButtonLook::Hover);
}

TEST(FlatButtonTimer, OneSharedTimerLivesFromTheFirstButtonToTheLast) {
  // Its own backend and app rather than the fixture, so no button exists when the test starts.
  THeadlessBackend backend;
  TApplication app(backend);
  EXPECT_EQ(TFlatButton::HoverTimer(), nullptr);
  auto* first = new TFlatButton(&app);
  TTimer* timer = TFlatButton::HoverTimer();
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->Running());  // created stopped
  auto* second = new TFlatButton(&app);
  EXPECT_EQ(TFlatButton::HoverTimer(), timer);
  // The timer survives while any button remains and is destroyed with the last one.
  delete first;
  EXPECT_EQ(TFlatButton::HoverTimer(), timer);
  delete second;
  EXPECT_EQ(TFlatButton::HoverTimer(), nullptr);
}

// The offer window's buttons: every look's face and frame colours, and the caption shift.
TEST_F(FlatButtonTest, LooksPaintFaceAndFrameColours) {
  // Accept gets a red face in every look and a maroon frame.
  accept->SetColor(clRed);
  accept->SetColorFocused(clRed);
  accept->SetColorDown(clRed);
  accept->SetColorBorder(clMaroon);
  accept->SetColorHighLight(clBlack);
  decline->SetColorFocused(clYellow);
  decline->SetColorDown(clLime);
  decline->SetColorHighLight(clWhite);
  Pump();
  // Accept at (10, 10) 80x25; Decline at (110, 10).
  EXPECT_EQ(PixelAt(50, 20), clRed);
  // The frame corners are (10, 10) and (89, 34), that is, 10 + 80 - 1 and 10 + 25 - 1.
  EXPECT_EQ(PixelAt(10, 10), clMaroon);
  EXPECT_EQ(PixelAt(89, 34), clMaroon);
  EXPECT_EQ(PixelAt(150, 20), ColorToRGB(clBtnFace));  // follows the window colour

  Window().MoveMouse(150,
                     20);  // Decline hovered: face ColorFocused, white top/left, black bottom/right
  // Decline's face comes from ColorFocused while hovered.
  EXPECT_EQ(PixelAt(150, 20), clYellow);
  EXPECT_EQ(PixelAt(110, 20), clWhite);
  EXPECT_EQ(PixelAt(150, 10), clWhite);
  EXPECT_EQ(PixelAt(189, 20), clBlack);
  EXPECT_EQ(PixelAt(150, 34), clBlack);

  Window().Press(150, 20);  // pressed: face ColorDown, black top/left, white bottom/right
  EXPECT_EQ(PixelAt(150, 20), clLime);
  EXPECT_EQ(PixelAt(110, 20), clBlack);
  EXPECT_EQ(PixelAt(189, 20), clWhite);
  // Released away from decline: no click, and both face and frame go back to the Normal look.
  Window().Release(5, 5);
  EXPECT_EQ(PixelAt(150, 20), ColorToRGB(clBtnFace));
  // Decline's ColorBorder was never set here, so its Normal frame shows the value it already had.
  EXPECT_EQ(PixelAt(110, 20), ColorToRGB(RGBColor(160, 150, 131)));  // the pack's ColorBorder
}

TEST_F(FlatButtonTest, CaptionIsCentredAndMovesOnePixelWhilePressed) {
  // Measures a fixed 6 pixels per character and 13 high, and records the point where drawing lands
  // in the button's own coordinates, as the expected values show.
  struct TRecorder : ITextRenderer {
    TPoint at;
    TSize Measure(const TFont&, std::string_view text) override {
      return {static_cast<int32_t>(text.size()) * 6, 13};
    }
    void Draw(TDeviceContext& dc, int32_t x, int32_t y, const TFont&, TColor,
              std::string_view) override {
      at = {dc.Origin().X + x, dc.Origin().Y + y};
    }
  } recorder;
  SetTextRenderer(&recorder);
  // Eight characters give 48 x 13, so x = (80 - 48) / 2 = 16 and y = (25 - 13) / 2 = 6.
  accept->SetCaption("I ACCEPT");  // 48 x 13 in an 80 x 25 button
  accept->Repaint();
  EXPECT_EQ(recorder.at, (TPoint{16, 6}));
  Window().Press(20, 20);
  // While pressed, the caption moves one pixel right and one pixel down.
  EXPECT_EQ(recorder.at, (TPoint{17, 7}));
  Window().Release(20, 20);
  // Puts the backend back as text renderer before the recorder goes out of scope.
  SetTextRenderer(&backend);
}

}  // namespace
