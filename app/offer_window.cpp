/*
 * Implements the offer window. The form reads its components and handler bindings from a window
 * definition. FlatButton1 starts AppExec1, whose AfterExecute handler opens the thank-you page and
 * closes the form. FlatButton2 opens the declined page and closes the form. RunOfferProgram
 * registers the classes, builds and adopts the form, then runs the loop until the form closes.
 */
#include "app/offer_window.h"

#include "app/appexec.h"
#include "platform/core/rtti.h"
#include "platform/os/process.h"
#include "platform/os/shell.h"
#include "platform/ui/bevel.h"
#include "platform/ui/definition_reader.h"
#include "platform/ui/flatbutton.h"
#include "platform/ui/toolkit_classes.h"
#include "view/gifview.h"

TForm1* Form1 = nullptr;

namespace {
constexpr const char* kThankYouPath = "/zentaro/velmora.html";
constexpr const char* kDeclinedPath = "/zentaro/declined.html";
}  // namespace

TForm1::TForm1(TComponent* owner) : TForm1(owner, Form1Definition()) {}

TForm1::TForm1(TComponent* owner, std::string_view definition) : TForm(owner) {
  // Creates the components and binds the published fields and handlers by name. AppExec1 and both
  // buttons stay nullptr unless the definition names them, and the handlers below dereference
  // AppExec1 unchecked.
  ReadComponentDefinition(definition, *this);
}

void TForm1::FlatButton1Click(TObject*) {
  // No Close here: Execute calls AppExec1AfterExecute after any wait, even on a failed start, and
  // that handler closes the form.
  AppExec1->Execute();
}

void TForm1::FlatButton2Click(TObject*) {
  OpenPage(DeclinedPage(), "");
  Close();
}

// Runs whether or not the companion program could be started, whatever its exit code.
void TForm1::AppExec1AfterExecute(TObject*) {
  OpenPage(ThankYouPage(), "");
  Close();
}

std::string TForm1::ThankYouPage() const {
  return AppExec1->Parameters() + kThankYouPath;
}
std::string TForm1::DeclinedPage() const {
  return AppExec1->Parameters() + kDeclinedPath;
}

void TForm1::OpenPage(const std::string& target, const std::string& parameters) {
  ShellExecuteOpen("open", target, parameters, ".", TShowCommand::ShowNormal);
}

const TClassInfo& TForm1Class() {
  static const TClassInfo info{
      "TForm1",
      &TFormClass(),
      nullptr,
      {},
      {PublishedField("GIFAnimator1", &TForm1::GIFAnimator1),
       PublishedField("FlatButton1", &TForm1::FlatButton1),
       PublishedField("FlatButton2", &TForm1::FlatButton2),
       PublishedField("Bevel1", &TForm1::Bevel1), PublishedField("AppExec1", &TForm1::AppExec1)},
      {PublishedMethod("FlatButton1Click", &TForm1::FlatButton1Click),
       PublishedMethod("FlatButton2Click", &TForm1::FlatButton2Click),
       PublishedMethod("AppExec1AfterExecute", &TForm1::AppExec1AfterExecute)}};
  return info;
}

void RegisterOfferClasses() {
  RegisterToolkitClasses();
  RegisterViewClasses();
  RegisterClass(TAppExecClass());
  RegisterClass(TForm1Class());
}

int RunOfferProgram(IBackend& backend, std::string_view definition) {
  TApplication application(backend);
  application.Initialize();
  // Must come before the form is built, because reading the definition looks each class up by
  // name.
  RegisterOfferClasses();
  try {
    // Being the first form, it becomes the main form; its window is created, still hidden.
    Form1 = new TForm1(&application, definition);
    application.AdoptForm(Form1);
  } catch (const std::exception& error) {
    // The half-built form has destroyed itself; nothing was shown.
    application.ShowException(error);
    return 1;
  }
  application.Run();
  Form1 = nullptr;  // destroyed with the application, which owns it
  return application.ExitCode();
}
