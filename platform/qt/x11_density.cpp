/*
 * Works out an X11 desktop's density in dots per inch. It tries the Xft.dpi entry of the resource
 * database on screen 0's root first, then the default screen's pixel width over its width in
 * millimetres, and falls back to kDefaultDensity. The two parsers take plain values and need no
 * connection. Only X11DesktopDensity and its helpers use xcb, and they are built only with
 * BONUS_WITH_XCB.
 */
#include "platform/qt/x11_density.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#if BONUS_WITH_XCB
#include <xcb/xcb.h>
#endif

namespace {

constexpr std::string_view kXftDpi = "Xft.dpi";
constexpr double kMillimetresPerInch = 25.4;
// The resource database is read up to this size; desktops write a few kilobytes.
constexpr uint32_t kMaxResourceBytes = 1 << 20;

// Newlines are not blanks here because lines are already split on them; '\r' covers files with
// CRLF line ends.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Each matching line replaces the value, so the last Xft.dpi line wins. Trailing text such as
// "96x" is rejected because from_chars must consume everything. "96.5" becomes 97, since lround
// rounds halves away from zero.
std::optional<int32_t> XftDpiFromResources(std::string_view resources) {
  std::optional<std::string_view> value;
  while (!resources.empty()) {
    const size_t end = resources.find('\n');
    const std::string_view line = resources.substr(0, end);
    // Without a further newline, end is npos, the line is the whole rest, and all of it is removed
    // so the loop ends.
    resources.remove_prefix(end == std::string_view::npos ? resources.size() : end + 1);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && Trim(line.substr(0, colon)) == kXftDpi)
      value = Trim(line.substr(colon + 1));
  }
  if (!value) return std::nullopt;
  double dpi = 0;
  const char* last = value->data() + value->size();
  const auto [next, error] = std::from_chars(value->data(), last, dpi);
  if (error != std::errc{} || next != last || !std::isfinite(dpi) || dpi <= 0) return std::nullopt;
  // Out-of-range values are clamped, unlike in DensityFromScreenSize.
  return static_cast<int32_t>(std::lround(std::clamp<double>(dpi, kMinDensity, kMaxDensity)));
}

std::optional<int32_t> DensityFromScreenSize(int32_t pixels, int32_t millimetres) {
  if (pixels <= 0 || millimetres <= 0) return std::nullopt;
  // For example, 1920 pixels across 508 mm gives 1920 × 25.4 / 508 = 96.
  const double dpi = pixels * kMillimetresPerInch / millimetres;
  // The half-unit margins admit exactly the values that round into [kMinDensity, kMaxDensity];
  // anything else is rejected rather than clamped.
  if (dpi < kMinDensity - 0.5 || dpi >= kMaxDensity + 0.5) return std::nullopt;
  return static_cast<int32_t>(std::lround(dpi));
}

#if BONUS_WITH_XCB
namespace {

using TPropertyReply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

const xcb_screen_t* ScreenAt(xcb_connection_t* connection, int number) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // number counts down as the iterator advances. A negative number, or one past the last screen,
  // therefore returns nullptr.
  for (; it.rem > 0; xcb_screen_next(&it), --number)
    if (number == 0) return it.data;
  return nullptr;
}

std::optional<int32_t> XftDpiOfServer(xcb_connection_t* connection) {
  // The resource manager keeps its database on screen 0's root, whatever the default screen.
  const xcb_screen_t* screen0 = ScreenAt(connection, 0);
  if (!screen0) return std::nullopt;
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, screen0->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
                       kMaxResourceBytes / 4);
  const TPropertyReply reply(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
  if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8) return std::nullopt;
  std::string_view text(static_cast<const char*>(xcb_get_property_value(reply.get())),
                        static_cast<size_t>(xcb_get_property_value_length(reply.get())));
  // A database longer than we read ends mid-line: only whole lines count.
  if (reply->bytes_after > 0) text = text.substr(0, text.rfind('\n') + 1);
  return XftDpiFromResources(text);
}

// The screen DISPLAY names, as the connection was opened with it.
int DefaultScreenNumber() {
  char* host = nullptr;
  int display = 0, screen = 0;
  // A null name makes xcb read DISPLAY. When parsing fails, screen 0 is used.
  if (!xcb_parse_display(nullptr, &host, &display, &screen)) return 0;
  std::free(host);
  return screen;
}

}  // namespace

int32_t X11DesktopDensity(xcb_connection_t* connection) {
  if (const auto xft = XftDpiOfServer(connection)) return *xft;
  if (const xcb_screen_t* screen = ScreenAt(connection, DefaultScreenNumber())) {
    if (const auto stated =
            DensityFromScreenSize(screen->width_in_pixels, screen->width_in_millimeters))
      return *stated;
  }
  return kDefaultDensity;
}
#endif
