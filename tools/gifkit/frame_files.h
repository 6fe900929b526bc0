// Where decode and frames put their pictures: one PNG per frame in an output folder, named by
// what it holds (image-NNN.png for a frame's own image, frame-NNN.png for a frame as the
// animation shows it), never overwriting a file unless asked to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The paths for `count` frames: DIR/PREFIX-NNN.png, numbered from 0 with at least three digits
// (more when the count needs them, so the names sort in frame order). Creates the folder when
// missing. Without `force`, an existing file among them fails with EFileError before anything
// is written.
std::vector<std::string> PrepareFrameFiles(const std::string& directory, std::string_view prefix,
                                           int count, bool force);

struct TParsedArguments;

// The PNG compression level of --png-level N (0..9) or --best (9); the fast level by default.
int ParsePngLevel(const TParsedArguments& parsed);
