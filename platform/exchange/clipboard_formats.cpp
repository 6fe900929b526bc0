/*
 * Keeps the process-wide list of registered format names behind one mutex. A name's position in
 * the list gives its number, counted from kFirstRegisteredClipboardFormat. Names are only
 * appended, so a number keeps its name for the life of the process.
 */
#include "platform/exchange/clipboard_formats.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

namespace {

struct TFormatTable {
  std::mutex mutex;
  std::vector<std::string> names;  // index i is format kFirstRegisteredClipboardFormat + i
};

TFormatTable& Table() {
  static TFormatTable table;
  return table;
}

// std::ranges::equal also compares lengths. Characters pass through unsigned char so that tolower
// never sees a negative value. For example, "gif image" matches "GIF Image".
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

unsigned RegisterClipboardFormat(const std::string& name) {
  TFormatTable& table = Table();
  std::lock_guard lock(table.mutex);
  const auto found = std::ranges::find_if(
      table.names, [&](const std::string& known) { return SameNameIgnoringCase(known, name); });
  // A later spelling that differs only in case gets the existing number, and the first spelling is
  // kept as the name.
  if (found != table.names.end())
    return kFirstRegisteredClipboardFormat + static_cast<unsigned>(found - table.names.begin());
  table.names.push_back(name);
  // The first new name gets 0xC000, the second 0xC001, and so on.
  return kFirstRegisteredClipboardFormat + static_cast<unsigned>(table.names.size() - 1);
}

std::string ClipboardFormatName(unsigned format) {
  TFormatTable& table = Table();
  std::lock_guard lock(table.mutex);
  // Predefined numbers such as CF_DIB have no name here.
  if (format < kFirstRegisteredClipboardFormat) return {};
  const size_t index = format - kFirstRegisteredClipboardFormat;
  return index < table.names.size() ? table.names[index] : std::string{};
}
