// How a started program shows its first window: the process service's start-up information and
// the shell's "open" carry it.
#pragma once

#include <cstdint>

// Show commands for a started program's first window, numbered as Windows numbers them (the
// number travels to the child as it is).
enum class TShowCommand : uint16_t {
  Hide = 0,
  ShowNormal = 1,
  ShowMinimized = 2,
  ShowMaximized = 3,
  ShowNoActivate = 4,
  Show = 5,
  Minimize = 6,
  ShowMinNoActive = 7,
  ShowNA = 8,
  Restore = 9,
};
