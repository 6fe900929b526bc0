// The screen density an X11 desktop asks for, found the way X toolkits find it:
//   1. the `Xft.dpi` resource, which xrdb loads into the RESOURCE_MANAGER property of screen 0's
//      root window (desktops write their scaling setting there; Xft, GTK and Qt read it);
//   2. else the density the X server states for the screen, its size in pixels over its size in
//      millimetres (what xdpyinfo shows; `Xvfb -dpi` and `xrandr --dpi` set it). A monitor's
//      own size report (EDID, through RandR) is not used: televisions and projectors report
//      sizes that give absurd densities;
//   3. else 96.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct xcb_connection_t;

inline constexpr int32_t kDefaultDensity = 96;
// The densities a desktop can ask for, half to five times the default (five times is the
// largest scaling Windows offers). A user's Xft.dpi outside this range is clamped to it, so a
// stray value cannot make windows of unbounded size; a screen size giving a density outside it
// is taken as unknown.
inline constexpr int32_t kMinDensity = 48;
inline constexpr int32_t kMaxDensity = 480;

// The Xft.dpi value in a resource database text ("name:\tvalue" lines, as xrdb writes it),
// rounded and clamped; nothing when the resource is absent or its value is not a positive
// number. A later line overrides an earlier one, as in the X resource manager.
std::optional<int32_t> XftDpiFromResources(std::string_view resources);

// The density of `pixels` spread over `millimetres`, rounded; nothing when the size is unknown
// (zero) or gives a density outside kMinDensity..kMaxDensity.
std::optional<int32_t> DensityFromScreenSize(int32_t pixels, int32_t millimetres);

// The desktop's density as read from the X server of `connection`, for the screen DISPLAY names
// (X11 builds only).
int32_t X11DesktopDensity(xcb_connection_t* connection);
