// A double as decimal text, the very text of the library's std::to_chars,
// by exact integer arithmetic for the usual magnitudes instead of the
// library's general conversions (the rest goes to those).
#pragma once

namespace decimal {

// The text of std::to_chars(out, out + 32, v, std::chars_format::general, 17):
// 17 significant digits. Returns its end.
char* writeGeneral17(char* out, double v);

// The text of std::to_chars(out, out + 32, v): the fewest digits that read
// back as v (the nearest such to v), fixed or scientific, whichever is
// shorter. Returns its end.
char* writeShortest(char* out, double v);

}  // namespace decimal
