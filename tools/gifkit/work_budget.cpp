/*
 * Output sizes are added with saturating arithmetic, so an overflowing total reads as the largest
 * value and fails the budget check. The check uses --max-output-pixels or the default.
 * TProgressLine draws once when it is built, counts each FrameDone, redraws at most every 200 ms
 * except on the last frame, and erases the line on destruction only if it ever drew it.
 */
#include "tools/gifkit/work_budget.h"

#include <cstdio>

#include "tools/gifkit/command_line.h"
#include "tools/gifkit/files.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// The progress line is redrawn no more often than this.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  // A product that overflows becomes UINT64_MAX instead of wrapping to a small number that could
  // pass the budget.
  return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  // Compares against UINT64_MAX - b so that the test itself cannot overflow.
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

void TWorkTotals::Add(uint64_t count, uint64_t width, uint64_t height) {
  Frames = SaturatingAdd(Frames, count);
  // For example, 1000 frames of 4096x4096 add 16777216000 pixels, which is over the 2^32 default.
  OutputPixels =
      SaturatingAdd(OutputPixels, SaturatingMultiply(count, SaturatingMultiply(width, height)));
}

uint64_t OutputPixelBudget(const TGlobalOptions& options) {
  return options.MaxOutputPixels.value_or(kDefaultOutputPixelBudget);
}

void RequireOutputBudget(const std::string& file, std::string_view command,
                         const TWorkTotals& totals, const TGlobalOptions& options) {
  const uint64_t budget = OutputPixelBudget(options);
  if (totals.OutputPixels <= budget) return;
  throw EFileError(file, std::string(command) + " would write " + std::to_string(totals.Frames) +
                             (totals.Frames == 1 ? " picture, " : " pictures, ") +
                             std::to_string(totals.OutputPixels) +
                             " pixels in all, over the output budget of " + std::to_string(budget) +
                             " pixels (raise it with --max-output-pixels)");
}

TProgressLine::TProgressLine(std::string_view command, uint64_t totalFrames)
    : command_(command), total_(totalFrames), enabled_(isatty(fileno(stderr)) != 0) {
  // Forced, so a terminal shows "0/N frames" before the first frame is done.
  Draw(true);
}

TProgressLine::~TProgressLine() {
  if (!shown_) return;
  // "\r" returns to the start of the line and "\033[K" erases to its end.
  std::fprintf(stderr, "\r\033[K");  // the line is cleared: what stays is the work's own output
  std::fflush(stderr);
}

void TProgressLine::FrameDone(uint64_t bytes) {
  ++done_;
  bytes_ += bytes;
  // The last frame forces a redraw, so the final count appears even inside the redraw interval.
  Draw(done_ == total_);
}

void TProgressLine::Draw(bool force) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && shown_ && now - last_ < kRedrawInterval) return;
  last_ = now;
  shown_ = true;
  std::fprintf(stderr, "\rgifkit %s: %llu/%llu frames, %.1f MB written\033[K", command_.c_str(),
               static_cast<unsigned long long>(done_), static_cast<unsigned long long>(total_),
               static_cast<double>(bytes_) / 1e6);
  std::fflush(stderr);
}
