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

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fenced blocks of the user guide, each as its lines.
std::vector<std::vector<std::string>> guideBlocks() {
  const std::string readme = readFile(fs::path(REDUVAV_SOURCE_DIR) / "README.md");
  const auto begin = readme.find("<!-- user-guide -->");
  const auto end = readme.find("<!-- ", begin + 1);
  const auto lines = testkit::splitLines(readme.substr(begin, end - begin));
  std::vector<std::vector<std::string>> blocks;
  bool inside = false;
  for (const auto& l : lines) {
    if (l.rfind("```", 0) == 0) {
      inside = !inside;
      if (inside) blocks.emplace_back();
    } else if (inside) {
      blocks.back().push_back(l);
    }
  }
  return blocks;
}

const std::vector<std::string>* blockStartingWith(const std::vector<std::vector<std::string>>& blocks,
                                                  const std::string& first) {
  for (const auto& b : blocks)
    if (!b.empty() && b.front().rfind(first, 0) == 0) return &b;
  return nullptr;
}

TEST(ShippedExample, GivesTheResultsThatTheUserGuideShows) {
  const fs::path example = fs::path(REDUVAV_SOURCE_DIR) / "examples" / "monthly";
  testkit::WorkDir w;
  for (const char* f : {"config.dat", "files.dat", "data/north.dat", "data/south.dat"})
    w.write(f, readFile(example / f));
  w.mkdir("out");
  const auto r = w.run();
  ASSERT_EQ(r.status, 0) << r.console << r.errors;
  EXPECT_EQ(r.console, " Processing north.dat\n Processing south.dat\n");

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
  for (std::size_t n = 0; n < 4; ++n) EXPECT_EQ((*res)[n], file[n]);
  EXPECT_EQ(res->back(), file.back());
  for (const auto& l : *res)
    if (l != "...") {
      EXPECT_NE(std::find(file.begin(), file.end(), l), file.end()) << l;
    }
}

}  // namespace
