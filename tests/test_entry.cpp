// How treating one entry ends, as the value the driver and the Python module
// take it from: each way out with its skip, status and message.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TestKit.h"
#include "io/ConfigReader.h"
#include "run/Entry.h"

namespace {

using formats::Skip;
using REDUVAV::EntryEnd;

// The skip and message columns count only for rows that end in Skipped; the stopped row fills them
// with NotFound and an empty text that nothing compares.
struct EntryCase {
  const char* name;
  const char* entry;
  // Handed to treatEntry beside the name. The row that sets it uses the short name cut.dat, so the
  // flag and not the length of the text leads to the skip.
  bool tooLong;
  const char* series;  // the file in/ENTRY, none when null
  const char* resol;
  EntryEnd end;
  Skip skip;
  const char* message;  // of a skip
};

// Twelve lines a year from January 2000, each year falling from 9.99 in January to 9.88 in
// December; monthly(2) gives 24 points.
std::string monthly(int years) {
  std::string text;
  for (int y = 2000; y < 2000 + years; ++y)
    for (int m = 1; m <= 12; ++m)
      text += std::to_string(y) + " " + std::to_string(m) + " " + std::to_string(10.0 - 0.01 * m) + "\n";
  return text;
}

// Kept at namespace scope because the case table holds only its c_str() pointer, which must stay
// valid while the tests run.
const std::string TWO_YEARS = monthly(2);

class EntryOutcomes : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryOutcomes, EndAsTheRunReportsThem) {
  const EntryCase& c = GetParam();
  testkit::WorkDir w;
  w.setUp(testkit::Config{}, {c.entry});
  // The rows for ../up.dat and cut.dat have no file either, yet must not end as NotFound: the
  // verdict on the name comes before the one on a missing file.
  if (c.series) w.write(std::string("in/") + c.entry, c.series);
  REDUVAV::EntryOutcome o;
  const auto call = w.call([&](INPOUTP::RunContext& run, testkit::State& state) {
    // The settings are put in by hand, without READCONFIG, so that each row can choose its own
    // resolution, the unknown "weekly" included.
    state.config.RESOL.assign(c.resol);
    state.config.YEARS[0] = 1900;
    state.config.YEARS[1] = 2100;
    state.config.INDIR.assign("in/");
    state.config.NEXP = 1;
    INPOUTP::Name name;
    name.assign(c.entry);
    std::optional<INPOUTP::FileId> source;
    o = REDUVAV::treatEntry(state.config, run, {name, c.tooLong}, state.series, {}, false, run, source);
  });
  // This holds for the stopped row too: treatEntry hands a stop back as a value with its status
  // and does not leave the call by it.
  ASSERT_TRUE(call.returned);
  EXPECT_EQ(o.end, c.end);
  EXPECT_EQ(o.name, c.entry);
  if (c.end == EntryEnd::Skipped) {
    EXPECT_EQ(o.skip, c.skip);
    EXPECT_EQ(o.skipMessage(), c.message);
    // The console says the same, with ". Skipping".
    EXPECT_NE(call.console.find(o.skipLine()), std::string::npos) << call.console;
  }
  if (c.end == EntryEnd::Stopped) {
    EXPECT_EQ(o.status, INPOUTP::EXIT_STOP);
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryOutcomes,
                         ::testing::Values(EntryCase{"missing", "none.dat", false, nullptr, "monthly",
                                                     EntryEnd::Skipped, Skip::NotFound, "Cannot find file none.dat"},
                                           EntryCase{"too_few", "few.dat", false, "2000 1 1.0\n2000 2 2.0\n", "monthly",
                                                     EntryEnd::Skipped, Skip::TooFew,
                                                     "Too few valid points in few.dat"},
                                           EntryCase{"parent_part", "../up.dat", false, nullptr, "monthly",
                                                     EntryEnd::Skipped, Skip::InvalidName, "Invalid name ../up.dat"},
                                           EntryCase{"name_too_long", "cut.dat", true, nullptr, "monthly",
                                                     EntryEnd::Skipped, Skip::TooLongName, "Too long name cut.dat"},
                                           EntryCase{"unknown_resolution", "s.dat", false, TWO_YEARS.c_str(), "weekly",
                                                     EntryEnd::Stopped, Skip::NotFound, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A complete run supplies the expected texts, then the same entry is treated directly and its
// outcome compared with them.
TEST(EntryOutcome, TreatedCarriesItsTextsAndNumbers) {
  testkit::WorkDir w;
  testkit::Config cfg;
  cfg.ranges = {"0 0.2"};
  w.setUp(cfg, {"s.dat"});
  w.write("in/s.dat", monthly(3));
  const testkit::RunResult run = w.run();
  ASSERT_EQ(run.status, 0);
  // Read before the direct call, so the comparison is with the run's own file whatever that call
  // does under out/.
  const std::string resultFile = w.read("out/Res_s.dat");

  REDUVAV::EntryOutcome o;
  const auto call = w.call([&](INPOUTP::RunContext& ctx, testkit::State& state) {
    // Takes the settings from the config.dat the run used; other settings would give another fit
    // and other texts.
    INPOUTP::READCONFIG(ctx, state.config);
    INPOUTP::Name name;
    name.assign("s.dat");
    std::optional<INPOUTP::FileId> source;
    o = REDUVAV::treatEntry(state.config, ctx, {name, false}, state.series, {}, false, ctx, source);
  });
  ASSERT_TRUE(call.returned);
  ASSERT_EQ(o.end, EntryEnd::Treated);
  EXPECT_EQ(o.result.text, resultFile);
  EXPECT_EQ(o.result.path, "out/Res_s.dat");
  // Element 0 is the header, so element 1 is the row of the only series.
  EXPECT_EQ(o.result.row, w.lines("out/Statistics.csv").at(1));
  EXPECT_TRUE(o.result.steps.empty());  // the driver needs no rows as numbers
}

}  // namespace
