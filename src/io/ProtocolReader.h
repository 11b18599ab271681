// Protocol.txt of a finished run: what it says about each entry of the list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Formats.h"

namespace runfiles {

// What the protocol says about one entry of the file list.
enum class Fate { Treated, Skipped, Unknown };
struct ProtocolEntry {
  Fate fate = Fate::Unknown;
  std::optional<formats::Skip> skip;  // why, with Skipped
  std::string reason;                 // the reason of a skip, e.g. "Too few valid points"
  std::string line;                   // the protocol line that tells the fate
  int invalidLines = 0;               // "Invalid format" lines of this series
  std::vector<std::string> refinementNotes;  // what its refinement held, fixed or kept, without the prefix
};
struct Protocol {
  bool found = false;
  bool finished = false;  // ends with "Done"
  std::string lastLine;
  std::vector<ProtocolEntry> entries;  // parallel to the file list
  std::vector<std::string> notes;      // why it could not be read whole
};
// Follows the protocol through the file list in order.
Protocol readProtocol(const std::filesystem::path& file, const std::vector<std::string>& names);

}  // namespace runfiles
