// The desktop density's sources on X11: the Xft.dpi resource as xrdb stores it, and the screen's
// stated size. The X server side is exercised end to end (tests/e2e/offer_e2e.py).
#include "platform/qt/x11_density.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

TEST(X11DensityTest, XftDpiResource) {
  struct Case {
    std::string_view resources;
    std::optional<int32_t> dpi;
  };
  const Case cases[] = {
      {"Xft.dpi:\t192\n", 192},
      // Among a desktop's other resources, with blanks around the value and a CR LF ending.
      {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:  144 \r\nXft.hinting:\t1\n", 144},
      {"Xft.dpi:\t110.6", 111},                // fractional, no final newline
      {"Xft.dpi:\t96\nXft.dpi:\t120\n", 120},  // the later line wins
      {"Xft.dpi:\t100000\n", kMaxDensity},     // clamped: no window of unbounded size
      {"Xft.dpi:\t10\n", kMinDensity},
      // Absent, only commented out, or not a positive number: no setting at all.
      {"", std::nullopt},
      {"Xft.dpis:\t192\nmyXft.dpi:\t192\n! Xft.dpi:\t192\n", std::nullopt},
      {"Xft.dpi:\n", std::nullopt},
      {"Xft.dpi:\tlarge\n", std::nullopt},
      {"Xft.dpi:\t192px\n", std::nullopt},
      {"Xft.dpi:\t0\n", std::nullopt},
      {"Xft.dpi:\t-192\n", std::nullopt},
      {"Xft.dpi:\tinf\n", std::nullopt},
      {"Xft.dpi:\tnan\n", std::nullopt},
      {"Xft.dpi:\t192\nXft.dpi:\tbroken\n", std::nullopt},  // overridden by a bad value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources);
    EXPECT_EQ(XftDpiFromResources(c.resources), c.dpi);
  }
}

TEST(X11DensityTest, ScreenSizeGivesDensityOnlyWhenPlausible) {
  struct Case {
    int32_t pixels, millimetres;
    std::optional<int32_t> dpi;
  };
  const Case cases[] = {
      {1280, 339, 96},  // 95.9, as Xvfb -dpi 96 states it
      {1280, 169, 192},
      {1280, 271, 120},
      {1280, 0, std::nullopt},  // size unknown
      {0, 339, std::nullopt},
      {1920, 16, std::nullopt},    // a television's token size report: 3048 dpi
      {1280, 1000, std::nullopt},  // 33 dpi
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixels << " px over " << c.millimetres << " mm");
    EXPECT_EQ(DensityFromScreenSize(c.pixels, c.millimetres), c.dpi);
  }
}

}  // namespace
