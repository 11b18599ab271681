// Fuzz target: the file-list reader on an arbitrary files.dat. Each line is
// one entry of its first 80 characters; a list of more than 1000 lines stops
// the run with its message.
#include <cstdint>
#include <string_view>

#include "FuzzKit.h"
#include "InOut.h"

using namespace INPOUTP;
using fuzzkit::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto& dir = fuzzkit::Scratch::get();
  fuzzkit::InScratch in;
  dir.write("files.dat", text);

  std::string c, e;
  fuzzkit::ReaderState state;
  const int status =
      fuzzkit::callReader([](RunContext& run, fuzzkit::ReaderState& s) { READFILELIST(run, s.files); }, state, c, e);

  const std::size_t lines = fuzzkit::countLines(text);
  if (lines > MAXFILES) {
    check(status == EXIT_STOP && c == " Stop: Number of files in files.dat should be less or equal 1000\n",
          "a list over 1000 lines without its stop");
    return 0;
  }
  check(status == 0 && c.empty() && e.empty(), "a list that fits was refused");
  check(state.files.NFILES == static_cast<std::int32_t>(lines), "NFILES is not the number of lines");
  std::size_t pos = 0;
  for (int k = 0; k < state.files.NFILES; ++k) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.size() > std::size_t(NAMELEN)) line = line.substr(0, NAMELEN);
    const std::string_view name = state.files.FNAMES(k + 1).trimmed();
    std::size_t keep = line.size();
    while (keep > 0 && line[keep - 1] == ' ') --keep;
    check(name == line.substr(0, keep), "an entry is not its line's first 80 characters");
    pos = end + 1;
  }
  return 0;
}
