// The batch driver as a whole: protocol, console, statistics header and exit
// status of complete runs in a fresh working directory.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "TestKit.h"
#include "run/InOut.h"

using testkit::Config;
using testkit::WorkDir;
using Lines = std::vector<std::string>;

namespace {

using testkit::CONFIG_OK;
using testkit::HEADER_ANNUAL;
using testkit::HEADER_SEASONAL;
using testkit::FILES_OK;

// Seven monthly points: enough to be fitted.
const std::string SEVEN_MONTHS = "2000 1 5\n2000 2 4\n2000 3 6\n2000 4 5\n2000 5 4\n2000 6 6\n2000 7 5\n";

// A search of one pass with eleven candidates: quick, and it keeps a fit.
Config fittingConfig() {
  Config c;
  c.ranges = {"0 3e-9"};
  return c;
}

Lines withFrame(const Lines& body) {
  Lines l = {"", CONFIG_OK, FILES_OK};
  l.insert(l.end(), body.begin(), body.end());
  l.push_back("Done");
  return l;
}

}  // namespace

TEST(Driver, EmptyListGivesHeaderAndDoneOnly) {
  struct Case {
    const char* resol;
    const std::string& header;
  };
  // The header follows the word even when no series will check it.
  const Case cases[] = {{"monthly", HEADER_SEASONAL}, {"daily", HEADER_SEASONAL},
                        {"annual", HEADER_ANNUAL},    {"annual ", HEADER_ANNUAL},
                        {"Annual", HEADER_SEASONAL},  {"weekly", HEADER_SEASONAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resol);
    WorkDir w;
    Config cfg;
    cfg.resol = c.resol;
    w.setUp(cfg, {});
    auto r = w.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(testkit::withoutWarnings(r.errors), "");
    EXPECT_EQ(w.lines("Protocol.txt"), withFrame({}));
    EXPECT_EQ(w.read("out/Statistics.csv"), c.header + "\n");
  }
}

// The streams a run is given live no longer than the call: what a later run
// says goes to that run's streams, here standard output.
TEST(Driver, RunLeavesNoneOfItsCallersStreamsBehind) {
  WorkDir w;
  w.setUp(Config{}, {"missing.dat"});
  EXPECT_EQ(w.run().status, 0);  // its streams are gone now
  std::ostringstream out;
  std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
  REDUVAV::RunOptions options;
  options.directory = w.path().string();
  const int status = REDUVAV::run(options, std::cout, std::cerr);
  std::cout.rdbuf(saved);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.str(), " Processing missing.dat\n Cannot find file missing.dat. Skipping\n");
}

TEST(Driver, MissingSeriesAmongPresentOnes) {
  WorkDir w;
  w.setUp(fittingConfig(), {"a.dat", "missing.dat", "b.dat"});
  w.write("in/a.dat", SEVEN_MONTHS);
  w.write("in/b.dat", SEVEN_MONTHS);
  auto r = w.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testkit::withoutWarnings(r.errors), "");
  EXPECT_EQ(r.console,
            " Processing a.dat\n Processing missing.dat\n Cannot find file missing.dat. Skipping\n"
            " Processing b.dat\n");
  EXPECT_EQ(w.lines("Protocol.txt"),
            withFrame({"Processing file a.dat", "File a.dat successfully processed",
                       "File not found: missing.dat. Skipping", "Processing file b.dat",
                       "File b.dat successfully processed"}));
  auto stats = w.lines("out/Statistics.csv");
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(stats[0], HEADER_SEASONAL);
  EXPECT_EQ(stats[1].rfind("a.dat,", 0), 0u) << stats[1];
  EXPECT_EQ(stats[2].rfind("b.dat,", 0), 0u) << stats[2];
  EXPECT_TRUE(w.exists("out/Res_a.dat"));
  EXPECT_TRUE(w.exists("out/Res_b.dat"));
  EXPECT_FALSE(w.exists("out/Res_missing.dat"));
}

// Nothing is cleared between entries: a missing file leaves the previous
// series as it was, a file without points in the period leaves its years.
TEST(Driver, SkippedSeriesLeavesThePreviousSeriesInPlace) {
  struct Case {
    const char* second;  // content of the second file, or null for a missing one
    int ndata;
  };
  const Case cases[] = {{nullptr, 9}, {"", 0}, {"1850 1 1\nheading\n", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second ? c.second : "missing");
    WorkDir w;
    w.setUp(Config(), {"a.dat", "b.dat"});
    w.write("in/a.dat", "1999 1 5\n" + SEVEN_MONTHS + "2001 12 7\n");
    if (c.second) w.write("in/b.dat", c.second);
    w.run();
    EXPECT_EQ(w.state().series.NDATA, c.ndata);
    EXPECT_EQ(w.state().series.FIRSTYR, 1999);
    EXPECT_EQ(w.state().series.LASTYR, 2001);
    EXPECT_EQ(w.state().series.YDATA(9), 7.0);
  }
}

