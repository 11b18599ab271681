// Series names come from files.dat and may hold any bytes. These helpers turn
// them into text that is safe in each place the report puts them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace REPORT {

// Appends code point cp encoded as UTF-8.
void appendUtf8(std::string& out, std::uint32_t cp);

// Valid UTF-8 with every control character shown as its visible symbol (a
// carriage return as U+240D) and every byte that is not UTF-8 as U+FFFD.
std::string readableText(std::string_view raw);

// readableText, then HTML-escaped for element text and quoted attributes.
std::string html(std::string_view raw);

// A relative path for an href or src: every byte outside the unreserved set
// and the path separator is percent-encoded.
std::string urlPath(std::string_view path);

}  // namespace REPORT
