// Long work: the total it will produce is checked against a budget before it starts, and while
// it runs a progress line on standard error (only when that is a terminal) shows how far it
// has come. Commands that write many frames (decode, frames, make, and any other such) use both.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

struct TGlobalOptions;

// The default budget of output pixels of one command: 2^32, a thousand times a full-HD frame.
inline constexpr uint64_t kDefaultOutputPixelBudget = uint64_t{1} << 32;

// What a command is about to produce.
struct TWorkTotals {
  uint64_t Frames = 0;
  uint64_t OutputPixels = 0;  // every pixel of every picture written
  // Adds `count` pictures of width x height pixels (saturating, never wrapping).
  void Add(uint64_t count, uint64_t width, uint64_t height);
};

// --max-output-pixels, else the default.
uint64_t OutputPixelBudget(const TGlobalOptions& options);

// Raises EFileError against `file` when the totals are over the budget, naming them, e.g.
// "frames would write 1000 frames, 16777216000 pixels in all, over the output budget of
// 4294967296 pixels (raise it with --max-output-pixels)".
void RequireOutputBudget(const std::string& file, std::string_view command,
                         const TWorkTotals& totals, const TGlobalOptions& options);

// The progress line: "gifkit frames: 12/1000 frames, 37.5 MB written", redrawn in place at
// most a few times a second and cleared when the work ends. Silent unless standard error is a
// terminal.
class TProgressLine {
 public:
  TProgressLine(std::string_view command, uint64_t totalFrames);
  ~TProgressLine();
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // One more frame done, `bytes` more written.
  void FrameDone(uint64_t bytes = 0);

 private:
  void Draw(bool force);

  std::string command_;
  uint64_t total_;
  uint64_t done_ = 0;
  uint64_t bytes_ = 0;
  bool shown_ = false;
  bool enabled_;
  std::chrono::steady_clock::time_point last_{};
};
