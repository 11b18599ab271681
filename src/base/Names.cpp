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
  if (name.find_first_of(",\"\r\n") == std::string_view::npos) {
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
