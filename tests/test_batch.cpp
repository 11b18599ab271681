// Series side by side: every file, console line, error line and exit status
// of a run is the same on any number of threads, also where a series is read
// from a file the run writes, and where the run ends part-way.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ChildKit.h"
#include "TestKit.h"
#include "io/RunContext.h"
#include "run/Reduvav.h"

namespace {

using testkit::WorkDir;
namespace fs = std::filesystem;

// Deterministic noise in [-0.5, 0.5), the same on every machine.
struct Noise {
  std::uint32_t state;
  double operator()() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0 - 0.5;
  }
};

// A daily series of whole years from 1 January of `first`: a decay with a
// yearly swing and noise.
std::string dailySeries(int first, int years, double level, std::uint32_t seed) {
  static const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  Noise u{seed};
  std::string text;
  char line[64];
  int day = 0;
  for (int y = first; y < first + years; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= mdays[m - 1] + (m == 2 && y % 4 == 0); ++d, ++day) {
        const double t = day / 365.25;
        std::snprintf(line, sizeof line, "%d %d %d %.3f\n", y, m, d,
                      level * std::exp(-0.2 * t) + 3 * std::cos(6.283185 * t) + u());
        text += line;
      }
  return text;
}

// Every file under a directory, by relative path, with its bytes.
std::map<std::string, std::string> snapshot(const WorkDir& w) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(w.path()))
    if (e.is_regular_file()) {
      const std::string rel = fs::relative(e.path(), w.path()).string();
      files[rel] = w.read(rel);
    }
  return files;
}

struct Outcome {
  testkit::RunResult run;
  std::map<std::string, std::string> files;
};

void expectSame(const Outcome& one, const Outcome& other, const std::string& what) {
  EXPECT_EQ(one.run.status, other.run.status) << what;
  EXPECT_EQ(one.run.console, other.run.console) << what;
  EXPECT_EQ(one.run.errors, other.run.errors) << what;
  EXPECT_EQ(one.files.size(), other.files.size()) << what;
  for (const auto& [name, bytes] : one.files) {
    const auto it = other.files.find(name);
    if (it == other.files.end()) {
      ADD_FAILURE() << what << ": " << name << " missing";
      continue;
    }
    EXPECT_TRUE(bytes == it->second) << what << ": " << name << " differs";
  }
}

// ---- The built program on 1, 2 and 7 threads --------------------------------

enum class Batch { EveryKindOfEntry, WriteErrorPartWay, InvalidResolution };

const char* batchName(Batch b) {
  return b == Batch::EveryKindOfEntry    ? "every_kind_of_entry"
         : b == Batch::WriteErrorPartWay ? "write_error_part_way"
                                         : "invalid_resolution";
}

void PrintTo(Batch b, std::ostream* os) { *os << batchName(b); }

// A daily batch (exponent coefficients from -300 on, so that long series
// overflow): fitted series, every kind of skip, a name listed twice, names
// with folders, and (for the write error) an entry whose result folder is
// missing, followed by entries that must leave nothing behind.
void writeBatch(const WorkDir& w, Batch b) {
  w.write("config.dat", std::string("in/\nout/\n2000 2020\n") +
                            (b == Batch::InvalidResolution ? "weekly" : "daily") + "\n1\n0\n-300 0.5\n1\n1.0\n1\n");
  std::vector<std::string> entries = {"missing.dat"};
  if (b == Batch::InvalidResolution) {
    entries.push_back("other missing.dat");
  } else {
    entries.insert(entries.end(), {"a.dat", "few.dat", "many.dat", "unordered.dat", "long.dat", "junk.dat",
                                   "sub/b.dat", "extreme.dat", "a.dat", "  c.dat  "});
  }
  if (b == Batch::WriteErrorPartWay) entries.push_back("nosub/d.dat");
  entries.insert(entries.end(), {"e.dat", "f.dat", "sub/b.dat", "g.dat"});
  std::string list;
  for (const auto& e : entries) list += e + "\n";
  w.write("files.dat", list);
  w.mkdir("out/Res_sub");

  w.write("in/a.dat", dailySeries(2004, 2, 40, 1));
  w.write("in/few.dat", "2001 1 1 3\n2001 1 2 4\n2001 1 3 5\n");
  std::string many;
  for (int n = 0; n < 3001; ++n) many += "2001 1 1 " + std::to_string(n % 7) + "\n";
  w.write("in/many.dat", many);
  w.write("in/unordered.dat", "2003 1 1 5\n2003 1 2 5\n2003 1 3 5\n2003 1 4 5\n2003 1 5 5\n2003 1 6 5\n2001 1 1 5\n");
  w.write("in/long.dat", "2000 1 1 5\n2001 1 1 5\n2002 1 1 5\n2003 1 1 5\n2004 1 1 5\n2005 1 1 5\n2009 1 1 5\n");
  w.write("in/junk.dat", "heading\n" + dailySeries(2001, 1, 30, 2) + "2001 13 1 5\n2001 x 1 5\n");
  w.write("in/sub/b.dat", dailySeries(2002, 1, 20, 3));
  // Over seven years every envelope of the first pass overflows in the normal
  // equations: no candidate is kept.
  w.write("in/extreme.dat", dailySeries(2000, 7, 10, 11));
  w.write("in/  c.dat", dailySeries(2003, 1, 25, 4));
  w.write("in/nosub/d.dat", dailySeries(2003, 1, 25, 5));
  w.write("in/e.dat", dailySeries(2001, 3, 35, 6));
  w.write("in/f.dat", dailySeries(2001, 1, 15, 7));
  w.write("in/g.dat", dailySeries(2005, 1, 45, 8));
}

