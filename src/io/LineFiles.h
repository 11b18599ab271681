// Output files written line by line, each line reaching the operating system
// as it is written: a kill, a full disk or a size limit loses at most the
// line being written, and a file never ends in a part of a line.
#pragma once

#include <cstdio>
#include <string_view>

namespace linefiles {

// Creates or empties the file, unbuffered; null with errno on failure.
std::FILE* create(std::string_view path);

// Writes the text and a line feed in one write. On failure (errno set) the
// file is cut back to where the line began and false is returned.
bool putLine(std::FILE* f, std::string_view text);

// Writes whole lines, each with its line feed, in one write. On failure
// (errno set) the file is cut back to where they began and false is returned.
bool putLines(std::FILE* f, std::string_view lines);

}  // namespace linefiles
