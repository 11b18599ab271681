#include "io/ProtocolBatch.h"

namespace INPOUTP {

namespace {

// Large enough that a write's cost is spread over a thousand lines, small
// enough to be nothing beside a series.
constexpr std::size_t PROTOCOL_BATCH_BYTES = 64 * 1024;

}  // namespace

void ProtocolBatch::console(std::string_view text) {
  flush();
  run_.console(text);
}

void ProtocolBatch::protocol(std::string_view text) {
  pending_.append(text).push_back('\n');
  ends_.push_back(pending_.size());
  if (pending_.size() >= PROTOCOL_BATCH_BYTES) flush();
}

void ProtocolBatch::flush() {
  if (pending_.empty()) return;
  std::string lines;
  std::vector<std::size_t> ends;
  lines.swap(pending_);
  ends.swap(ends_);
  if (run_.protocolTable.putLines(lines)) {
    // Keeps the room for the next lines.
    lines.clear();
    ends.clear();
    lines.swap(pending_);
    ends.swap(ends_);
    return;
  }
  // Line by line, so that the file keeps every line that fits and the line
  // that does not ends the run with its error.
  std::size_t begin = 0;
  for (const std::size_t end : ends) {
    run_.protocol(std::string_view(lines).substr(begin, end - 1 - begin));
    begin = end;
  }
}

}  // namespace INPOUTP
