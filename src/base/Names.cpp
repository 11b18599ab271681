#include "base/Names.h"

namespace names {

bool hasParentPart(std::string_view name) {
  for (;;) {
    const std::size_t slash = name.find('/');
    if (name.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    name.remove_prefix(slash + 1);
  }
}

void appendCsvField(std::string& row, std::string_view name) {
  // One pass over the name: find_first_of searches the set once per character.
  bool plain = true;
  for (const char ch : name) plain &= (ch != ',') & (ch != '"') & (ch != '\r') & (ch != '\n');
  if (plain) {
    row += name;
    return;
  }
  row += '"';
  for (char ch : name) {
    if (ch == '"') row += '"';
    row += ch;
  }
  row += '"';
}

}  // namespace names