TEST(Driver, EntryWithTrailingBlanksShowsWithoutThem) {
  WorkDir w;
  w.setUp(fittingConfig(), {"a.dat   "});
  w.write("in/a.dat", SEVEN_MONTHS);
  auto r = w.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, " Processing a.dat\n");
  EXPECT_EQ(w.lines("Protocol.txt"), withFrame({"Processing file a.dat", "File a.dat successfully processed"}));
  EXPECT_TRUE(w.exists("out/Res_a.dat"));
}

TEST(Driver, EmptyEntryIsHandedToTheReader) {
  struct Case {
    const char* name;
    const char* indir;
    std::string console;
    Lines protocol;
  };
  // Under a directory prefix the empty name is the directory itself, which
  // opens and holds no lines; under an empty prefix there is nothing to open.
  const Case cases[] = {
      {"directory prefix", "in/", " Processing \n Too few valid points in . Skipping\n",
       {"Processing file ", "Too few valid points in: . Skipping"}},
      {"empty prefix", "", " Processing \n Cannot find file . Skipping\n", {"File not found: . Skipping"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir w;
    Config cfg;
    cfg.indir = c.indir;
    w.setUp(cfg, {""});
    auto r = w.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, c.console);
    EXPECT_EQ(w.lines("Protocol.txt"), withFrame(c.protocol));
  }
}

TEST(Driver, EmptyInputPrefixOpensBareNames) {
  WorkDir w;
  Config cfg = fittingConfig();
  cfg.indir = "";
  w.setUp(cfg, {"a.dat"});
  w.write("a.dat", SEVEN_MONTHS);
  auto r = w.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(w.lines("Protocol.txt"), withFrame({"Processing file a.dat", "File a.dat successfully processed"}));
}

TEST(Driver, SeriesPathThatIsADirectoryHasTooFewPoints) {
  WorkDir w;
  w.setUp(Config(), {"sub"});
  w.mkdir("in/sub");
  auto r = w.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, " Processing sub\n Too few valid points in sub. Skipping\n");
  EXPECT_EQ(w.lines("Protocol.txt"), withFrame({"Processing file sub", "Too few valid points in: sub. Skipping"}));
}

TEST(Driver, SecondRunLeavesNothingOfTheFirst) {
  WorkDir w;
  w.setUp(fittingConfig(), {"a.dat", "b.dat", "missing.dat"});
  w.write("in/a.dat", SEVEN_MONTHS);
  w.write("in/b.dat", SEVEN_MONTHS);
  ASSERT_EQ(w.run().status, 0);
  ASSERT_EQ(w.lines("out/Statistics.csv").size(), 3u);

  w.write("files.dat", "b.dat\n");
  auto r = w.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, " Processing b.dat\n");
  EXPECT_EQ(w.lines("Protocol.txt"), withFrame({"Processing file b.dat", "File b.dat successfully processed"}));
  auto stats = w.lines("out/Statistics.csv");
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0], HEADER_SEASONAL);
  EXPECT_EQ(stats[1].rfind("b.dat,", 0), 0u);

  // A run that stops early also starts its protocol afresh.
  w.write("config.dat", "in/\nout/\n1990 2000\nmonthly\n9\n");
  r = w.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(w.lines("Protocol.txt"), (Lines{"", "Stop: Number of exponential components should be less or equal 5"}));
}

TEST(Driver, StatisticsGoToTheOutputPrefixAndProtocolToTheWorkingDirectory) {
  struct Case {
    const char* outdir;
    const char* statsPath;
    const char* resultPath;
  };
  // The prefix is put in front of the names as it stands, separator or not.
  const Case cases[] = {{"out/", "out/Statistics.csv", "out/Res_a.dat"},
                        {"out/run1_", "out/run1_Statistics.csv", "out/run1_Res_a.dat"},
                        {"", "Statistics.csv", "Res_a.dat"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outdir);
    WorkDir w;
    Config cfg = fittingConfig();
    cfg.outdir = c.outdir;
    w.setUp(cfg, {"a.dat"});
    w.write("in/a.dat", SEVEN_MONTHS);
    auto r = w.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(w.lines(c.statsPath).at(0), HEADER_SEASONAL);
    EXPECT_TRUE(w.exists(c.resultPath));
    EXPECT_TRUE(w.exists("Protocol.txt"));
    EXPECT_FALSE(w.exists("out/Protocol.txt"));
    EXPECT_EQ(w.lines("Protocol.txt").back(), "Done");
  }
}

TEST(Driver, StatisticsThatCannotBeCreatedEndTheRunAfterTheControlFiles) {
  WorkDir w;
  Config cfg;
  cfg.outdir = "nowhere/";
  w.setUp(cfg, {"a.dat"});
  w.write("in/a.dat", SEVEN_MONTHS);
  auto r = w.run();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.errors.rfind("reduvav: nowhere/Statistics.csv: ", 0), 0u) << r.errors;
  EXPECT_EQ(testkit::splitLines(r.errors).size(), 1u);
  EXPECT_EQ(w.lines("Protocol.txt"), (Lines{"", CONFIG_OK, FILES_OK}));
}

