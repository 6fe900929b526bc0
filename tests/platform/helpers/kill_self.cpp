// Test helper: ends by the signal whose number is its first argument (SIGTERM when none).
#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
  std::raise(argc > 1 ? std::atoi(argv[1]) : SIGTERM);
  return 1;  // only reached when the signal did not end the process
}
