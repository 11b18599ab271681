// The progress line: its text, when it is drawn and cleared, and the built
// program on a pseudo-terminal and on a pipe.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "TestKit.h"
#include "app/Progress.h"

namespace {

using namespace std::chrono_literals;
using progress::Clock;
namespace fs = std::filesystem;

struct LineCase {
  std::string name;
  int done, total;
  std::string series;
  Clock::duration elapsed;
  int width;
  std::string expected;
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class LineTextTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTextTest, ShowsCountNameAndTimes) {
  const LineCase& c = GetParam();
  EXPECT_EQ(progress::lineText(c.done, c.total, c.series, c.elapsed, c.width), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Progress, LineTextTest,
    ::testing::Values(
        LineCase{"EstimateFromTheRateSoFar", 3, 10, "north.dat", 6s, 80, "3/10 north.dat 0:06 elapsed, about 0:14 left"},
        LineCase{"NoEstimateWhenAllAreDone", 10, 10, "north.dat", 65s, 80, "10/10 north.dat 1:05 elapsed"},
        LineCase{"HoursShown", 1, 2, "a", 3725s, 80, "1/2 a 1:02:05 elapsed, about 1:02:05 left"},
        LineCase{"LongNameKeepsItsEnd", 1, 2, "stations/very/long/path/north.dat", 0s, 50,
                 "1/2 ...th/north.dat 0:00 elapsed, about 0:00 left"},
        LineCase{"CutNeverSplitsACharacter", 1, 2, "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC.dat", 0s, 43,
                 "1/2 ....dat 0:00 elapsed, about 0:00 left"},
        LineCase{"ControlCharactersOfTheNameDefused", 1, 2, "a\tb\033[2J\x7F", 0s, 80,
                 "1/2 a?b?[2J? 0:00 elapsed, about 0:00 left"},
        LineCase{"NarrowTerminalCutsTheLine", 1, 2, "north.dat", 0s, 10, "1/2  0:00"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// A progress line on a string, with a clock the test moves.
struct FakeTerminal {
  std::ostringstream screen;
  Clock::time_point now{};
  progress::ProgressLine line{screen, [this] { return now; }, [] { return 80; }};
};

const std::string CLEAR = "\r\033[K";
std::string drawn(const std::string& text) { return "\r" + text + "\033[K"; }

TEST(ProgressLine, RedrawsAtMostTenTimesASecondAndClearsOnce) {
  FakeTerminal t;
  t.line.finish();
  EXPECT_EQ(t.screen.str(), "") << "nothing to clear before a first draw";

  FakeTerminal u;
  u.line.update(1, 4, "a");
  u.now += 50ms;
  u.line.update(2, 4, "b");
  u.now += 60ms;
  u.line.update(3, 4, "c");
  u.line.finish();
  u.line.update(4, 4, "d");
  u.line.tick();
  EXPECT_EQ(u.screen.str(), drawn("1/4 a 0:00 elapsed, about 0:00 left") +
                                drawn("3/4 c 0:00 elapsed, about 0:00 left") + CLEAR);
}

TEST(ProgressLine, TickRedrawsWithTheTimeNow) {
  FakeTerminal t;
  t.line.tick();
  EXPECT_EQ(t.screen.str(), "") << "nothing done yet";
  t.line.update(1, 3, "a");
  t.now += 2s;
  t.line.tick();
  EXPECT_EQ(t.screen.str(), drawn("1/3 a 0:00 elapsed, about 0:00 left") +
                                drawn("1/3 a 0:02 elapsed, about 0:04 left"));
}

// Other output on the same screen: the line steps aside before it and comes
// back once the output's line is complete, never in the middle of one.
TEST(ProgressLine, OtherOutputClearsTheLineWhichReturnsAfterIt) {
  FakeTerminal t;
  progress::SharedTerminalBuf buf(*t.screen.rdbuf(), t.line);
  std::ostream console(&buf);
  console << " Processing a\n";
  t.line.update(1, 2, "a");
  console << ' ' << "Processing b";
  t.now += 1s;
  t.line.update(1, 2, "a");
  t.line.tick();
  console << '\n';
  t.line.finish();
  console << "after\n";
  const std::string line1 = drawn("1/2 a 0:00 elapsed, about 0:00 left");
  const std::string line2 = drawn("1/2 a 0:01 elapsed, about 0:01 left");
  EXPECT_EQ(t.screen.str(), " Processing a\n" + line1 + CLEAR + " Processing b\n" + line2 + CLEAR + "after\n");
}

// The built program, its console and errors going to one terminal.
struct Screen {
  int status = -1;
  std::string text;  // as the terminal got it, line ends "\r\n"
};

Screen onTerminal(const testkit::WorkDir& w, const std::string& args, const std::string& term) {
  const std::string out = (w.path() / ".screen").string();
  const std::string program = testkit::shellQuoted(REDUVAV_BINARY) + " " + args;
  const std::string cmd = "cd " + testkit::shellQuoted(w.path().string()) + " && TERM=" + term +
                          " script -qfec " + testkit::shellQuoted(program) + " /dev/null </dev/null >" +
                          testkit::shellQuoted(out);
  const int rc = std::system(cmd.c_str());
  Screen s;
  s.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  s.text = w.read(".screen");
  fs::remove(out);
  return s;
}

// What the terminal shows in the end: carriage returns, line feeds, erasing
// to the end of the line and plain text played on a screen without limits.
std::string finalScreen(const std::string& output) {
  std::vector<std::string> lines(1);
  std::size_t col = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    std::string& line = lines.back();
    const char c = output[i];
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      col = 0;
    } else if (output.compare(i, 3, "\033[K") == 0) {
      line.resize(std::min(line.size(), col));
      i += 2;
    } else {
      if (line.size() <= col) line.resize(col + 1, ' ');
      line[col++] = c;
    }
  }
  std::string screen;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (i + 1 < lines.size() || !lines[i].empty()) screen += lines[i] + "\n";
  return screen;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The shipped example in `w`, with `list` as its files.dat; sub/north.dat is
// one more series, whose result folder out/sub/ is missing.
void setUpExample(const testkit::WorkDir& w, const std::string& list) {
  const fs::path example = fs::path(REDUVAV_SOURCE_DIR) / "examples" / "monthly";
  w.write("config.dat", readFile(example / "config.dat"));
  w.write("data/north.dat", readFile(example / "data" / "north.dat"));
  w.write("data/sub/north.dat", readFile(example / "data" / "north.dat"));
  w.write("data/south.dat", readFile(example / "data" / "south.dat"));
  w.write("files.dat", list);
  w.mkdir("out");
}

struct TerminalCase {
  std::string name;
  std::string list;    // files.dat of the example
  std::string config;  // replaces config.dat when not empty
  std::string args;
  std::string term;
  bool shown;
  int status;
  std::string screen;  // in the end
  friend void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramOnTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(ProgramOnTerminal, ShowsTheLineAndLeavesNoTraceOfIt) {
  const TerminalCase& c = GetParam();
  testkit::WorkDir w;
  setUpExample(w, c.list);
  if (!c.config.empty()) w.write("config.dat", c.config);
  const Screen s = onTerminal(w, c.args, c.term);
  EXPECT_EQ(s.status, c.status);
  EXPECT_EQ(finalScreen(s.text), c.screen) << s.text;
  if (c.shown) {
    EXPECT_NE(s.text.find("\r1/2 "), std::string::npos) << s.text;
  } else {
    EXPECT_EQ(s.text.find('\033'), std::string::npos) << s.text;
  }
}

const std::string EXAMPLE_SCREEN = " Processing north.dat\n Processing south.dat\n";
// A resolution the series reader does not know stops the run at the first
// series file it finds: here the second entry, after one entry is done.
const std::string WEEKLY_CONFIG = "data/\nout/\n1991 2010\nweekly\n1\n1\n0.0 0.2\n-0.01 0.01\n1\n1.0\n2\n";

INSTANTIATE_TEST_SUITE_P(
    Progress, ProgramOnTerminal,
    ::testing::Values(
        TerminalCase{"Shown", "north.dat\nsouth.dat\n", "", "", "xterm", true, 0, EXAMPLE_SCREEN},
        TerminalCase{"NotWithQuiet", "north.dat\nsouth.dat\n", "", "--quiet", "xterm", false, 0, ""},
        TerminalCase{"QuietKeepsSkipsAndStops", "missing.dat\nnorth.dat\n", WEEKLY_CONFIG, "-q", "xterm", false, 1,
                     " Cannot find file missing.dat. Skipping\n Invalid resolution specification\n"},
        TerminalCase{"NotOnADumbTerminal", "north.dat\nsouth.dat\n", "", "", "dumb", false, 0, EXAMPLE_SCREEN},
        TerminalCase{"ClearedAtAStop", "missing.dat\nnorth.dat\n", WEEKLY_CONFIG, "", "xterm", true, 1,
                     " Processing missing.dat\n Cannot find file missing.dat. Skipping\n"
                     " Processing north.dat\n Invalid resolution specification\n"},
        TerminalCase{"ClearedAtAnError", "north.dat\nsub/north.dat\n", "", "", "xterm", true, 2,
                     " Processing north.dat\n Processing sub/north.dat\n"
                     "reduvav: out/Res_sub/north.dat: cannot be created: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

// Ctrl-C typed on the terminal: the run ends as the signal ends it (130 in
// the shell) and the terminal is left without the progress line.
TEST(ProgramOnTerminal, ClearedAfterAnInterrupt) {
  testkit::WorkDir w;
  std::string list;
  for (int k = 0; k < 1000; ++k) list += "north.dat\n";
  setUpExample(w, list);
  const std::string out = (w.path() / ".screen").string();
  const std::string program = testkit::shellQuoted(REDUVAV_BINARY) + " -j 1";
  // script hands its input to the terminal, whose line discipline turns the
  // ^C byte into SIGINT for the program.
  const std::string cmd = "cd " + testkit::shellQuoted(w.path().string()) +
                          " && (sleep 1; printf '\\003') | TERM=xterm script -qfec " + testkit::shellQuoted(program) +
                          " /dev/null >" + testkit::shellQuoted(out);
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 130);
  const std::string text = w.read(".screen");
  ASSERT_NE(text.find("elapsed"), std::string::npos) << "no progress line was shown";
  const std::string screen = finalScreen(text);
  const std::string last = screen.substr(screen.rfind('\n', screen.size() - 2) + 1);
  EXPECT_EQ(last.find("elapsed"), std::string::npos) << last;
  EXPECT_LT(text.rfind("\r\033[K"), text.size());
  EXPECT_GT(text.rfind("\r\033[K"), text.rfind("elapsed"));
}

// Standard error on a pipe gets exactly what it got before the line existed.
TEST(ProgramOnPipe, StandardErrorGetsNoByteOfTheLine) {
  struct {
    std::string list;
    std::string errors;
  } cases[] = {
      {"north.dat\nsouth.dat\n", ""},
      {"north.dat\nsub/north.dat\n", "reduvav: out/Res_sub/north.dat: cannot be created: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    testkit::WorkDir w;
    setUpExample(w, c.list);
    const std::string err = (w.path() / ".pipe").string();
    const std::string cmd = "cd " + testkit::shellQuoted(w.path().string()) + " && TERM=xterm " +
                            testkit::shellQuoted(REDUVAV_BINARY) + " 2>&1 >/dev/null | cat >" +
                            testkit::shellQuoted(err);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(w.read(".pipe"), c.errors) << c.list;
  }
}

}  // namespace
