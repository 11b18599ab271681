// files.dat: one entry per line, as written, and the stops of the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestKit.h"
#include "run/InOut.h"

using testkit::Config;
using testkit::WorkDir;
using Lines = std::vector<std::string>;

namespace {

using testkit::CONFIG_OK;
using testkit::FILES_OK;

}  // namespace

// Calls the list reader directly, with no configuration read, so the protocol must hold its
// success line alone. A line end closes an entry and opens none: "a.dat\n" gives one entry,
// "a.dat\n\n" two, the second empty, and "" none.
TEST(FileList, LineForms) {
  struct Case {
    const char* name;
    std::string content;
    Lines entries;  // trailing blanks removed
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"one line", "a.dat\n", {"a.dat"}},
      {"last line without a line end", "a.dat\nb.dat", {"a.dat", "b.dat"}},
      {"ends with an empty line", "a.dat\n\n", {"a.dat", ""}},
      {"empty lines in the middle", "a.dat\n\n\nb.dat\n", {"a.dat", "", "", "b.dat"}},
      {"only a line end", "\n", {""}},
      {"leading blanks stay", "  a.dat\n", {"  a.dat"}},
      {"trailing blanks go", "a.dat   \n", {"a.dat"}},
      {"carriage return at the line end goes", "a.dat\r\nb.dat\r\n", {"a.dat", "b.dat"}},
      {"carriage return after trailing blanks goes", "a.dat  \r\n", {"a.dat"}},
      {"carriage return inside stays", "a\rb.dat\r\n", {"a\rb.dat"}},
      {"byte-order mark goes", "\xEF\xBB\xBF" "a.dat\nb.dat\n", {"a.dat", "b.dat"}},
      {"blanks inside stay", "my series.dat\n", {"my series.dat"}},
      {"tab stays", "a.dat\t\n", {"a.dat\t"}},
      {"paths below the prefix", "north/a.dat\n../b.dat\n", {"north/a.dat", "../b.dat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir w;
    w.write("files.dat", c.content);
    auto r = w.call([](auto& run, auto& state) { INPOUTP::READFILELIST(run, state.files); });
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(w.lines("Protocol.txt"), (Lines{FILES_OK}));
    // Asserted, not just expected, because the loop below reads one name per expected entry.
    ASSERT_EQ(w.state().files.NFILES, static_cast<int>(c.entries.size()));
    // FNAMES counts from 1 while the expected entries count from 0. The comparison is on the
    // trimmed name, so it does not tell whether trailing blanks were stored.
    for (std::size_t i = 0; i < c.entries.size(); ++i)
      EXPECT_EQ(w.state().files.FNAMES(int(i) + 1).trimmed(), c.entries[i]) << i;
  }
}

// Every entry, however written, is shown as the name and handed to the reader.
TEST(FileList, EntriesInAWholeRun) {
  WorkDir w;
  w.setUp(Config(), {});
  w.write("files.dat", " lead.dat\nplain.dat  \n\nlast.dat");
  // The two files exist but are empty, which gives "Too few valid points"; last.dat is not written
  // here and so takes the not-found path.
  w.write("in/ lead.dat", "");
  w.write("in/plain.dat", "");
  auto r = w.run();
  // Skipped series do not fail the run, even when every one is skipped.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console,
            " Processing  lead.dat\n Too few valid points in  lead.dat. Skipping\n"
            " Processing plain.dat\n Too few valid points in plain.dat. Skipping\n"
            " Processing \n Too few valid points in . Skipping\n"
            " Processing last.dat\n Cannot find file last.dat. Skipping\n");
  // Unlike the console, the protocol has no "Processing file" line for last.dat. The empty line of
  // the list still counts as an entry and is reported with an empty name.
  EXPECT_EQ(w.lines("Protocol.txt"),
            (Lines{"", CONFIG_OK, FILES_OK, "Processing file  lead.dat", "Too few valid points in:  lead.dat. Skipping",
                   "Processing file plain.dat", "Too few valid points in: plain.dat. Skipping", "Processing file ",
                   "Too few valid points in: . Skipping", "File not found: last.dat. Skipping", "Done"}));
}

TEST(FileList, MissingFileListStops) {
  WorkDir w;
  w.setUp(Config(), {});
  std::filesystem::remove(w.path() / "files.dat");
  auto r = w.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, " Stop: Cannot find file files.dat\n");
  // The configuration line comes first, so the stop happens after the configuration was accepted;
  // "Done" is absent.
  EXPECT_EQ(w.lines("Protocol.txt"), (Lines{"", CONFIG_OK, "Cannot find file files.dat"}));
  EXPECT_FALSE(w.exists("out/Statistics.csv"));
}

TEST(FileList, FileListThatIsADirectoryIsEmpty) {
  WorkDir w;
  w.setUp(Config(), {});
  // The list has to go first, since the directory takes the same name.
  std::filesystem::remove(w.path() / "files.dat");
  w.mkdir("files.dat");
  auto r = w.run();
  // A list without entries is a normal run that ends with "Done", unlike a missing list, which
  // stops with status 1.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(w.lines("Protocol.txt"), (Lines{"", CONFIG_OK, FILES_OK, "Done"}));
}

TEST(FileList, TheThousandAndFirstLineStops) {
  WorkDir w;
  w.setUp(Config(), {});
  std::string list;
  // Gives s1.dat to s1001.dat, one more than the limit of 1000.
  for (int i = 1; i <= 1001; ++i) list.append("s").append(std::to_string(i)).append(".dat\n");
  w.write("files.dat", list);
  auto r = w.run();
  const std::string msg = "Stop: Number of files in files.dat should be less or equal 1000";
  EXPECT_EQ(r.status, 1);
  // No message about a single series precedes the stop: the count is checked before any entry is
  // processed.
  EXPECT_EQ(r.console, std::string(" ").append(msg).append("\n"));
  EXPECT_EQ(w.lines("Protocol.txt"), (Lines{"", CONFIG_OK, msg}));
  EXPECT_FALSE(w.exists("out/Statistics.csv"));
}