// The program itself: exit status, console and everything written before the
// end reaches the files.
TEST(Driver, ProgramExitStatusAndOutputs) {
  struct Case {
    const char* name;
    std::string config;
    int status;
    std::string console;
    Lines protocol;
  };
  const Case cases[] = {
      {"completed run with a skipped series", fittingConfig().text(), 0,
       " Processing a.dat\n Processing gone.dat\n Cannot find file gone.dat. Skipping\n",
       withFrame({"Processing file a.dat", "File a.dat successfully processed", "File not found: gone.dat. Skipping"})},
      {"own stop", "in/\nout/\n1990 2000\nmonthly\n0\n", 1,
       " Stop: Number of exponential components should be at least 1\n",
       {"", "Stop: Number of exponential components should be at least 1"}},
      {"invalid resolution at the first series", "in/\nout/\n1990 2000\nyearly\n1\n0\n0 0\n1\n1\n1\n", 1,
       " Processing a.dat\n Invalid resolution specification\n", {"", CONFIG_OK, FILES_OK, "Processing file a.dat"}},
      {"unreadable unchecked record", "in/\nout/\n1990 2000\nmonthly\none\n", 2, "", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir w;
    w.setUp(Config(), {"a.dat", "gone.dat"});
    w.write("config.dat", c.config);
    w.write("in/a.dat", SEVEN_MONTHS);
    auto r = w.runProgram();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.console, c.console);
    EXPECT_EQ(w.lines("Protocol.txt"), c.protocol);
    // The statistics table exists once the file list is read, with its header.
    EXPECT_EQ(w.exists("out/Statistics.csv"), c.protocol.size() >= 3);
    if (c.protocol.size() >= 3) {
      EXPECT_EQ(w.lines("out/Statistics.csv").at(0), HEADER_SEASONAL);
    }
    if (c.status == 2) {
      EXPECT_EQ(r.errors.rfind("reduvav: config.dat: ", 0), 0u) << r.errors;
      EXPECT_EQ(testkit::splitLines(r.errors).size(), 1u);
    } else {
      EXPECT_EQ(testkit::withoutWarnings(r.errors), "");
    }
  }
}

TEST(Driver, ProtocolThatCannotBeCreated) {
  WorkDir w;
  w.setUp(Config(), {"a.dat"});
  w.mkdir("Protocol.txt");
  auto r = w.run();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.errors.rfind("reduvav: Protocol.txt: ", 0), 0u) << r.errors;
  EXPECT_EQ(testkit::splitLines(r.errors).size(), 1u);
  EXPECT_FALSE(w.exists("out/Statistics.csv"));
}

// A path holding a NUL byte names no file: it must not be shortened to the
// part before the NUL.
TEST(Driver, PrefixWithANulByteNamesNoFile) {
  WorkDir w;
  Config cfg;
  cfg.outdir = std::string("res\0", 4);
  w.setUp(cfg, {});
  auto r = w.run();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.errors.rfind("reduvav: res", 0), 0u) << r.errors;
  EXPECT_FALSE(w.exists("res"));
  EXPECT_EQ(w.lines("Protocol.txt"), (Lines{"", CONFIG_OK, FILES_OK}));

  WorkDir w2;
  cfg = Config();
  cfg.indir = std::string("in/\0", 4);
  w2.setUp(cfg, {"a.dat"});
  w2.write("in/a.dat", SEVEN_MONTHS);
  r = w2.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, " Processing a.dat\n Cannot find file a.dat. Skipping\n");
}

// An error of the output layer in the middle of the loop: what was written
// before it stays in the protocol and the statistics table.
TEST(Driver, ProgramKeepsEverythingWrittenBeforeAnOutputError) {
  WorkDir w;
  w.setUp(fittingConfig(), {"a.dat", "sub/b.dat", "c.dat"});
  w.write("in/a.dat", SEVEN_MONTHS);
  w.write("in/sub/b.dat", SEVEN_MONTHS);
  w.write("in/c.dat", SEVEN_MONTHS);
  auto r = w.runProgram();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.console, " Processing a.dat\n Processing sub/b.dat\n");
  EXPECT_EQ(testkit::withoutWarnings(r.errors).rfind("reduvav: out/Res_sub/b.dat: ", 0), 0u) << r.errors;
  EXPECT_EQ(w.lines("Protocol.txt"), (Lines{"", CONFIG_OK, FILES_OK, "Processing file a.dat",
                                             "File a.dat successfully processed", "Processing file sub/b.dat"}));
  auto stats = w.lines("out/Statistics.csv");
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0], HEADER_SEASONAL);
  EXPECT_EQ(stats[1].rfind("a.dat,", 0), 0u);
  EXPECT_FALSE(w.exists("out/Res_c.dat"));
}
