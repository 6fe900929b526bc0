/*
 * Keeps a COM apartment per thread: a thread_local object enters it on the thread's first call and
 * leaves it when the thread ends.
 */
#include "platform/os/win32/com.h"

namespace {

class TApartment {
 public:
  TApartment()
      : entered_(
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  ~TApartment() {
    // Only a successful enter is undone, so a thread already in another apartment is left as it
    // was.
    if (entered_) CoUninitialize();
  }
  TApartment(const TApartment&) = delete;
  TApartment& operator=(const TApartment&) = delete;

 private:
  bool entered_;
};

}  // namespace

void EnsureComApartment() {
  thread_local TApartment apartment;
}
