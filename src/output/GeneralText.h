// A double in 17 significant digits, the text of
// std::to_chars(first, last, v, std::chars_format::general, 17), exact
// integer arithmetic for the usual magnitudes instead of the library's
// general conversion.
#pragma once

namespace uncertainty {

// The text of v into out (room for 32 characters); returns its end.
char* writeGeneral17(char* out, double v);

}  // namespace uncertainty
