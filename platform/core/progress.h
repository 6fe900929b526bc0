// Progress reporting of long picture operations (decoding, encoding).
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>

enum class TProgressStage { psStarting, psRunning, psEnding };

// Stage, percent done (0..100) and a message (empty, or the error text of a failed operation).
using TProgressCallback =
    std::function<void(TProgressStage stage, int percentDone, const std::string& message)>;

// The reports of one operation to a callback; with none (or an empty one) nothing is reported.
// An operation reports its start, any number of running reports, and exactly one end: 100 when it
// succeeds, 0 with the message of the error that ends it otherwise.
class TProgressReport {
 public:
  explicit TProgressReport(const TProgressCallback* callback)
      : callback_(callback != nullptr && *callback ? callback : nullptr) {}

  bool Active() const { return callback_ != nullptr; }
  void Start() const { Report(TProgressStage::psStarting, 0); }
  void Running(int percent) const { Report(TProgressStage::psRunning, percent); }

  // Runs `work` and reports the end: 100 after it returns, 0 with the error's message when it
  // raises (the error passes on).
  template <class Work>
  auto Ending(Work&& work) const -> std::invoke_result_t<Work> {
    if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
      Guarded(work);
      Report(TProgressStage::psEnding, 100);
    } else {
      auto result = Guarded(work);
      Report(TProgressStage::psEnding, 100);
      return result;
    }
  }

 private:
  template <class Work>
  auto Guarded(Work& work) const -> std::invoke_result_t<Work> {
    try {
      return work();
    } catch (const std::exception& error) {
      Report(TProgressStage::psEnding, 0, error.what());
      throw;
    } catch (...) {
      Report(TProgressStage::psEnding, 0);
      throw;
    }
  }
  void Report(TProgressStage stage, int percent, const std::string& message = {}) const {
    if (callback_ != nullptr) (*callback_)(stage, percent, message);
  }

  const TProgressCallback* callback_;
};
