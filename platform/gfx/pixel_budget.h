// The pixel budget of pictures the toolkit reads from outside bytes (bitmap files, clipboard
// bitmaps, pictures decoded by the system's codecs): the most pixels such a picture may have
// before any memory is given to it or any row is walked. The default, 2^28 pixels (a 16384 x
// 16384 picture), is also the GIF picture's default budget.
#pragma once

#include <cstdint>

inline constexpr int64_t kDefaultPicturePixelBudget = int64_t{1} << 28;

// The budget in force for every reader in the program; gifkit's --max-pixels sets it.
int64_t PicturePixelBudget();
void SetPicturePixelBudget(int64_t pixels);

// The pixels a width x height picture costs against the budget: a side of 0 counts as 1, so a
// picture 0 pixels wide and 2^31 - 1 high is refused rather than walked row by row. Negative
// sides count by their size.
int64_t BudgetPixels(int64_t width, int64_t height);

// Raises EInvalidGraphic naming the size when the picture is over the budget in force, e.g.
// "a bitmap of 0 x 2147483647 pixels is over the pixel budget of 268435456 pixels". `what`
// names the kind of picture ("bitmap", "picture").
void RequirePictureBudget(const char* what, int64_t width, int64_t height);

// Raises EInvalidGraphic "a picture of W x H pixels is over the pixel budget of N pixels" when
// the picture costs more than `maxPixels` (counted as BudgetPixels counts).
void RequireImagePixelBudget(int64_t width, int64_t height, int64_t maxPixels);
