/*
 * Turns arbitrary bytes into text for a page and paths for links. For page text, html first runs
 * readableText, which walks the input one UTF-8 sequence at a time through utf8Length and writes
 * its substitutes with appendUtf8, then escapes the markup characters. urlPath stands apart: it
 * encodes the raw bytes without that clean-up, so a path still names the same bytes once decoded.
 */
#include "Escape.h"

#include <cstdint>

namespace REPORT {

// The value range sets the length, one to four bytes; U+FFFD, for example, becomes EF BF BD. cp is
// not checked, so the caller must pass a valid code point.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i] (overlong forms,
// surrogates and values above U+10FFFF are not), or 0.
std::size_t utf8Length(std::string_view s, std::size_t i, std::uint32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t len;
  std::uint32_t min;
  if (c < 0x80) return cp = c, 1;
  // The lead byte gives the length, its payload bits and the smallest value that needs this
  // length; min is compared at the end.
  if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
  else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
  else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
  else return 0;
  // Must come before the loop, which reads up to len - 1 bytes past i.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // C0 80 decodes to 0, below the minimum 0x80 of two bytes, and is refused as overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string readableText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    std::uint32_t cp = 0;
    std::size_t len = utf8Length(raw, i, cp);
    if (len == 0) {
      appendUtf8(out, 0xFFFD);
      // Only one byte is skipped, so valid text right after a broken lead byte survives: E2 41 42
      // gives U+FFFD, then AB.
      ++i;
      continue;
    }
    if (cp < 0x20) appendUtf8(out, 0x2400 + cp);  // the control pictures block
    else if (cp == 0x7F) appendUtf8(out, 0x2421);
    else if (cp >= 0x80 && cp < 0xA0) appendUtf8(out, 0xFFFD);
    else out.append(raw.substr(i, len));
    i += len;
  }
  return out;
}

std::string html(std::string_view raw) {
  std::string t = readableText(raw), out;
  out.reserve(t.size());
  // Going byte by byte is enough, as bytes of multi-byte sequences are 0x80 or above and cannot
  // match these ASCII characters.
  for (char c : t) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string urlPath(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    // Without the cast a negative char would index before the start of hex.
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace REPORT
