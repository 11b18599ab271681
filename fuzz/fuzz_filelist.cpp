// Fuzz target: the file-list reader on an arbitrary files.dat. After a
// leading byte-order mark, each line is one entry: without a carriage return
// that ends it and without trailing blanks, its first 80 characters, marked
// too long when more are left. A list of more than 1000 lines stops the run
// with its message.
#include <cstdint>
#include <string_view>

#include "FuzzKit.h"
#include "run/InOut.h"

using namespace INPOUTP;
using namespace LIMITS;
using fuzzkit::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const auto& dir = fuzzkit::Scratch::get();
  fuzzkit::InScratch in;
  dir.write("files.dat", file);
  std::string_view text = file;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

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
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    check(state.files.FLONG(k + 1) == (line.size() > std::size_t(NAMELEN)), "an entry marked too long or not");
    if (line.size() > std::size_t(NAMELEN)) line = line.substr(0, NAMELEN);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    check(state.files.FNAMES(k + 1).trimmed() == line, "an entry is not its line's first 80 characters");
    pos = end + 1;
  }
  return 0;
}
