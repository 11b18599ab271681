// Line files under a file size limit: a line that does not fit is taken back
// whole, wherever the limit cuts it, and the file goes on from where it was.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ChildKit.h"
#include "io/LineFiles.h"

namespace {

namespace fs = std::filesystem;
using childkit::SizeLimit;
using childkit::slurp;

struct CutCase {
  const char* what;
  rlim_t limit;  // bytes the file may hold; the first line takes 10
};

TEST(LineFiles, ALineBeyondTheSizeLimitIsTakenBackWhole) {
  const CutCase cases[] = {
      {"the limit falls inside the line", 14},
      {"the limit falls where the line begins", 10},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path p = fs::path(testing::TempDir()) / "line_files_limit.txt";
    std::FILE* f = linefiles::create(p.string());
    ASSERT_NE(f, nullptr);
    {
      SizeLimit limit(c.limit);
      EXPECT_TRUE(linefiles::putLine(f, "first 123"));
      errno = 0;
      EXPECT_FALSE(linefiles::putLine(f, "second line, too long"));
      EXPECT_EQ(errno, EFBIG);
      EXPECT_EQ(slurp(p), "first 123\n");
      // Lines written together are taken back together.
      errno = 0;
      EXPECT_FALSE(linefiles::putLines(f, "ab\ncd\nef\n"));
      EXPECT_EQ(errno, EFBIG);
      EXPECT_EQ(slurp(p), "first 123\n");
    }
    // The next line starts where the cut one began.
    EXPECT_TRUE(linefiles::putLine(f, "abc"));
    std::fclose(f);
    EXPECT_EQ(slurp(p), "first 123\nabc\n");
    fs::remove(p);
  }
}

}  // namespace
