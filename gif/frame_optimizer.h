// Encoding an animation from the screens it shows: each frame draws only the rectangle that
// changed, pixels that did not change may become transparent where that makes the image data
// smaller, the disposal of each frame clears what the next one needs cleared, and one global
// colour table serves every frame whose colours it holds (local tables where they are smaller).
//
// The screens come from a TScreenSource: the composed frames of a picture that is read (see
// view/gif_optimizer.h) or pictures made by a program. The frames written show exactly these
// screens in every reader that follows the GIF89a rules for disposal and transparency.
#pragma once

#include <cstdint>
#include <span>

#include "gif/gifimage.h"

// A screen pixel: 0x00RRGGBB when opaque, kClearPixel where the screen shows nothing.
inline constexpr uint32_t kClearPixel = 0xFF000000u;

// Where the screens of an animation come from.
class TScreenSource {
 public:
  virtual ~TScreenSource() = default;
  virtual int32_t ScreenWidth() const = 0;
  virtual int32_t ScreenHeight() const = 0;
  virtual int32_t ScreenCount() const = 0;
  // Fills `pixels` (ScreenWidth x ScreenHeight, top row first) with screen `index`. Screens are
  // asked for in order from 0; the whole run is asked for twice.
  virtual void Screen(int32_t index, std::span<uint32_t> pixels) = 0;
  // The source's own encoding of screen `index`, when it has one (a picture that is read): a
  // frame that, drawn over what the previous frame's disposal left, may show the screen. Null
  // by default.
  virtual const TGIFFrame* SourceFrame(int32_t /*index*/) { return nullptr; }
};

// Gives each of the picture's frames (ScreenCount of them, already made, with their delays and
// comments) the image data, origin, colour table, key colour and disposal that show the screens
// in order, and the picture its global colour table. Frame 0 covers the whole screen, so the
// written logical screen is the source's.
//
// Where the source has its own frame for a screen and the encoder finds nothing smaller, that
// frame's data, rectangle, table and key colour are kept as they are (its disposal is chosen
// anew). Every frame given is checked before it is taken: its data is decoded again and drawn
// over the screen as the previous frame left it, by the GIF89a rules and by key colour, and
// must show the screen exactly. A screen that no frame shows (changed pixels of more than 256
// colours and no source frame that fits) fails with EInvalidGraphicOperation "GIF image
// encoding error".
void EncodeScreens(TScreenSource& screens, TGIFImage& picture);
