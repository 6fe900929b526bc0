// The Qt backend as a module that a program loads only when it first needs the window system,
// the clipboard or Qt's image readers (gifkit: most of its commands need none of them, and a
// program linked with Qt pays for loading and relocating Qt's libraries at every start).
//
// The module holds the Qt halves of the toolkit (platform/qt, exchange/qt) and nothing else: the
// toolkit itself (bitmaps, errors, the clipboard, the dispatch of tasks) stays in the program,
// which exports its symbols to the module, so there is one of each and no state is doubled.
// Program and module come from the same build; the table's build tag says which.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

class IBackend;
class TBitmap;

// What the module gives: the seams of platform/ui/backend.h, platform/exchange/
// system_clipboard.h and platform/exchange/image_files.h that need Qt.
struct TQtModule {
  const char* BuildTag;  // kQtModuleBuildTag of the build that made the module
  std::unique_ptr<IBackend> (*CreatePlatformBackend)();
  void (*InstallSystemClipboard)();
  bool (*ServeClipboard)(std::chrono::milliseconds limit);
  void (*DecodeImageFile)(TBitmap& bitmap, std::span<const uint8_t> bytes, int64_t maxPixels);
};

// The module's one exported function, looked up by this name.
#define BONUS_QT_MODULE_ENTRY BonusQtModule
inline constexpr const char* kQtModuleEntry = "BonusQtModule";
using TQtModuleEntry = const TQtModule* (*)();

#ifndef BONUS_QT_MODULE_BUILD_TAG
#define BONUS_QT_MODULE_BUILD_TAG "unknown"
#endif
inline constexpr const char* kQtModuleBuildTag = BONUS_QT_MODULE_BUILD_TAG;
