// gifkit commands that write GIF files and use the system clipboard:
//
//   gifkit encode [--gray] IN OUT        a picture file (PNG, BMP, PPM ...) as a one-frame GIF
//   gifkit copy [--timeout SECONDS] FILE puts a GIF on the clipboard and serves it until another
//                                         program takes the clipboard or the time limit passes
//   gifkit paste OUT                     writes the picture the clipboard holds as a GIF
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gif/gifimage.h"
#include "platform/core/error.h"
#include "platform/exchange/clipboard.h"
#include "platform/exchange/image_files.h"
#include "platform/exchange/system_clipboard.h"
#include "platform/gfx/bitmap_file.h"
#include "tools/gifkit/command_line.h"
#include "tools/gifkit/files.h"

namespace {

constexpr const char* kDefaultTimeoutSeconds = "60";
constexpr uint64_t kMaxTimeoutSeconds = 86400;

int RunEncode(const TCommandContext& context) {
  static constexpr TOptionDef kOptions[] = {{"--gray"}};
  const TParsedArguments parsed = ParseArguments(context.Args, kOptions);
  RequireOperands(parsed, 2, 2);
  const std::string& output = parsed.Operands[1];
  RequireBinaryOutput(output);
  TBitmap bitmap;
  LoadAnyPicture(parsed.Operands[0], bitmap, context.Options);
  TGIFImage picture;
  picture.CopyContentsFrom(&bitmap);
  picture.FrameAt(0).GrayscaleReduced = parsed.Has("--gray");
  SaveGifPicture(picture, output);
  return kExitSuccess;
}

int RunCopy(const TCommandContext& context) {
  static constexpr TOptionDef kOptions[] = {{"--timeout", true}};
  const TParsedArguments parsed = ParseArguments(context.Args, kOptions);
  RequireOperands(parsed, 1, 1);
  const auto seconds = ParseNumber(parsed.ValueOr("--timeout", kDefaultTimeoutSeconds), 0,
                                   kMaxTimeoutSeconds, "--timeout");
  const std::string& path = parsed.Operands[0];
  TGIFImage picture;
  LoadGifPicture(path, picture, context.Options);
  InstallSystemClipboard();
  ForFile(InputName(path), [&] { Clipboard().Assign(picture); });
  // Ready: scripts wait for this line before asking for the data.
  std::printf("copied %s\n", InputName(path).c_str());
  std::fflush(stdout);
  const bool takenOver = ServeClipboard(std::chrono::seconds(seconds));
  std::printf("%s\n", takenOver ? "clipboard taken over" : "time limit reached");
  return kExitSuccess;
}

// The name under which paste reports what the clipboard holds.
constexpr const char* kClipboardName = "<clipboard>";

// The GIF stream of "GIF Image" clipboard data: a 32-bit little-endian length, then that many
// bytes of the stream. A length beyond the data is refused; bytes beyond the length are not
// part of the stream.
std::vector<uint8_t> StreamOfClipboardData(const std::vector<uint8_t>& data) {
  constexpr size_t kLengthBytes = 4;
  if (data.size() < kLengthBytes)
    throw EFileError(kClipboardName, "the \"GIF Image\" data is shorter than its length field");
  const uint64_t length = uint64_t{data[0]} | uint64_t{data[1]} << 8 | uint64_t{data[2]} << 16 |
                          uint64_t{data[3]} << 24;
  const uint64_t held = data.size() - kLengthBytes;
  if (length > held)
    throw EFileError(kClipboardName, "the \"GIF Image\" data says " + std::to_string(length) +
                                         " bytes but holds " + std::to_string(held));
  return {data.begin() + kLengthBytes,
          data.begin() + static_cast<ptrdiff_t>(kLengthBytes + length)};
}

int RunPaste(const TCommandContext& context) {
  const TParsedArguments parsed = ParseArguments(context.Args, {});
  RequireOperands(parsed, 1, 1);
  const std::string& output = parsed.Operands[0];
  RequireBinaryOutput(output);
  InstallSystemClipboard();
  TClipboard& clipboard = Clipboard();
  if (std::optional<std::vector<uint8_t>> data = clipboard.GetAsBytes(GIFClipboardFormat())) {
    // The picture is written as it was copied: its own bytes, once they read as a picture
    // within the pixel budget. Written anew, its logical screen would be recomputed from the
    // frames. Only a stream that read damaged is written anew, as far as it could be read.
    std::vector<uint8_t> stream = StreamOfClipboardData(*data);
    TGIFImage picture;
    LoadGifBytes(kClipboardName, TByteView{stream}, picture, context.Options);
    bool damaged = picture.EndedEarly;
    for (int i = 0; i < picture.FrameCount(); ++i) damaged |= picture.FrameAt(i).DataDamaged;
    if (damaged)
      SaveGifPicture(picture, output);
    else
      WriteOutputFile(output, stream);
    return kExitSuccess;
  }
  const std::optional<std::vector<uint8_t>> dib = clipboard.GetAsBytes(kClipboardDIB);
  if (!dib) throw EFileError(kClipboardName, "The clipboard holds no picture");
  // The budget is checked from the bitmap's header, before its pixels are copied.
  if (const std::optional<TBitmapInfoHeader> info = TBitmapInfoHeader::Read(*dib))
    CheckPixelCount(kClipboardName, context.Options, info->Width, std::abs(int64_t{info->Height}));
  TGIFImage picture;
  ForFile(kClipboardName, [&] {
    TBitmap bitmap;
    bitmap.PasteFromClipboard(kClipboardDIB, *dib, nullptr);
    picture.CopyContentsFrom(&bitmap);
  });
  SaveGifPicture(picture, output);
  return kExitSuccess;
}

const TCommandRegistration encodeRegistration{{
    "encode",
    "[--gray] IN OUT",
    "write a picture file (PNG, BMP, PPM ...) as a one-frame GIF",
    "Writes the picture IN (PNG, BMP, PPM, GIF ...) as a GIF of one frame to OUT. Pictures\n"
    "of at most 256 colours keep them exactly; others are reduced to 256 colours.\n"
    "\n"
    "Options:\n"
    "  --gray   reduce to 256 grey levels instead\n",
    RunEncode,
}};

const TCommandRegistration copyRegistration{{
    "copy",
    "[--timeout SECONDS] FILE",
    "put a GIF on the clipboard and serve it" GIFKIT_NEEDS_DISPLAY,
    "Puts the picture on the system clipboard, as a bitmap of its first frame and as GIF\n"
    "data under the format \"GIF Image\", prints \"copied FILE\" and serves the clipboard\n"
    "until another program takes it over or the time runs out.\n"
    "\n"
    "Options:\n"
    "  --timeout SECONDS   serve at most this long (default 60, at most 86400)\n",
    RunCopy,
}};

const TCommandRegistration pasteRegistration{{
    "paste",
    "OUT",
    "write the clipboard's picture as a GIF" GIFKIT_NEEDS_DISPLAY,
    "Writes the picture on the system clipboard as a GIF to OUT: the \"GIF Image\" data\n"
    "when the clipboard holds any, else its bitmap.\n",
    RunPaste,
}};

}  // namespace
