// The seams that need Qt, for a program that loads the Qt backend module (qt_module.h) instead
// of linking Qt: the module is loaded at the first call that needs it. It is looked for beside
// the program's file (the build tree) and then at the installed place relative to it, never in
// the current directory or a directory an environment variable names: the program loads no code
// it was not installed with.
#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/core/error.h"
#include "platform/exchange/image_files.h"
#include "platform/exchange/system_clipboard.h"
#include "platform/gfx/graphics.h"
#include "platform/gfx/pixel_budget.h"
#include "platform/os/executable.h"
#include "platform/os/process.h"
#include "platform/qt/qt_module.h"
#include "platform/ui/backend.h"

#ifndef BONUS_QT_MODULE_FILE
#error "BONUS_QT_MODULE_FILE: the module's file name"
#endif
#ifndef BONUS_QT_MODULE_INSTALL_DIR
#error "BONUS_QT_MODULE_INSTALL_DIR: the module's directory relative to the program's"
#endif

namespace {

// The module binds every toolkit symbol it uses to the program's. Those the program's own code
// may never call are linked in here, so that every program that loads the module has them
// (a missing one fails the load, by name).
[[gnu::used]] constexpr bool (*kToolkitForModule[])(const TProcessHandle&) = {&WaitForProcess};

EOSError ModuleError(const std::filesystem::path& path, const std::string& reason) {
  return EOSError("cannot load the Qt backend module " + path.string() + ": " + reason);
}

std::filesystem::path FindModule() {
  const std::filesystem::path programDir = ExecutablePath().parent_path();
  const std::filesystem::path installed =
      (programDir / BONUS_QT_MODULE_INSTALL_DIR / BONUS_QT_MODULE_FILE).lexically_normal();
  if (programDir.empty())
    throw ModuleError(BONUS_QT_MODULE_FILE, "the program's own file cannot be found");
  for (const std::filesystem::path& candidate : {programDir / BONUS_QT_MODULE_FILE, installed}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  throw ModuleError(installed, "No such file or directory");
}

const TQtModule& LoadModule() {
  const std::filesystem::path path = FindModule();
  // Every symbol is bound now, so a module that does not fit this program fails here, by name,
  // instead of at some later call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror's text starts with the file's name, which the message names already.
    std::string reason = dlerror();
    if (const std::string prefix = path.string() + ": "; reason.starts_with(prefix))
      reason.erase(0, prefix.size());
    throw ModuleError(path, reason);
  }
  const auto entry = reinterpret_cast<TQtModuleEntry>(dlsym(handle, kQtModuleEntry));
  if (entry == nullptr) throw ModuleError(path, "it is not a Qt backend module");
  const TQtModule* module = entry();
  if (std::strcmp(module->BuildTag, kQtModuleBuildTag) != 0)
    throw ModuleError(path, std::string("it was built for version ") + module->BuildTag +
                                ", this program is " + kQtModuleBuildTag);
  // The module stays loaded for the rest of the program: Qt's objects live until its end.
  return *module;
}

const TQtModule& Module() {
  static const TQtModule& module = LoadModule();
  return module;
}

}  // namespace

std::unique_ptr<IBackend> CreatePlatformBackend() {
  return Module().CreatePlatformBackend();
}

void InstallSystemClipboard() {
  Module().InstallSystemClipboard();
}

bool ServeClipboard(std::chrono::milliseconds limit) {
  return Module().ServeClipboard(limit);
}

void DecodeImageFile(TBitmap& bitmap, std::span<const uint8_t> bytes, int64_t maxPixels) {
  // Bitmap files are the toolkit's own to read, as in the module: no need to load Qt for them.
  if (LooksLikeBitmapFile(bytes) && DecodeBitmapFile(bitmap, bytes)) {
    RequireImagePixelBudget(bitmap.Width(), bitmap.Height(), maxPixels);
    return;
  }
  Module().DecodeImageFile(bitmap, bytes, maxPixels);
}
