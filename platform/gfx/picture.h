// The picture holder: owns one graphic of any registered kind and knows which kind reads which
// file extension and which clipboard format.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/gfx/graphics.h"

// Makes an empty graphic of one registered kind.
using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

class TPicture : public TPersistent {
 public:
  BONUS_CLASS_NAME(TPicture)

  // The held graphic, or null.
  TGraphic* Graphic() const { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }
  int32_t Width() const { return graphic_ ? graphic_->PictureWidth() : 0; }
  int32_t Height() const { return graphic_ ? graphic_->PictureHeight() : 0; }

  // Creates the graphic registered for the file's extension (letter case ignored) and reads the
  // file into it; the held graphic is replaced only when reading succeeds. An unregistered
  // extension fails with EInvalidGraphic "Unknown picture file extension (.ext)".
  void LoadFromFile(const std::string& path);

  // Registers a graphic kind (named by its class name) for a file extension without the dot.
  // A later registration of the same extension replaces the earlier one.
  static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                 const std::string& className, TGraphicFactory factory);
  // Registers a graphic kind for a clipboard format number.
  static void RegisterClipboardFormat(unsigned format, const std::string& className,
                                      TGraphicFactory factory);
  // Removes every file and clipboard registration of a graphic kind.
  static void UnregisterGraphicClass(const std::string& className);
  // The description registered for an extension, if any.
  static std::optional<std::string> FileFormatDescription(const std::string& extension);
  // A new graphic of the kind registered for an extension or clipboard format; null when none.
  static std::unique_ptr<TGraphic> CreateForExtension(const std::string& extension);
  static std::unique_ptr<TGraphic> CreateForClipboardFormat(unsigned format);

 private:
  std::unique_ptr<TGraphic> graphic_;
};
