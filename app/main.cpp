// The program bonus-offer: the offer window on the build's window system. It reads no command
// line and no configuration; the window system is handed none of the command line either.
//
// Without a display it says so in one line on standard error and exits with 1; no failure
// leaves main() as an exception.
#include <cstdio>
#include <exception>
#include <memory>

#include "app/offer_window.h"
#include "platform/core/error.h"
#include "platform/ui/backend.h"

namespace {

constexpr int kExitFailure = 1;

void Report(const char* what) {
  std::fprintf(stderr, "bonus-offer: %s\n", what);
}

}  // namespace

int main() {
  try {
    const std::unique_ptr<IBackend> backend = CreatePlatformBackend();
    return RunOfferProgram(*backend, Form1Definition());
  } catch (const EDisplayError& error) {
    std::fprintf(stderr, "bonus-offer: cannot open the display: %s\n", error.Reason().c_str());
  } catch (const std::exception& error) {
    Report(error.what());
  } catch (...) {
    Report("unexpected failure");
  }
  return kExitFailure;
}
