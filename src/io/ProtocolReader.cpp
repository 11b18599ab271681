// Reading Protocol.txt of a finished run.
#include "io/ProtocolReader.h"

#include <iterator>

#include "io/RunFileText.h"

namespace runfiles {

using formats::SKIPS;

Protocol readProtocol(const std::filesystem::path& file, const std::vector<std::string>& names) {
  Protocol p;
  p.entries.resize(names.size());
  Lines f = readLines(file);
  if (!f.opened) return p;
  p.found = true;
  if (!f.problem.empty()) p.notes.push_back("Protocol.txt " + f.problem);
  const std::vector<std::string>& lines = f.lines;
  if (!lines.empty()) p.lastLine = lines.back();
  p.finished = !lines.empty() && lines.back() == formats::DONE;

  // The series lines start after the two control-file lines; a name such as
  // "config.dat:" must not be matched against them.
  std::size_t cursor = 0;
  const std::string listRead = formats::controlFileRead(formats::FILE_LIST);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == listRead) {
      cursor = i + 1;
      break;
    }

  // The lines that can end a name's part of the protocol, built once per name:
  // a name the protocol never mentions is compared with every later line.
  std::string success, skips[std::size(SKIPS)];
  for (std::size_t e = 0; e < names.size(); ++e) {
    const std::string& name = names[e];
    success = formats::entryTreated(name);
    for (std::size_t f = 0; f < std::size(SKIPS); ++f) skips[f] = formats::skipProtocolLine(SKIPS[f], name);
    ProtocolEntry& entry = p.entries[e];
    for (std::size_t i = cursor; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      bool found = false;
      if (l == success) {
        entry.fate = Fate::Treated;
        found = true;
      } else {
        for (std::size_t f = 0; f < std::size(SKIPS); ++f)
          if (l == skips[f]) {
            entry.fate = Fate::Skipped;
            entry.skip = SKIPS[f];
            entry.reason = formats::skipReason(SKIPS[f]);
            found = true;
            break;
          }
      }
      if (!found) continue;
      entry.line = l;
      const std::string refined = formats::refinedFitNotePrefix(name);
      for (std::size_t k = cursor; k < i; ++k)
        if (lines[k].rfind(formats::INVALID_LINE, 0) == 0)
          ++entry.invalidLines;
        else if (lines[k].rfind(refined, 0) == 0)
          entry.refinementNotes.push_back(lines[k].substr(refined.size()));
      cursor = i + 1;
      break;
    }
  }
  return p;
}

}  // namespace runfiles
