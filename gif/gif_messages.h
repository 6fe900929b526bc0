// The texts of the GIF picture code: the messages of the errors it raises itself and the names it
// registers with the platform. Which kind carries which text is the rule in platform/core/error.h:
// these are EInvalidGraphicOperation; a stream that ends too soon, or a block byte that starts
// no block, is EReadError with toolkit_messages::kStreamRead.
#pragma once

namespace gif_messages {

inline constexpr const char* kUnknownVersion = "Unknown GIF version";
inline constexpr const char* kUnrecognizedExtension = "Unrecognized extension block: %.2X";
inline constexpr const char* kCodeSizeOutOfRange = "GIF code size not in range 2 to 9";
inline constexpr const char* kCorruptData = "GIF encoded data is corrupt";
inline constexpr const char* kWrongColorCount = "Wrong number of colors; must be a power of 2";
inline constexpr const char* kEncodingError = "GIF image encoding error";
inline constexpr const char* kNoDataToWrite = "No GIF Data to write";
inline constexpr const char* kCannotResize = "Cannot change the Size of a GIF image";

inline constexpr const char* kClipboardFormatName = "GIF Image";
inline constexpr const char* kFileExtension = "gif";
inline constexpr const char* kFileDescription = "CompuServe GIF Image";

}  // namespace gif_messages
