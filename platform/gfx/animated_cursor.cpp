/*
 * Parses an ANI file held in memory into shared icons and a list of display steps, and serves them
 * through the generic graphic interface. LoadFromBytes walks the RIFF body with Chunks, picks out
 * the header, rate, sequence and icon chunks, decodes the icons and builds the steps before it
 * touches any member, so a load that throws leaves the previous cursor as it was. The raw bytes
 * are kept so WriteToStream can give the file back unchanged, and copies share the icon objects.
 * Drawing and sizing use the first step's icon.
 */
#include "platform/gfx/animated_cursor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/core/error.h"

namespace {

constexpr const char* kInvalidCursor = "Animated cursor image is not valid";
constexpr uint32_t kIconFlag = 0x1;  // anih attribute: frames are ICO/CUR images

[[noreturn]] void Invalid() {
  throw EInvalidGraphic(kInvalidCursor);
}

uint32_t ReadUInt32(std::span<const uint8_t> bytes, size_t offset) {
  // The offset is tested first so that size minus offset cannot wrap when the offset lies past the
  // end.
  if (offset > bytes.size() || bytes.size() - offset < 4) Invalid();
  uint32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);  // little-endian targets only
  return value;
}

bool HasId(std::span<const uint8_t> bytes, size_t offset, std::string_view id) {
  return offset <= bytes.size() && bytes.size() - offset >= 4 &&
         std::memcmp(bytes.data() + offset, id.data(), 4) == 0;
}

struct TChunk {
  std::string_view id;
  std::span<const uint8_t> data;
};

// The chunks of a RIFF container body, each padded to an even length; a chunk that runs past
// the body is damage.
std::vector<TChunk> Chunks(std::span<const uint8_t> body) {
  std::vector<TChunk> chunks;
  size_t at = 0;
  // The position never passes the body's end, so this subtraction cannot wrap; fewer than 8
  // trailing bytes are ignored.
  while (body.size() - at >= 8) {
    const uint32_t size = ReadUInt32(body, at + 4);
    // The size is compared with what remains after the 8-byte chunk header, not added to the
    // position, so a huge 32-bit size cannot overflow. A 20-byte body with a first chunk of size
    // 13 fails because only 12 bytes follow.
    if (size > body.size() - at - 8) Invalid();
    chunks.push_back({std::string_view(reinterpret_cast<const char*>(body.data() + at), 4),
                      body.subspan(at + 8, size)});
    // Odd sizes skip one pad byte; the clamp covers a final chunk whose pad byte is missing, e.g.
    // a 13-byte body with size 5 gives 14, clamped to 13, which ends the loop.
    at += 8 + size + (size & 1);
    at = std::min(at, body.size());
  }
  return chunks;
}

std::vector<uint32_t> Numbers(std::span<const uint8_t> data, size_t count) {
  // Dividing rather than multiplying the count by 4 keeps a large count from overflowing.
  if (data.size() / 4 < count) Invalid();
  std::vector<uint32_t> numbers(count);
  for (size_t i = 0; i < count; ++i) numbers[i] = ReadUInt32(data, 4 * i);
  return numbers;
}

}  // namespace

TIcon& TAnimatedCursor::FrameIcon(int index) {
  if (index < 0 || index >= FrameCount())
    throw EListError(FormatMessage(toolkit_messages::kListIndex, index));
  // Every step's icon index was checked against the icon list when the file was loaded.
  return *icons_[steps_[static_cast<size_t>(index)].icon];
}

uint32_t TAnimatedCursor::FrameRate(int index) const {
  if (index < 0 || index >= FrameCount())
    throw EListError(FormatMessage(toolkit_messages::kListIndex, index));
  return steps_[static_cast<size_t>(index)].rate;
}

void TAnimatedCursor::DrawPicture(TCanvas& canvas, const TRect& rect) {
  if (!IsEmpty()) FrameIcon(0).DrawPicture(canvas, rect);
}

int32_t TAnimatedCursor::PictureWidth() {
  return IsEmpty() ? 0 : FrameIcon(0).Width();
}

int32_t TAnimatedCursor::PictureHeight() {
  return IsEmpty() ? 0 : FrameIcon(0).Height();
}

void TAnimatedCursor::SetPictureWidth(int32_t) {
  throw EInvalidGraphicOperation("Cannot change the size of an icon");
}

void TAnimatedCursor::SetPictureHeight(int32_t) {
  throw EInvalidGraphicOperation("Cannot change the size of an icon");
}

