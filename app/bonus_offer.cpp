// The program bonus-offer: the offer window on the build's window system. It reads no command
// line and no configuration; the window system is handed none of the command line either.
#include <memory>

#include "app/main.h"
#include "platform/ui/backend.h"

int main() {
  const std::unique_ptr<IBackend> backend = CreatePlatformBackend();
  return RunOfferProgram(*backend, Form1Definition());
}
