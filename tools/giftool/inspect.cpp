// giftool info FILE: one line for the picture and one per frame, as key=value pairs.
//
//   version=89a screen=398x254 frames=1 loop=none background=#000000 comments=0
//   frame=0 origin=0,0 size=398x254 delay=0 disposal=0 key=#ffffff interlaced=no damaged=no
//       own_table=no color_table=global
//
// loop is "none" without a loop block, else its count (0 = for ever); background and key are
// "none" when the file gives no such colour; comments counts the lines (sub-blocks) of the
// picture's comment; delay is in milliseconds; color_table is local, global, or none when the
// stream gave the frame no colour table at all (it is then shown with the default grey table).
// Nothing is decoded, so reporting costs about the file's size whatever the frames' sizes:
// `damaged` says whether reading found the frame's data cut short.
#include <cstdio>

#include "gif/gifimage.h"
#include "tools/giftool/commands.h"

namespace {

std::string ColorText(TColor color) {
  if (color == clNone) return "none";
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", RedOf(color), GreenOf(color), BlueOf(color));
  return text;
}

const char* VersionText(TGIFStreamVersion version) {
  switch (version) {
    case TGIFStreamVersion::sv87a:
      return "87a";
    case TGIFStreamVersion::sv89a:
      return "89a";
    default:
      return "unknown";
  }
}

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

int RunInfo(std::span<const std::string> args);
const TToolCommand kInfo{"info", "FILE", RunInfo};
const TCommandRegistration registration{kInfo};

int RunInfo(std::span<const std::string> args) {
  if (args.size() != 1) return UsageError(kInfo);
  TGIFImage picture;
  ReadPicture(picture, args[0], false);
  const std::string loop = picture.LoopEnabled ? std::to_string(picture.LoopCount) : "none";
  std::printf("version=%s screen=%ux%u frames=%d loop=%s background=%s comments=%zu\n",
              VersionText(picture.StreamVersion), picture.LogicalScreenWidth(),
              picture.LogicalScreenHeight(), picture.FrameCount(), loop.c_str(),
              ColorText(picture.BackgroundColor).c_str(), picture.HeaderData->CommentLines.size());
  for (int i = 0; i < picture.FrameCount(); ++i) {
    TGIFFrame& frame = picture.FrameAt(i);
    const TPoint size = frame.SharedItem->PixelSize;
    const char* table = frame.OwnColorTable                           ? "local"
                        : frame.SharedItem->ColorTable.EntryCount > 0 ? "global"
                                                                      : "none";
    std::printf(
        "frame=%d origin=%d,%d size=%dx%d delay=%u disposal=%u key=%s interlaced=%s damaged=%s "
        "own_table=%s color_table=%s\n",
        i, frame.FrameOrigin.X, frame.FrameOrigin.Y, size.X, size.Y, frame.DelayMs,
        frame.DisposalMethod, ColorText(frame.KeyColor).c_str(), YesNo(frame.IsInterlaced),
        YesNo(frame.DataDamaged), YesNo(frame.OwnColorTable), table);
  }
  return 0;
}

}  // namespace
