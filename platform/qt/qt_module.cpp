// The entry of the Qt backend module (qt_module.h). Everything else of the module is compiled
// with hidden visibility, so its own definitions of the seams bind here and never to the
// loading program's forwarders of the same names.
#include "platform/qt/qt_module.h"

#include "platform/exchange/image_files.h"
#include "platform/exchange/system_clipboard.h"
#include "platform/ui/backend.h"

extern "C" __attribute__((visibility("default"))) const TQtModule* BONUS_QT_MODULE_ENTRY() {
  static constexpr TQtModule kModule{
      .BuildTag = kQtModuleBuildTag,
      .CreatePlatformBackend = &CreatePlatformBackend,
      .InstallSystemClipboard = &InstallSystemClipboard,
      .ServeClipboard = &ServeClipboard,
      .DecodeImageFile = &DecodeImageFile,
  };
  return &kModule;
}
