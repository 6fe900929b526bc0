// A headless application with one shown, active form, for tests of the UI layer.
#pragma once

#include <gtest/gtest.h>

#include "platform/core/dispatch.h"
#include "platform/ui/forms.h"
#include "tests/support/headless_backend.h"

class HeadlessUi : public ::testing::Test {
 protected:
  void SetUp() override {
    RunPendingUITasks();  // nothing left over from an earlier test
    form = app.CreateForm<TForm>();
    form->SetBounds(0, 0, 200, 100);
    form->SetColor(clBtnFace);
    form->Show();
    Window().Client.NativeActivate(true);
  }
  void TearDown() override { RunPendingUITasks(); }

  THeadlessWindow& Window() { return *backend.LastWindow(); }
  // Runs the posted messages (the paint cycle among them).
  void Pump() { app.ProcessMessages(); }
  TColor PixelAt(int32_t x, int32_t y) { return PixelToColor(form->BackBuffer().PixelAt(x, y)); }

  THeadlessBackend backend;
  TApplication app{backend};
  TForm* form = nullptr;
};
