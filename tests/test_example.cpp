// The shipped example: a run of examples/monthly gives exactly the excerpts
// that the README's user guide shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestKit.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, line ends included. A file that cannot be
// opened gives an empty string, not an error, so a missing file shows up only in a later
// comparison or search.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fenced blocks of the user guide, each as its lines.
std::vector<std::vector<std::string>> guideBlocks() {
  const std::string readme = readFile(fs::path(REDUVAV_SOURCE_DIR) / "README.md");
  // The guide runs from its marker to the next HTML comment; searching from begin + 1 keeps the
  // marker from matching itself. With no later comment, end is npos and substr takes the rest of
  // the text. Without the marker, substr throws and the test fails.
  const auto begin = readme.find("<!-- user-guide -->");
  const auto end = readme.find("<!-- ", begin + 1);
  const auto lines = testkit::splitLines(readme.substr(begin, end - begin));
  std::vector<std::vector<std::string>> blocks;
  bool inside = false;
  for (const auto& l : lines) {
    // Only the first three characters count, so an opening fence may carry a language tag. Fence
    // lines flip the state and are not stored: the first opens a block, the second closes it.
    if (l.rfind("```", 0) == 0) {
      inside = !inside;
      if (inside) blocks.emplace_back();
    } else if (inside) {
      blocks.back().push_back(l);
    }
  }
  return blocks;
}

// Gives the first block whose first line begins with the given text, or null. The pointer refers
// into blocks, which must outlive it.
const std::vector<std::string>* blockStartingWith(const std::vector<std::vector<std::string>>& blocks,
                                                  const std::string& first) {
  for (const auto& b : blocks)
    if (!b.empty() && b.front().rfind(first, 0) == 0) return &b;
  return nullptr;
}

TEST(ShippedExample, GivesTheResultsThatTheUserGuideShows) {
  const fs::path example = fs::path(REDUVAV_SOURCE_DIR) / "examples" / "monthly";
  testkit::WorkDir w;
  // The inputs are copied, so the run writes its outputs in the work directory and not among the
  // sources.
  for (const char* f : {"config.dat", "files.dat", "data/north.dat", "data/south.dat"})
    w.write(f, readFile(example / f));
  w.mkdir("out");
  const auto r = w.run();
  ASSERT_EQ(r.status, 0) << r.console << r.errors;
  EXPECT_EQ(r.console, " Processing north.dat\n Processing south.dat\n");
  // A first run is clean: no warning, every line of the series read.
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(
      w.lines("Protocol.txt"),
      (std::vector<std::string>{"", "File config.dat: successfully processed", "File files.dat: successfully processed",
                                "Processing file north.dat", "File north.dat successfully processed",
                                "Processing file south.dat", "File south.dat successfully processed", "Done"}));

  const auto blocks = guideBlocks();
  const auto* config = blockStartingWith(blocks, "data/");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(*config, w.lines("config.dat"));

  const auto* stats = blockStartingWith(blocks, "File,");
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(*stats, w.lines("out/Statistics.csv"));

  const auto* res = blockStartingWith(blocks, "Lambda, Coeffs");
  ASSERT_NE(res, nullptr);
  const auto file = w.lines("out/Res_north.dat");
  ASSERT_GE(file.size(), 4u);
  // The excerpt must open with the file's first four lines and close with its last one.
  for (std::size_t n = 0; n < 4; ++n) EXPECT_EQ((*res)[n], file[n]);
  EXPECT_EQ(res->back(), file.back());
  // Lines in between need only occur somewhere in the result file; "..." marks the omitted part.
  for (const auto& l : *res)
    if (l != "...") {
      EXPECT_NE(std::find(file.begin(), file.end(), l), file.end()) << l;
    }
}

// A series file with a heading line: the heading is reported as the invalid
// line 1 and the results are those of the file without it.
TEST(ShippedExample, HeadingLineIsSkippedAndChangesNothing) {
  const fs::path example = fs::path(REDUVAV_SOURCE_DIR) / "examples" / "monthly";
  testkit::WorkDir plain, headed;
  for (const testkit::WorkDir* w : {&plain, &headed}) {
    w->write("config.dat", readFile(example / "config.dat"));
    w->write("files.dat", "north.dat\n");
    w->mkdir("out");
  }
  plain.write("data/north.dat", readFile(example / "data" / "north.dat"));
  // The headed series is stored under the same name as the plain one, because the name appears in
  // the result file's name and in the table, which are compared whole below.
  headed.write("data/north.dat", readFile(fs::path(REDUVAV_SOURCE_DIR) / "tests" / "data" / "north_with_heading.dat"));
  ASSERT_EQ(plain.run().status, 0);
  ASSERT_EQ(headed.run().status, 0);
  EXPECT_TRUE(testkit::contains(headed.lines("Protocol.txt"), "Invalid format. Line    1 skipped"));
  EXPECT_FALSE(testkit::contains(plain.lines("Protocol.txt"), "Invalid format. Line    1 skipped"));
  EXPECT_EQ(headed.read("out/Res_north.dat"), plain.read("out/Res_north.dat"));
  EXPECT_EQ(headed.read("out/Statistics.csv"), plain.read("out/Statistics.csv"));
}

}  // namespace
