// Fuzz target: the parser of one series line. The first byte picks the
// resolution, the rest is the line as the reader passes it (at most 256
// characters, no line feed). A line that parses gives a finite value and
// keeps its items when blanks go in front or anything follows a blank; the
// quick reading of the common line agrees with the item-by-item one.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzKit.h"
#include "run/InOut.h"

using namespace INPOUTP;
using namespace LIMITS;
using fuzzkit::check;

namespace {

struct Items {
  bool ok;
  std::int32_t year = 0, month = 0, day = 0;
  float value = 0;
  bool operator==(const Items& o) const {
    return ok == o.ok && (!ok || (year == o.year && month == o.month && day == o.day &&
                                  std::signbit(value) == std::signbit(o.value) && value == o.value));
  }
};

Items parse(std::string_view line, Resolution res) {
  Items it;
  it.ok = parseSeriesLine(line, res, it.year, it.month, it.day, it.value);
  return it;
}

Items parseByItems(std::string_view line, Resolution res) {
  Items it;
  it.ok = parseSeriesLineByItems(line, res, it.year, it.month, it.day, it.value);
  return it;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr Resolution kinds[3] = {Resolution::Daily, Resolution::Monthly, Resolution::Annual};
  const Resolution res = kinds[data[0] % 3];
  std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  if (line.size() > std::size_t(LINELEN)) line = line.substr(0, LINELEN);
  if (line.find('\n') != std::string_view::npos) return -1;

  const Items it = parse(line, res);
  check(parseByItems(line, res) == it, "the quick reading differs from the item-by-item one");
  if (!it.ok) return 0;
  check(std::isfinite(it.value), "a value that is not finite was accepted");
  check(parse("  \t" + std::string(line), res) == it, "leading blanks changed the items");
  check(parse(std::string(line) + " ,/x*9 nan", res) == it, "text after the items changed them");
  return 0;
}