void TAnimatedCursor::ReadFromStream(TStream& stream) {
  // A negative remaining count reads nothing, and the empty buffer then fails the signature test.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(stream.Remaining(), 0)));
  stream.ReadBuffer(bytes.data(), bytes.size());
  LoadFromBytes(bytes);
}

void TAnimatedCursor::LoadFromBytes(std::span<const uint8_t> bytes) {
  if (!HasId(bytes, 0, "RIFF") || !HasId(bytes, 8, "ACON")) Invalid();
  // Writers disagree on whether the RIFF size counts padding; take what is there up to it.
  const size_t riffEnd = std::min<size_t>(bytes.size(), size_t{ReadUInt32(bytes, 4)} + 8);
  // The declared RIFF size can be smaller than the 12-byte form header even when enough bytes are
  // present, and the subspan below needs at least 12.
  if (riffEnd < 12) Invalid();

  std::optional<std::span<const uint8_t>> header, rates, sequence;
  std::vector<std::span<const uint8_t>> iconData;
  // A repeated "anih", "rate" or "seq " chunk replaces the earlier one, while icons from every
  // "fram" list are collected in file order.
  for (const TChunk& chunk : Chunks(bytes.subspan(12, riffEnd - 12))) {
    if (chunk.id == "anih") {
      header = chunk.data;
    } else if (chunk.id == "rate") {
      rates = chunk.data;
    } else if (chunk.id == "seq ") {
      sequence = chunk.data;
    } else if (chunk.id == "LIST" && HasId(chunk.data, 0, "fram")) {
      for (const TChunk& frame : Chunks(chunk.data.subspan(4)))
        if (frame.id == "icon") iconData.push_back(frame.data);
    }
  }
  // 36 bytes cover every header field read below, the last being the flags at offset 32.
  if (!header || header->size() < 36 || iconData.empty()) Invalid();
  const uint32_t frames = ReadUInt32(*header, 4);
  const uint32_t stepCount = ReadUInt32(*header, 8);
  const uint32_t defaultRate = ReadUInt32(*header, 28);
  const uint32_t flags = ReadUInt32(*header, 32);
  // Icon chunks beyond the header's frame count are never decoded.
  if ((flags & kIconFlag) == 0 || frames == 0 || frames > iconData.size()) Invalid();

  std::vector<std::shared_ptr<TIcon>> icons;
  for (size_t i = 0; i < frames; ++i) {
    auto icon = std::make_shared<TIcon>();
    icon->LoadFromBytes(iconData[i]);
    icons.push_back(std::move(icon));
  }
  // Without a sequence the icons are shown in order; the header's step count then has to agree.
  const size_t steps = sequence ? stepCount : frames;
  // With a sequence, a step count of 0 is refused; without one, 0 or the frame count is accepted,
  // so 3 frames with a step count of 5 fail.
  if (steps == 0 || (!sequence && stepCount != 0 && stepCount != frames)) Invalid();
  const std::vector<uint32_t> order =
      sequence ? Numbers(*sequence, steps) : std::vector<uint32_t>{};
  // Rate and sequence chunks must hold one entry per step; extra entries are ignored.
  const std::vector<uint32_t> rateList = rates ? Numbers(*rates, steps) : std::vector<uint32_t>{};
  std::vector<TStep> built;
  built.reserve(steps);
  for (size_t i = 0; i < steps; ++i) {
    const size_t icon = sequence ? order[i] : i;
    if (icon >= icons.size()) Invalid();
    built.push_back({icon, rates ? rateList[i] : defaultRate});
  }

  // Members change only after every check and icon decode has passed.
  file_.assign(bytes.begin(), bytes.end());
  icons_ = std::move(icons);
  steps_ = std::move(built);
  defaultRate_ = defaultRate;
  SignalChange(this);
}

void TAnimatedCursor::WriteToStream(TStream& stream) {
  stream.WriteBuffer(file_.data(), file_.size());
}

void TAnimatedCursor::CopyContentsFrom(TPersistent* source) {
  if (auto* other = dynamic_cast<TAnimatedCursor*>(source)) {
    // Copying onto itself returns without signalling a change.
    if (other == this) return;
    file_ = other->file_;
    icons_ = other->icons_;
    steps_ = other->steps_;
    defaultRate_ = other->defaultRate_;
    SignalChange(this);
    return;
  }
  // A null source empties the cursor.
  if (source == nullptr) {
    file_.clear();
    icons_.clear();
    steps_.clear();
    defaultRate_ = 0;
    SignalChange(this);
    return;
  }
  TGraphic::CopyContentsFrom(source);
}
