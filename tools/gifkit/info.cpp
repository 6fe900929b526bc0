// gifkit info [--json] FILE: what gifsicle's --info tells, as key=value lines (or one JSON
// object): the picture, then one line per frame, then every comment wherever it stands.
//
//   file=anim.gif bytes=5110 version=89a screen=100x100 frames=4 loop=forever
//       background=#8fbc8f global_table=256 aspect=0 damaged=no
//   frame=0 origin=0,0 size=100x100 delay=1000ms disposal=keep key=#000000 key_index=0
//       table=global colors=256 interlaced=no damaged=no data=1744
//   comment frame=0 text="made by hand"
//
// Nothing is decoded, so `damaged` reports what reading found: a frame's data cut short.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "gif/gifimage.h"
#include "tools/gifkit/command_line.h"
#include "tools/gifkit/files.h"

namespace {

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

// The disposal methods by their GIF89a meaning (section 23, "Disposal Method").
std::string DisposalName(TDisposalMethod method) {
  switch (method) {
    case TDisposalMethod::dmUnspecified:
      return "unspecified";
    case TDisposalMethod::dmDoNotDispose:
      return "keep";
    case TDisposalMethod::dmRestoreBackground:
      return "background";
    case TDisposalMethod::dmRestorePrevious:
      return "previous";
  }
  return "reserved-" + std::to_string(static_cast<int>(method));
}

std::string ColorText(TColor color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", RedOf(color), GreenOf(color), BlueOf(color));
  return text;
}

bool NeedsEscape(unsigned char c, bool json) {
  return c == '"' || c == '\\' || c < 0x20 || c == 0x7F || (json && c >= 0x80);
}

// A comment's bytes between double quotes, handed to `sink` piece by piece: printable ASCII as
// it is, the rest escaped. Stretches that need no escape go whole: a comment may be hundreds of
// megabytes, and is never copied for printing.
template <class Sink>
void Quote(std::string_view bytes, bool json, Sink&& sink) {
  sink("\"");
  while (!bytes.empty()) {
    const auto plain = std::find_if(bytes.begin(), bytes.end(), [json](char c) {
      return NeedsEscape(static_cast<unsigned char>(c), json);
    });
    const auto stretch = static_cast<size_t>(plain - bytes.begin());
    if (stretch > 0) sink(bytes.substr(0, stretch));
    if (stretch == bytes.size()) break;
    const auto c = static_cast<unsigned char>(bytes[stretch]);
    char escape[8];
    if (c == '"' || c == '\\') {
      const char pair[2] = {'\\', static_cast<char>(c)};
      sink(std::string_view(pair, 2));
    } else if (c == '\n') {
      sink("\\n");
    } else if (c == '\r') {
      sink("\\r");
    } else if (c == '\t') {
      sink("\\t");
    } else {
      // JSON strings are Unicode: GIF comments are bytes, read here as Latin-1.
      std::snprintf(escape, sizeof escape, json ? "\\u%04x" : "\\x%02x", c);
      sink(std::string_view(escape));
    }
    bytes.remove_prefix(stretch + 1);
  }
  sink("\"");
}

std::string QuotedText(std::string_view bytes, bool json) {
  std::string out;
  Quote(bytes, json, [&out](std::string_view piece) { out += piece; });
  return out;
}

void PrintQuoted(std::string_view bytes, bool json) {
  Quote(bytes, json,
        [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
}

struct TFrameFacts {
  std::optional<int> KeyIndex;             // the palette index behind KeyColor
  std::vector<std::string_view> Comments;  // the picture holds the text
};

// The transparent index follows the control blocks as the reader applies them: the last one
// whose flag is clear removes the key, one whose index lies outside the table leaves it.
TFrameFacts FactsOf(const TGIFFrame& frame) {
  TFrameFacts facts;
  const int32_t entries = frame.SharedItem().ColorTable.EntryCount;
  for (const auto& extension : frame.ExtensionList) {
    if (extension->Kind == TExtensionKind::ekComment) {
      facts.Comments.push_back(extension->SubBlocks ? extension->SubBlocks->Text() : "");
    } else if (extension->Kind == TExtensionKind::ekGraphicControl) {
      const TGraphicControlBlock control = TGraphicControlBlock::Read(extension->FixedPart);
      if (!control.Transparent())
        facts.KeyIndex.reset();
      else if (control.TransparentIndex < entries)
        facts.KeyIndex = control.TransparentIndex;
    }
  }
  if (frame.KeyColor == clNone) facts.KeyIndex.reset();
  return facts;
}

std::string LoopText(const TGIFImage& picture, bool json) {
  if (!picture.LoopEnabled) return json ? "\"none\"" : "none";
  if (picture.LoopCount == 0) return json ? "\"forever\"" : "forever";
  return std::to_string(picture.LoopCount);
}

bool AnyDamaged(TGIFImage& picture) {
  for (int i = 0; i < picture.FrameCount(); ++i)
    if (picture.FrameAt(i).DataDamaged) return true;
  return false;
}

// Where a frame's colours come from: its own table, the picture's, or none at all (the frame
// is then shown in the library's default greys).
const char* TableSource(const TGIFFrame& frame) {
  if (frame.OwnColorTable) return "local";
  return frame.SharedItem().ColorTable.EntryCount > 0 ? "global" : "none";
}

const char* YesNo(bool value) {
  return value ? "yes" : "no";
}

const char* TrueFalse(bool value) {
  return value ? "true" : "false";
}

void PrintText(TGIFImage& picture, const std::string& name, uint64_t bytes) {
  const TGIFData& header = picture.HeaderData();
  const std::string background =
      picture.BackgroundColor == clNone ? "none" : ColorText(picture.BackgroundColor);
  const std::string globalTable =
      header.ColorTable.EntryCount == 0 ? "none" : std::to_string(header.ColorTable.EntryCount);
  std::printf(
      "file=%s bytes=%llu version=%s screen=%ux%u frames=%d loop=%s background=%s "
      "global_table=%s aspect=%u damaged=%s\n",
      QuotedText(name, false).c_str(), static_cast<unsigned long long>(bytes),
      VersionText(picture.StreamVersion), picture.LogicalScreenWidth(),
      picture.LogicalScreenHeight(), picture.FrameCount(), LoopText(picture, false).c_str(),
      background.c_str(), globalTable.c_str(), header.PixelAspect, YesNo(AnyDamaged(picture)));
  std::vector<std::pair<int, std::string_view>> comments;
  for (int i = 0; i < picture.FrameCount(); ++i) {
    TGIFFrame& frame = picture.FrameAt(i);
    const TGIFItem& item = frame.SharedItem();
    const TFrameFacts facts = FactsOf(frame);
    std::string key = "none";
    if (frame.KeyColor != clNone) {
      key = ColorText(frame.KeyColor);
      if (facts.KeyIndex) key += " key_index=" + std::to_string(*facts.KeyIndex);
    }
    const int64_t data = item.CompressedData ? item.CompressedData->Size() : 0;
    std::printf(
        "frame=%d origin=%d,%d size=%dx%d delay=%ums disposal=%s key=%s table=%s colors=%d "
        "interlaced=%s damaged=%s data=%lld\n",
        i, frame.FrameOrigin.X, frame.FrameOrigin.Y, item.PixelSize.X, item.PixelSize.Y,
        frame.DelayMs, DisposalName(frame.DisposalMethod).c_str(), key.c_str(), TableSource(frame),
        item.ColorTable.EntryCount, YesNo(frame.IsInterlaced), YesNo(frame.DataDamaged),
        static_cast<long long>(data));
    for (const std::string_view comment : facts.Comments) comments.emplace_back(i, comment);
  }
  for (const auto& [frame, text] : comments) {
    std::printf("comment frame=%d text=", frame);
    PrintQuoted(text, false);
    std::printf("\n");
  }
  if (!header.CommentLines.empty()) {
    std::printf("comment frame=end text=");
    PrintQuoted(header.CommentLines.Text(), false);
    std::printf("\n");
  }
}

void PrintJSON(TGIFImage& picture, const std::string& name, uint64_t bytes) {
  const TGIFData& header = picture.HeaderData();
  std::printf("{\"file\": %s, \"bytes\": %llu, \"version\": \"%s\", ",
              QuotedText(name, true).c_str(), static_cast<unsigned long long>(bytes),
              VersionText(picture.StreamVersion));
  std::printf("\"screen\": {\"width\": %u, \"height\": %u}, \"loop\": %s, ",
              picture.LogicalScreenWidth(), picture.LogicalScreenHeight(),
              LoopText(picture, true).c_str());
  const std::string background = picture.BackgroundColor == clNone
                                     ? "null"
                                     : QuotedText(ColorText(picture.BackgroundColor), true);
  std::printf("\"background\": %s, \"global_table\": %d, \"aspect\": %u, \"damaged\": %s, ",
              background.c_str(), header.ColorTable.EntryCount, header.PixelAspect,
              TrueFalse(AnyDamaged(picture)));
  std::printf("\"comments\": [");
  if (!header.CommentLines.empty()) PrintQuoted(header.CommentLines.Text(), true);
  std::printf("],\n \"frames\": [");
  for (int i = 0; i < picture.FrameCount(); ++i) {
    TGIFFrame& frame = picture.FrameAt(i);
    const TGIFItem& item = frame.SharedItem();
    const TFrameFacts facts = FactsOf(frame);
    std::string key = "null";
    if (frame.KeyColor != clNone) {
      key = "{\"color\": ";
      key += QuotedText(ColorText(frame.KeyColor), true);
      key += ", \"index\": ";
      key += facts.KeyIndex ? std::to_string(*facts.KeyIndex) : "null";
      key += "}";
    }
    std::printf(
        "%s\n  {\"index\": %d, \"left\": %d, \"top\": %d, \"width\": %d, \"height\": %d, "
        "\"delay_ms\": %u, \"disposal\": \"%s\", \"key\": %s, \"table\": \"%s\", "
        "\"colors\": %d, \"interlaced\": %s, \"damaged\": %s, \"data_bytes\": %lld, "
        "\"comments\": [",
        i == 0 ? "" : ",", i, frame.FrameOrigin.X, frame.FrameOrigin.Y, item.PixelSize.X,
        item.PixelSize.Y, frame.DelayMs, DisposalName(frame.DisposalMethod).c_str(), key.c_str(),
        TableSource(frame), item.ColorTable.EntryCount, TrueFalse(frame.IsInterlaced),
        TrueFalse(frame.DataDamaged),
        static_cast<long long>(item.CompressedData ? item.CompressedData->Size() : 0));
    for (size_t c = 0; c < facts.Comments.size(); ++c) {
      if (c > 0) std::printf(", ");
      PrintQuoted(facts.Comments[c], true);
    }
    std::printf("]}");
  }
  std::printf("]}\n");
}

int RunInfo(const TCommandContext& context) {
  static constexpr TOptionDef kOptions[] = {{"--json"}};
  const TParsedArguments parsed = ParseArguments(context.Args, kOptions);
  RequireOperands(parsed, 1, 1);
  const std::string& path = parsed.Operands[0];
  TGIFImage picture;
  uint64_t bytes = 0;
  LoadGifPicture(path, picture, context.Options, &bytes);
  // Nothing is decoded: reporting costs about the file's size whatever the frames' sizes, and
  // `damaged` says whether reading found a frame's data cut short.
  if (parsed.Has("--json"))
    PrintJSON(picture, InputName(path), bytes);
  else
    PrintText(picture, InputName(path), bytes);
  return kExitSuccess;
}

const TCommandRegistration registration{{
    "info",
    "[--json] FILE",
    "describe a picture: screen, loop, colour tables, every frame and comment",
    "Prints one line for the picture, one per frame and one per comment, as key=value\n"
    "pairs:\n"
    "  picture  file, bytes (file size), version, screen, frames, loop (\"forever\", a count,\n"
    "           or \"none\" without a loop block), background, global_table (entries or\n"
    "           \"none\"), aspect, damaged (a frame's data was found cut short)\n"
    "  frame    origin, size, delay (ms), disposal (unspecified, keep, background,\n"
    "           previous), key (transparent colour and its key_index, or \"none\"), table\n"
    "           (local, global, or none: shown in default greys) and its colors,\n"
    "           interlaced, damaged, data (compressed bytes)\n"
    "  comment  frame (the frame it precedes, or \"end\" after the last image) and text\n"
    "\n"
    "Options:\n"
    "  --json   one JSON object instead, for scripts\n",
    RunInfo,
}};

}  // namespace
