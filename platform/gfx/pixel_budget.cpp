#include "platform/gfx/pixel_budget.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/core/error.h"

namespace {

std::atomic<int64_t> g_budget = kDefaultPicturePixelBudget;

// A side as the budget counts it: its size, at least 1, at most 2^31 (so a product of two
// never overflows 64 bits; the pictures read have 32-bit sides).
int64_t Side(int64_t side) {
  const int64_t size = side < 0 ? (side == INT64_MIN ? INT64_MAX : -side) : side;
  return std::clamp<int64_t>(size, 1, int64_t{1} << 31);
}

}  // namespace

int64_t PicturePixelBudget() {
  return g_budget.load();
}

void SetPicturePixelBudget(int64_t pixels) {
  g_budget = std::max<int64_t>(pixels, 1);
}

int64_t BudgetPixels(int64_t width, int64_t height) {
  return Side(width) * Side(height);
}

namespace {

void RequireBudget(const char* what, int64_t width, int64_t height, int64_t budget) {
  if (BudgetPixels(width, height) <= budget) return;
  throw EInvalidGraphic(
      FormatMessage("a %s of %lld x %lld pixels is over the pixel budget of %lld pixels", what,
                    static_cast<long long>(width), static_cast<long long>(height),
                    static_cast<long long>(budget)));
}

}  // namespace

void RequirePictureBudget(const char* what, int64_t width, int64_t height) {
  RequireBudget(what, width, height, PicturePixelBudget());
}

void RequireImagePixelBudget(int64_t width, int64_t height, int64_t maxPixels) {
  RequireBudget("picture", width, height, maxPixels);
}