class BuiltProgram : public ::testing::TestWithParam<Batch> {};

TEST_P(BuiltProgram, WritesTheSameBytesOnOneTwoAndSevenThreads) {
  std::vector<Outcome> outcomes;
  for (int threads : {1, 2, 7}) {
    WorkDir w;
    writeBatch(w, GetParam());
    Outcome o;
    o.run = w.runProgram({}, "OMP_NUM_THREADS=" + std::to_string(threads));
    o.files = snapshot(w);
    outcomes.push_back(std::move(o));
  }
  const Outcome& one = outcomes.front();
  switch (GetParam()) {
    case Batch::EveryKindOfEntry:
      ASSERT_EQ(one.run.status, 0) << one.run.errors;
      EXPECT_EQ(one.files.count("out/Res_f.dat"), 1u);
      EXPECT_EQ(one.files.count("out/Res_extreme.dat"), 0u);
      break;
    case Batch::WriteErrorPartWay:
      ASSERT_EQ(one.run.status, 2);
      EXPECT_EQ(testkit::withoutWarnings(one.run.errors).rfind("reduvav: out/Res_nosub/d.dat: cannot be created: ", 0),
                0u)
          << one.run.errors;
      EXPECT_EQ(one.files.count("out/Res_e.dat"), 0u);
      break;
    case Batch::InvalidResolution:
      ASSERT_EQ(one.run.status, 1);
      EXPECT_EQ(one.run.console,
                " Processing missing.dat\n Cannot find file missing.dat. Skipping\n Processing other missing.dat\n"
                " Cannot find file other missing.dat. Skipping\n Processing e.dat\n Invalid resolution specification\n");
      break;
  }
  // Every kind of skip is in the batch.
  if (GetParam() != Batch::InvalidResolution) {
    for (const char* line : {"File not found: missing.dat. Skipping", "Too few valid points in: few.dat. Skipping",
                             "Too many valid points in: many.dat. Skipping",
                             "Unordered years in: unordered.dat. Skipping", "Too long period in: long.dat. Skipping",
                             "Invalid format. Line    1 skipped", "No valid fit for: extreme.dat. Skipping",
                             "File sub/b.dat successfully processed"})
      EXPECT_NE(one.files.at("Protocol.txt").find(std::string(line) + "\n"), std::string::npos) << line;
  }
  expectSame(one, outcomes[1], "2 threads");
  expectSame(one, outcomes[2], "7 threads");
}

INSTANTIATE_TEST_SUITE_P(Batches, BuiltProgram,
                         ::testing::Values(Batch::EveryKindOfEntry, Batch::WriteErrorPartWay,
                                           Batch::InvalidResolution),
                         [](const auto& info) { return std::string(batchName(info.param)); });

// ---- Series read from the run's own files -----------------------------------

// Input and output prefixes are the run's directory: an entry may name the
// result file of an entry before it, the protocol or the statistics table.
// The second run finds the result files of the first in place, written
// from other values.
void writeSelfReading(const WorkDir& w, int round) {
  w.write("config.dat", "\n\n1990 2100\nmonthly\n1\n0\n0.0 0.5\n1\n1.0\n1\n");
  w.write("files.dat", "slow.dat\na.dat\nRes_a.dat\nProtocol.txt\nb.dat\nStatistics.csv\nRes_b.dat\nRes_Res_a.dat\n");
  w.write("slow.dat",
          testkit::monthlySeries({.first = 1900, .years = 150, .level = 30, .swing = 4, .noise = 1, .seed = 9}));
  w.write("a.dat",
          testkit::monthlySeries(
              {.first = 2000, .years = 3, .level = 40.0 + 10 * round, .swing = 4, .noise = 1, .seed = 10u + round}));
  w.write("b.dat",
          testkit::monthlySeries(
              {.first = 2001, .years = 2, .level = 20.0 + 5 * round, .swing = 4, .noise = 1, .seed = 20u + round}));
}

