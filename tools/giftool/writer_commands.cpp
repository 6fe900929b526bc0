// giftool commands that write GIF files and use the system clipboard:
//
//   giftool encode IN OUT.gif [--gray]   a PNG, BMP or PPM picture as a GIF (one frame)
//   giftool copy FILE [--timeout SECONDS] puts a GIF on the clipboard and serves it until another
//                                         program takes the clipboard or the time limit passes
//   giftool paste OUT.gif                 writes the picture the clipboard holds as a GIF
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gif/gifimage.h"
#include "platform/clipboard.h"
#include "platform/error.h"
#include "platform/image_files.h"
#include "platform/qt/clipboard_qt.h"
#include "tools/giftool/commands.h"

namespace {

constexpr int kDefaultTimeoutSeconds = 60;

int Encode(std::span<const std::string> args);
int Copy(std::span<const std::string> args);
int Paste(std::span<const std::string> args);

const TToolCommand kEncode{"encode", "IN OUT.gif [--gray]", Encode};
const TToolCommand kCopy{"copy", "FILE [--timeout SECONDS]", Copy};
const TToolCommand kPaste{"paste", "OUT.gif", Paste};

int Encode(std::span<const std::string> args) {
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--gray"))
    return UsageError(kEncode);
  TBitmap bitmap;
  LoadBitmapFromImageFile(bitmap, args[0]);
  TGIFImage picture;
  picture.CopyContentsFrom(&bitmap);
  picture.FrameAt(0).GrayscaleReduced = args.size() == 3;
  picture.WriteToFile(args[1]);
  return 0;
}

int Copy(std::span<const std::string> args) {
  int seconds = kDefaultTimeoutSeconds;
  if (args.size() == 3 && args[1] == "--timeout") {
    char* end = nullptr;
    const long value = std::strtol(args[2].c_str(), &end, 10);
    if (*end != '\0' || value < 0 || value > 86400) return UsageError(kCopy);
    seconds = static_cast<int>(value);
  } else if (args.size() != 1) {
    return UsageError(kCopy);
  }
  TGIFImage picture;
  ReadPicture(picture, args[0]);
  InstallQtClipboard();
  Clipboard().Assign(picture);
  // Ready: scripts wait for this line before asking for the data.
  std::printf("copied %s\n", args[0].c_str());
  std::fflush(stdout);
  const bool takenOver = ServeClipboard(std::chrono::seconds(seconds));
  std::printf("%s\n", takenOver ? "clipboard taken over" : "time limit reached");
  return 0;
}

int Paste(std::span<const std::string> args) {
  if (args.size() != 1) return UsageError(kPaste);
  InstallQtClipboard();
  TClipboard& clipboard = Clipboard();
  const unsigned gif = GIFClipboardFormat();
  if (!clipboard.HasFormat(gif) && !clipboard.HasFormat(CF_DIB))
    throw EInvalidGraphic("The clipboard holds no picture");
  TGIFImage picture;
  picture.MaxPixels = ToolMaxPixels();
  clipboard.Paste(picture, clipboard.HasFormat(gif) ? gif : CF_DIB);
  picture.WriteToFile(args[0]);
  return 0;
}

const TCommandRegistration kRegisterEncode(kEncode);
const TCommandRegistration kRegisterCopy(kCopy);
const TCommandRegistration kRegisterPaste(kPaste);

}  // namespace
