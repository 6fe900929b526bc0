#include "platform/qt/qt_session.h"

#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/error.h"

#if defined(__linux__)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

#if defined(__linux__)
// True when an X server listens on the local socket of display number `display` (Linux's
// abstract socket first, then the file under /tmp/.X11-unix).
bool LocalXServerListens(const std::string& display) {
  const std::string path = "/tmp/.X11-unix/X" + display;
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return true;  // let Qt judge
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    close(fd);
    if (connected) return true;
  }
  return false;
}

// The display number of a local display name (":1", ":1.0", "unix:1"); empty for remote ones,
// which only Qt can try.
std::string LocalDisplayNumber(const std::string& name) {
  std::string rest;
  if (name.starts_with(":"))
    rest = name.substr(1);
  else if (name.starts_with("unix:"))
    rest = name.substr(5);
  else
    return {};
  const size_t end = rest.find_first_not_of("0123456789");
  return rest.substr(0, end);
}
#endif

QtMessageHandler previousHandler = nullptr;

void FilterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // The runtime directory is used for nothing this program needs.
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: "))) return;
  if (previousHandler != nullptr) previousHandler(type, context, message);
}

}  // namespace

void RequireQtDisplay() {
#if defined(__linux__)
  const std::string platform = Environment("QT_QPA_PLATFORM");
  const bool xcb =
      platform.starts_with("xcb") || (platform.empty() && Environment("WAYLAND_DISPLAY").empty());
  if (!xcb) return;
  const std::string display = Environment("DISPLAY");
  if (display.empty()) throw EOSError("Cannot open display: DISPLAY is not set");
  const std::string number = LocalDisplayNumber(display);
  if (!number.empty() && !LocalXServerListens(number))
    throw EOSError("Cannot open display \"" + display + "\": no X server answers there");
#endif
}

void QuietQtSetupNotices() {
  static const bool installed = [] {
    previousHandler = qInstallMessageHandler(FilterMessage);
    return true;
  }();
  (void)installed;
}
