// Progress reporting of long picture operations (decoding, encoding).
#pragma once

#include <functional>
#include <string>

enum class TProgressStage { psStarting, psRunning, psEnding };

// Stage, percent done (0..100) and a message (empty, or the error text of a failed operation).
using TProgressCallback =
    std::function<void(TProgressStage stage, int percentDone, const std::string& message)>;
