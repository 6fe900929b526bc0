// The Qt backend under the offscreen platform: a fixed-size tool window showing the form's back
// buffer pixel for pixel, centred on the screen, fonts at 96 dpi, the message box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/core/dispatch.h"
#include "platform/qt/qt_backend.h"
#include "platform/ui/bevel.h"
#include "platform/ui/flatbutton.h"
#include "platform/ui/forms.h"

namespace {

TQtBackend* backend = nullptr;

// What the window shows on the screen now (its widget rendered), as a 32-bit bitmap.
void GrabWindow(INativeWindow& window, TBitmap& out) {
  auto& widget = dynamic_cast<QWidget&>(window);
  const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
  out.SetPixelFormat(TPixelFormat::pf32bit);
  out.SetSize(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const TPixel*>(image.constScanLine(y));
    std::copy(row, row + image.width(), out.PixelRow(y));
  }
}

// The message box a user saw and answered with OK.
struct TAnsweredBox {
  std::string Caption, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Answers the next modal message box with OK after `delayMs`, as a user would, recording it.
void AnswerNextMessageBox(int delayMs, TAnsweredBox& seen) {
  QTimer::singleShot(delayMs, [&seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen = {box->windowTitle().toStdString(), box->text().toStdString(), box->icon()};
    box->button(QMessageBox::Ok)->click();
  });
}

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
  GrabWindow(window, shot);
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
  TAnsweredBox seen;
  AnswerNextMessageBox(50, seen);
  app.ShowException(EReadError("Error reading GIFAnimator1.Image.Data: Stream read error"));
  EXPECT_EQ(seen.Caption, "Application Error");
  EXPECT_EQ(seen.Icon, QMessageBox::Critical);
  EXPECT_NE(seen.Text.find("Stream read error."), std::string::npos) << seen.Text;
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
  TQtBackend qt;
  backend = &qt;
  return RUN_ALL_TESTS();
}