TEST(SelfReadingBatch, ReadsEachFileAsAOneThreadRunWould) {
  WorkDir serial, sideBySide;
  std::vector<Outcome> one, many;
  for (int round = 0; round < 2; ++round) {
    writeSelfReading(serial, round);
    writeSelfReading(sideBySide, round);
    one.push_back({serial.run(), snapshot(serial)});
    REDUVAV::RunOptions options;
    options.threads = 5;
    many.push_back({sideBySide.run(options), snapshot(sideBySide)});
  }
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(one[round].run.status, 0) << one[round].run.errors;
    // The result file of a is itself a series that can be fitted.
    EXPECT_NE(one[round].files.at("Protocol.txt").find("File Res_a.dat successfully processed\n"),
              std::string::npos);
    expectSame(one[round], many[round], round == 0 ? "first run: files missing when read ahead"
                                                   : "second run: files rewritten after being read ahead");
  }
}

// A short list of a bigger model: the series side by side, each with its
// passes on threads of its own.
TEST(FewSeries, WithThreadsInTheirPassesWriteWhatOneThreadWrites) {
  auto setUp = [](const WorkDir& w) {
    w.write("config.dat", "in/\nout/\n1990 2100\nmonthly\n2\n0\n0.0 0.2\n0.2 1.0\n1\n1.0\n2\n");
    w.write("files.dat", "a.dat\nb.dat\nmissing.dat\n");
    w.write("in/a.dat",
            testkit::monthlySeries({.first = 2000, .years = 6, .level = 50, .swing = 4, .noise = 1, .seed = 31}));
    w.write("in/b.dat",
            testkit::monthlySeries({.first = 2003, .years = 4, .level = 30, .swing = 4, .noise = 1, .seed = 32}));
    w.mkdir("out");
  };
  WorkDir serial, sideBySide;
  setUp(serial);
  setUp(sideBySide);
  REDUVAV::RunOptions one, seven;
  one.threads = 1;
  seven.threads = 7;
  ASSERT_EQ(REDUVAV::runShape(7, 3, 121).passThreads, 2);
  const Outcome a{serial.run(one), snapshot(serial)}, b{sideBySide.run(seven), snapshot(sideBySide)};
  ASSERT_EQ(a.run.status, 0) << a.run.errors;
  expectSame(a, b, "three series on seven threads");
}

// ---- Entries too big to hold until their turn -------------------------------

// Series files with thousands of unreadable lines among ordinary ones: an
// entry whose lines pass the held limit is treated again at its turn.
void writeUnreadable(const WorkDir& w) {
  w.write("config.dat", "in/\nout/\n1990 2100\nmonthly\n1\n0\n0.0 0.5\n1\n1.0\n1\n");
  w.write("files.dat", "a.dat\nbad1.dat\nmissing.dat\nb.dat\nbad2.dat\nonlybad.dat\nc.dat\n");
  std::string garbage;
  for (int k = 0; k < 3000; ++k) garbage += "not a line of numbers\n";
  const auto series = [](int first, double level, unsigned seed) {
    return testkit::monthlySeries({.first = first, .years = 4, .level = level, .swing = 4, .noise = 1, .seed = seed});
  };
  w.write("in/a.dat", series(2000, 40, 1));
  w.write("in/bad1.dat", series(2001, 30, 2) + garbage);
  w.write("in/b.dat", series(2002, 20, 3));
  w.write("in/bad2.dat", garbage + series(2003, 50, 4) + garbage);
  w.write("in/onlybad.dat", garbage);
  w.write("in/c.dat", series(2004, 60, 5));
  w.mkdir("out");
}

struct HeldCase {
  const char* what;
  int threads;
  std::size_t heldLimit;
  rlim_t fileSizeLimit;  // RLIMIT_FSIZE: Protocol.txt ends part-way through an entry
};

