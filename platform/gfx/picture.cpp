/*
 * Keeps a process-wide registry that maps lower-cased file extensions and clipboard format numbers
 * to factories making empty graphics, and lets a picture load a file through it. Register calls
 * fill two vectors under one mutex, and UnregisterGraphicClass removes entries by class name. The
 * Create lookups copy the matching factory under the lock and call it after releasing the lock.
 * LoadFromFile picks the factory by the path's extension, has the new graphic read the file, and
 * only then replaces the held graphic.
 */
#include "platform/gfx/picture.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "platform/core/error.h"

namespace {

struct TFileFormat {
  std::string extension;  // lower case, without the dot
  std::string description;
  std::string className;
  TGraphicFactory factory;
};

struct TClipboardFormat {
  unsigned format;
  std::string className;
  TGraphicFactory factory;
};

// Registrations happen at start-up, lookups whenever a picture is loaded; one lock serves both.
struct TRegistry {
  std::mutex mutex;
  std::vector<TFileFormat> files;
  std::vector<TClipboardFormat> clipboard;
};

// A function-local static is built on its first call, so registrations run from other files'
// static initialisers find it constructed whatever the initialisation order.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

std::string Lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Only a dot after the last slash or backslash counts: "dir.v2/readme" gives "", "a.tar.GZ" gives
// "GZ" (lower-cased later), and "file." gives "".
std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

}  // namespace

void TPicture::LoadFromFile(const std::string& path) {
  const std::string extension = ExtensionOf(path);
  std::unique_ptr<TGraphic> graphic = CreateForExtension(extension);
  if (!graphic)
    throw EInvalidGraphic(FormatMessage("Unknown picture file extension (.%s)", extension.c_str()));
  graphic->ReadFromFile(path);
  // Assigned only after ReadFromFile returns, so a read that throws leaves the held graphic in
  // place.
  graphic_ = std::move(graphic);
}

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const std::string& className, TGraphicFactory factory) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  const std::string key = Lower(extension);
  // Removing the old entry before appending keeps at most one entry per lower-cased extension, so
  // "PNG" and "png" replace each other.
  std::erase_if(registry.files, [&](const TFileFormat& f) { return f.extension == key; });
  registry.files.push_back({key, description, className, std::move(factory)});
}

void TPicture::RegisterClipboardFormat(unsigned format, const std::string& className,
                                       TGraphicFactory factory) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  std::erase_if(registry.clipboard, [&](const TClipboardFormat& f) { return f.format == format; });
  registry.clipboard.push_back({format, className, std::move(factory)});
}

void TPicture::UnregisterGraphicClass(const std::string& className) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  // Class names match exactly, letter case included.
  std::erase_if(registry.files, [&](const TFileFormat& f) { return f.className == className; });
  std::erase_if(registry.clipboard,
                [&](const TClipboardFormat& f) { return f.className == className; });
}

std::optional<std::string> TPicture::FileFormatDescription(const std::string& extension) {
  TRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  const std::string key = Lower(extension);
  for (const TFileFormat& f : registry.files)
    if (f.extension == key) return f.description;
  return std::nullopt;
}

std::unique_ptr<TGraphic> TPicture::CreateForExtension(const std::string& extension) {
  TGraphicFactory factory;
  {
    TRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    const std::string key = Lower(extension);
    for (const TFileFormat& f : registry.files)
      if (f.extension == key) factory = f.factory;
  }
  // The factory runs after the lock is released, so a factory that registers or looks up formats
  // does not block on the non-recursive mutex.
  return factory ? factory() : nullptr;
}

std::unique_ptr<TGraphic> TPicture::CreateForClipboardFormat(unsigned format) {
  TGraphicFactory factory;
  {
    TRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (const TClipboardFormat& f : registry.clipboard)
      if (f.format == format) factory = f.factory;
  }
  return factory ? factory() : nullptr;
}
