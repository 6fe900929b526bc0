// The window-definition reader: builds a form's components from readable definition text.
//
//   object Form1: TForm1
//     Caption = 'SPECIAL EXTRA BONUS! Our Way of Saying Thank You.'
//     ClientWidth = 397
//     Font.Height = -11
//     Color = clBtnFace
//     object FlatButton1: TFlatButton
//       Left = 176
//       OnClick = FlatButton1Click
//     end
//     object GIFAnimator1: TGIFAnimator
//       Image.Data = {
//         78 7F 00 00 47 49 46 38 39 61 ...
//       }
//     end
//   end
//
// Values: integers (decimal, or hexadecimal with '$'), quoted strings ('' for a quote inside,
// #NN for a character code, pieces joined with '+'), identifiers (True, False, clRed, alTop,
// method names), sets ([a, b]) and binary data in braces as hex pairs. Lines starting with
// "//" are comments.
//
// Reading creates each `object` by its registered class name, owned by the root and, for
// controls, parented to the root, in the order written; the root's published fields are bound
// to the components of the same name, and Loaded() runs on every component at the end.
// A failure while setting a property raises EReadError "Error reading %s%s%s: %s" (component
// name, ".", property path, the cause's message); syntax errors raise EParserError with the line
// number; an unknown class raises EClassNotFound.
#pragma once

#include <string_view>

#include "platform/core/classes.h"
#include "platform/core/error.h"

BONUS_DECLARE_EXCEPTION(EParserError, Exception);

// Reads `text` into `root`, whose class must be registered under the name the text gives the
// root object. On failure the components created so far stay owned by the root; destroying the
// root (the half-built form) frees them.
void ReadComponentDefinition(std::string_view text, TComponent& root);
