// Animated cursors: Windows ANI files, a RIFF "ACON" form holding an "anih" header, optional
// "rate" and "seq " chunks and a "LIST" "fram" of "icon" chunks (ICO/CUR images).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/gfx/graphics.h"
#include "platform/gfx/icon.h"

class TAnimatedCursor : public TGraphic {
 public:
  BONUS_CLASS_NAME(TAnimatedCursor)

  // The steps of the animation in display order: with a "seq " chunk, one per sequence entry
  // (several steps may show the same icon); otherwise one per icon.
  int FrameCount() const { return static_cast<int>(steps_.size()); }
  // EListError "List index out of bounds (%d)" outside 0..FrameCount-1.
  TIcon& FrameIcon(int index);
  // Display time of a step in jiffies (1/60 s): its "rate" entry, or the header's default.
  uint32_t FrameRate(int index) const;
  uint32_t DefaultRate() const { return defaultRate_; }
  int IconCount() const { return static_cast<int>(icons_.size()); }

  // Draws the first step's icon.
  void DrawPicture(TCanvas& canvas, const TRect& rect) override;
  bool IsEmpty() override { return steps_.empty(); }
  int32_t PictureWidth() override;
  int32_t PictureHeight() override;
  // "Cannot change the size of an icon".
  void SetPictureWidth(int32_t width) override;
  void SetPictureHeight(int32_t height) override;
  bool IsTransparent() override { return true; }

  // Everything from the stream's position to its end is one ANI file. Malformed files (bad
  // signatures, chunks running past their container, missing header or icons, sequence entries
  // naming missing icons, short rate or sequence chunks) fail with EInvalidGraphic
  // "Animated cursor image is not valid"; broken icons fail as TIcon does.
  void ReadFromStream(TStream& stream) override;
  void LoadFromBytes(std::span<const uint8_t> bytes);
  // Writes the file as it was read.
  void WriteToStream(TStream& stream) override;
  void CopyContentsFrom(TPersistent* source) override;

 private:
  struct TStep {
    size_t icon;
    uint32_t rate;
  };
  std::vector<uint8_t> file_;
  std::vector<std::shared_ptr<TIcon>> icons_;  // shared between copies; never changed in place
  std::vector<TStep> steps_;
  uint32_t defaultRate_ = 0;
};
