// The offer window: TForm1, built from its window definition (app/main.def, compiled into the
// program). It shows the banner, the separator and the two buttons; "I ACCEPT" runs the
// companion program through AppExec1 and then opens the thank-you page, "Decline" opens the
// declined page; either then closes the window, which ends the program.
//
// The publisher's site address is one value in the definition, AppExec1's Parameters: it is the
// companion program's parameter and the start of both page addresses.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/forms.h"

class TGIFAnimator;
class TFlatButton;
class TBevel;
class TAppExec;
struct TClassInfo;

class TForm1 : public TForm {
 public:
  BONUS_CLASS_NAME(TForm1)
  // Builds the window from the program's compiled-in definition.
  explicit TForm1(TComponent* owner);
  // Builds the window from `definition`. A failure while reading raises (EReadError for a bad
  // property value); the components read so far are destroyed with the half-built form.
  TForm1(TComponent* owner, std::string_view definition);

  // Published fields, bound by name when the definition is read; owned by the form.
  TGIFAnimator* GIFAnimator1 = nullptr;
  TFlatButton* FlatButton1 = nullptr;
  TFlatButton* FlatButton2 = nullptr;
  TBevel* Bevel1 = nullptr;
  TAppExec* AppExec1 = nullptr;

  // Published handlers.
  void FlatButton1Click(TObject* sender);
  void FlatButton2Click(TObject* sender);
  void AppExec1AfterExecute(TObject* sender);

  // The page addresses: the site address followed by a fixed path.
  std::string ThankYouPage() const;
  std::string DeclinedPage() const;

 private:
  // Hands `target` to the user's browser with the shell's "open" verb; the result is ignored,
  // a page that cannot be opened is not reported.
  void OpenPage(const std::string& target, const std::string& parameters);
};

// The one offer window, set by the program's entry.
extern TForm1* Form1;

// The window definition compiled into the program (generated at build time from a text file).
std::string_view Form1Definition();

const TClassInfo& TForm1Class();
// Registers every class the offer window's definition names; idempotent.
void RegisterOfferClasses();

// The program: builds Form1 from `definition` on `backend`, runs the message loop and returns the
// exit code: 0 after the window has closed; 1 when building the window failed, after the
// "Application Error" box.
int RunOfferProgram(IBackend& backend, std::string_view definition);
