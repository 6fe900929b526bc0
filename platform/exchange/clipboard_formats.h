// Registered clipboard formats: a process-wide name -> number table, as the windowing system's
// RegisterClipboardFormat keeps one. The system clipboard itself lives elsewhere.
#pragma once

#include <string>

// Registered formats are numbered from this value up, above the predefined ones.
inline constexpr unsigned kFirstRegisteredClipboardFormat = 0xC000;

// The number of the format with this name (letter case ignored), registering it on first use.
// Thread-safe.
unsigned RegisterClipboardFormat(const std::string& name);
// The name a registered format was first registered with; empty for an unknown number.
std::string ClipboardFormatName(unsigned format);