TEST(HeldOutput, EntriesBeyondTheLimitWriteWhatOneThreadWrites) {
  const HeldCase cases[] = {
      {"held whole", 5, REDUVAV::HELD_OUTPUT_LIMIT, RLIM_INFINITY},
      {"every entry beyond the limit", 5, 1, RLIM_INFINITY},
      {"the long entries beyond the limit", 5, 4096, RLIM_INFINITY},
      {"protocol cut by a size limit", 5, 4096, 150000},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir serial, sideBySide;
    writeUnreadable(serial);
    writeUnreadable(sideBySide);
    REDUVAV::RunOptions one, many;
    one.threads = 1;
    many.threads = c.threads;
    many.heldOutputLimit = c.heldLimit;
    Outcome a, b;
    {
      childkit::SizeLimit limit(c.fileSizeLimit);
      a.run = serial.run(one);
      b.run = sideBySide.run(many);
    }
    a.files = snapshot(serial);
    b.files = snapshot(sideBySide);
    const std::string& protocol = a.files.at("Protocol.txt");
    if (c.fileSizeLimit == RLIM_INFINITY) {
      ASSERT_EQ(a.run.status, 0) << a.run.errors;
      EXPECT_NE(protocol.find("Invalid format. Line 3000 skipped\n"), std::string::npos);
    } else {
      EXPECT_EQ(a.run.status, 2);
      EXPECT_NE(a.run.errors.find("Protocol.txt: write error: "), std::string::npos) << a.run.errors;
      // Cut back to the last whole line that fitted.
      EXPECT_LE(protocol.size(), c.fileSizeLimit);
      EXPECT_GT(protocol.size() + 64, c.fileSizeLimit);
      EXPECT_EQ(protocol.back(), '\n');
    }
    expectSame(a, b, c.what);
  }
}

// A run cancelled after its third entry: the first three entries whole, none
// after, no "Done", on any thread count.
TEST(CancelledRun, EndsAfterTheEntriesWrittenOnAnyThreadCount) {
  std::vector<Outcome> outcomes;
  for (int threads : {1, 5}) {
    WorkDir w;
    writeUnreadable(w);
    std::atomic<bool> cancel{false};
    REDUVAV::RunOptions options;
    options.threads = threads;
    options.cancel = &cancel;
    options.progress = [&](int done, int, std::string_view) {
      if (done == 3) cancel = true;
    };
    outcomes.push_back({w.run(options), snapshot(w)});
  }
  const Outcome& one = outcomes[0];
  EXPECT_EQ(one.run.status, INPOUTP::EXIT_INTERRUPTED);
  const std::string& protocol = one.files.at("Protocol.txt");
  EXPECT_NE(protocol.find("File bad1.dat successfully processed\n"), std::string::npos);
  EXPECT_EQ(protocol.find("b.dat"), std::string::npos);
  EXPECT_EQ(protocol.find("Done"), std::string::npos);
  EXPECT_EQ(one.files.count("out/Res_b.dat"), 0u);
  expectSame(one, outcomes[1], "5 threads");
}

// ---- Progress, shape ---------------------------------------------------------

TEST(Progress, ReportsEveryCommittedEntryInListOrderAndNoneAfterTheEnd) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    WorkDir w;
    writeBatch(w, Batch::WriteErrorPartWay);
    std::vector<std::string> seen;
    REDUVAV::RunOptions options;
    options.threads = threads;
    options.progress = [&](int done, int total, std::string_view name) {
      EXPECT_EQ(total, 16);
      EXPECT_EQ(done, static_cast<int>(seen.size()) + 1);
      seen.emplace_back(name);
    };
    EXPECT_EQ(w.run(options).status, 2);
    // The entry with the write error is the 12th: the 11 before it are done.
    const std::vector<std::string> expected = {"missing.dat", "a.dat",       "few.dat",  "many.dat",
                                               "unordered.dat", "long.dat",  "junk.dat", "sub/b.dat",
                                               "extreme.dat", "a.dat",       "  c.dat"};
    EXPECT_EQ(seen, expected);
  }
}

struct ShapeCase {
  const char* name;
  int threads;
  long entries, candidates;
  int workers, passThreads;
};

class Shape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shape, UsesTheThreadsWithoutOversubscribing) {
  const auto& c = GetParam();
  const auto s = REDUVAV::runShape(c.threads, c.entries, c.candidates);
  EXPECT_EQ(s.workers, c.workers);
  EXPECT_EQ(s.passThreads, c.passThreads);
  EXPECT_LE(s.workers * s.passThreads, c.threads);
  // A long list leaves the writing thread a core of its own.
  if (c.entries >= c.threads && c.threads > 1) {
    EXPECT_LT(s.workers, c.threads);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Shape,
    ::testing::Values(ShapeCase{"many_small_series", 15, 1000, 11, 14, 1},
                      ShapeCase{"many_big_series", 15, 100, 14641, 14, 1},
                      ShapeCase{"one_big_series", 15, 1, 161051, 1, 15},
                      ShapeCase{"one_small_series", 15, 1, 121, 1, 7},
                      ShapeCase{"few_big_series", 15, 4, 1331, 4, 3},
                      ShapeCase{"two_series", 7, 2, 1331, 2, 3},
                      ShapeCase{"as_many_series_as_threads", 15, 15, 11, 14, 1},
                      ShapeCase{"two_threads_small_series", 2, 1000, 11, 1, 1},
                      ShapeCase{"two_threads_big_series", 2, 100, 14641, 1, 2},
                      ShapeCase{"empty_list", 8, 0, 11, 1, 1},
                      ShapeCase{"one_thread", 1, 50, 161051, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
