// The Qt backend under the offscreen platform: a fixed-size tool window showing the form's back
// buffer pixel for pixel, centred on the screen, fonts at 96 dpi, the message box.
#include <gtest/gtest.h>
#include <cstdlib>

#include "platform/bevel.h"
#include "platform/dispatch.h"
#include "platform/flatbutton.h"
#include "platform/forms.h"
#include "platform/qt/qt_backend.h"

namespace {

TQtBackend* backend = nullptr;

class QtBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = app.CreateForm<TForm>();
    form->SetBorderStyle(bsToolWindow);
    form->SetPosition(poScreenCenter);
    form->SetCaption("SPECIAL EXTRA BONUS! Our Way of Saying Thank You.");
    form->SetBounds(0, 0, 397, 295);
  }
  TApplication app{*backend};
  TForm* form = nullptr;
};

TEST_F(QtBackendTest, DefaultFontIsThirteenPixelsHighAt96Dpi) {
  EXPECT_EQ(backend->Screen().PixelsPerInch, 96);
  TFont font;  // "MS Sans Serif", Height -11
  EXPECT_EQ(backend->Measure(font, "I ACCEPT").Height, 13);
  EXPECT_GT(backend->Measure(font, "I ACCEPT").Width, 30);
}

TEST_F(QtBackendTest, WindowShowsTheBackBufferCentredAtClientSize) {
  auto* bevel = new TBevel(form);
  bevel->SetParent(form);
  bevel->SetBounds(-1, 253, 402, 3);
  auto* button = new TFlatButton(form);
  button->SetParent(form);
  button->SetBounds(176, 264, 97, 25);
  button->SetColor(clRed);
  button->SetColorBorder(clMaroon);
  button->SetCaption("I ACCEPT");
  form->Show();
  app.ProcessMessages();

  INativeWindow& window = *form->NativeWindow();
  const TRect frame = window.FrameRect();
  EXPECT_EQ(frame, TRect::FromSize((1280 - 397) / 2, (1024 - 295) / 2, 397, 295));

  TBitmap shot;
  backend->GrabWindow(window, shot);
  ASSERT_EQ(shot.Width(), 397);
  ASSERT_EQ(shot.Height(), 295);
  auto at = [&](int32_t x, int32_t y) { return PixelToColor(shot.PixelAt(x, y)); };
  EXPECT_EQ(at(10, 10), ColorToRGB(clBtnFace));
  EXPECT_EQ(at(10, 253), ColorToRGB(clBtnShadow));
  EXPECT_EQ(at(10, 255), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(at(176, 264), clMaroon);
  EXPECT_EQ(at(180, 268), clRed);
  // The caption was drawn with a Qt font into the button's face.
  int dark = 0;
  for (int32_t y = 265; y < 288; ++y)
    for (int32_t x = 177; x < 272; ++x) dark += at(x, y) != clRed;
  EXPECT_GT(dark, 20);
}

TEST_F(QtBackendTest, MessageBoxReturnsWhenAnswered) {
  backend->AnswerNextMessageBox(50);
  app.ShowException(EReadError("Error reading GIFAnimator1.Image.Data: Stream read error"));
  EXPECT_EQ(backend->LastBox().Caption, "Application Error");
  EXPECT_EQ(backend->LastBox().Flags & MB_ICONSTOP, MB_ICONSTOP);
}

TEST_F(QtBackendTest, LoopEndsWhenTheMainFormCloses) {
  form->Show();
  PostToUIThread([this] { form->Close(); });
  app.Run();
  EXPECT_TRUE(app.Terminated());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Qt's offscreen platform with a 96-dpi screen, also when the test list is asked for at build
  // time, where no display exists and the test's own environment is not set.
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" BONUS_OFFSCREEN_CONFIG, 0);
  TQtBackend qt(argc, argv);
  backend = &qt;
  return RUN_ALL_TESTS();
}
