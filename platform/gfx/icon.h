// Icons: Windows icon and cursor files (ICO/CUR) of 1, 4, 8, 24 or 32 bits per pixel with their
// AND masks, held as 32-bit pixels and an alpha value per pixel.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/gfx/graphics.h"

class TIcon : public TGraphic {
 public:
  BONUS_CLASS_NAME(TIcon)

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // 0xFFRRGGBB pixels, top row first; the colour of fully transparent pixels is black.
  std::span<const TPixel> Pixels() const { return pixels_; }
  // 0 (transparent) to 255 (opaque) per pixel, top row first: the alpha channel of 32-bit
  // images that carry one, otherwise the inverted AND mask.
  std::span<const uint8_t> Alpha() const { return alpha_; }
  // The hot spot of a cursor image; (0, 0) for icons.
  TPoint HotSpot() const { return hotSpot_; }

  // Pixels at least half opaque are copied (stretched by dropping or repeating pixels); the
  // others leave the canvas unchanged, as a masked icon blit does.
  void DrawPicture(TCanvas& canvas, const TRect& rect) override;
  bool IsEmpty() override { return width_ == 0 || height_ == 0; }
  int32_t PictureWidth() override { return width_; }
  int32_t PictureHeight() override { return height_; }
  // Icons keep the size of their image: "Cannot change the size of an icon".
  void SetPictureWidth(int32_t width) override;
  void SetPictureHeight(int32_t height) override;
  // Icons always draw through their mask.
  bool IsTransparent() override { return true; }

  // Everything from the stream's position to its end is one ICO or CUR file. Of several images
  // the largest, then the deepest, is taken; PNG-compressed images are skipped. A malformed
  // file fails with EInvalidGraphic "Icon image is not valid" (or "... has no bitmap image").
  void ReadFromStream(TStream& stream) override;
  // Reads an ICO/CUR file held in memory.
  void LoadFromBytes(std::span<const uint8_t> bytes);
  // Writes a one-image ICO file of 32 bits per pixel with its AND mask.
  void WriteToStream(TStream& stream) override;
  void CopyContentsFrom(TPersistent* source) override;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<TPixel> pixels_;
  std::vector<uint8_t> alpha_;
  TPoint hotSpot_;
};
