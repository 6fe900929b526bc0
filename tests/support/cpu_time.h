// The processor time the calling thread has used, for tests that compare the cost of two input
// sizes: unlike the time on the clock, it does not grow when other programs share the machine.
#pragma once

#ifdef _WIN32
#include <pthread.h>  // winpthreads (the toolchain's posix thread model) gives the thread clock
#endif
#include <time.h>

inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
