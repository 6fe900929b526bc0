// The program bonus-offer: the offer window on the Qt backend. It reads no command line and no
// configuration; Qt is handed only the program's name, so no option reaches it either.
#include "app/main.h"
#include "platform/qt/qt_backend.h"

int main(int, char** argv) {
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  TQtBackend backend(qtArgc, qtArgv);
  return RunOfferProgram(backend, Form1Definition());
}
