// The built program's command line: what each good or bad one answers, where
// the run takes place, and that a refused one reads and writes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestKit.h"

namespace {

// Closes each refusal on stderr, after the line with the reason; refused() puts the two together.
const std::string USAGE_TAIL =
    "Usage: reduvav [OPTION]... [DIRECTORY]\n"
    "Try 'reduvav --help' for more information.\n";

// The console of a run in the test's directory (its list names a.dat) and in
// its subdirectory sub (b.dat); neither series file exists.
const std::string RUN_HERE = " Processing a.dat\n Cannot find file a.dat. Skipping\n";
// A missing series file is skipped, not an error, so these runs still end with status 0. The
// differing names a.dat and b.dat let the console alone tell which directory the program ran in.
const std::string RUN_SUB = " Processing b.dat\n Cannot find file b.dat. Skipping\n";

// The directory in which a case must leave its output files. Nowhere matches neither directory in
// the test's loop, so both must then stay without them.
enum class RunIn { Nowhere, Here, Sub };

// An expected output stream, compared whole or just by its beginning. The prefix form serves the
// help, whose full text would otherwise have to be repeated here and changed with each new option.
struct Text {
  std::string text;
  bool prefix = false;  // the output only begins with `text`
};

Text exactly(std::string t) { return {std::move(t), false}; }
Text startingWith(std::string t) { return {std::move(t), true}; }

// One command line with all that can be seen of its answer: exit status, both output streams and
// the directory that was run in. The cases use status 0 for a run or an answer such as the help,
// and 2 for a refusal.
struct CommandCase {
  // Becomes part of the test's name, so it must be unique within the suite and hold nothing but
  // letters, digits and underscores, as GoogleTest requires.
  std::string name;
  std::vector<std::string> args;
  int status;
  Text out;
  Text err;
  RunIn runIn;
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

// Compares one stream and names it in the failure message. For a prefix, substr cuts the actual
// text to the expected length; an output shorter than that is taken whole and then fails as
// unequal, without an exception.
void expectText(const std::string& actual, const Text& expected, const char* stream) {
  if (expected.prefix)
    EXPECT_EQ(actual.substr(0, expected.text.size()), expected.text) << stream << ":\n" << actual;
  else
    EXPECT_EQ(actual, expected.text) << stream;
}

class CommandLineTest : public ::testing::TestWithParam<CommandCase> {};

// Prepares two complete places to run, the test's directory and sub, before each command line. A
// program that picks the wrong one, or runs although it should refuse, therefore finds all it
// needs there and leaves files that give it away.
TEST_P(CommandLineTest, AnswersAndRunsAsExpected) {
  const CommandCase& c = GetParam();
  testkit::WorkDir w;
  w.setUp(testkit::Config{}, {"a.dat"});
  // The subdirectory gets the same configuration as its parent; just the name in files.dat
  // differs.
  w.write("sub/config.dat", testkit::Config{}.text());
  w.write("sub/files.dat", "b.dat\n");
  w.mkdir("sub/in");
  w.mkdir("sub/out");

  const auto r = w.runProgram(c.args);
  EXPECT_EQ(r.status, c.status);
  expectText(r.console, c.out, "stdout");
  expectText(r.errors, c.err, "stderr");
  // Both directories are looked at in every case: a run in sub must not leave anything of these
  // two files in the parent, nor the other way round.
  for (const auto& [where, dir] : {std::pair{RunIn::Here, std::string()}, std::pair{RunIn::Sub, std::string("sub/")}}) {
    const bool ran = c.runIn == where;
    // The comparison with ran works in both directions: the file must be there after a run and
    // must be absent otherwise.
    EXPECT_EQ(w.exists(dir + "Protocol.txt"), ran) << dir;
    EXPECT_EQ(w.exists(dir + "out/Statistics.csv"), ran) << dir;
  }
}

// Builds the whole stderr text of a refusal. For "unknown option '-x'" it gives "reduvav: unknown
// option '-x'", then the two usage lines. Since the cases compare it exactly, an extra warning
// fails too.
std::string refused(const std::string& message) { return "reduvav: " + message + "\n" + USAGE_TAIL; }

// The rules behind the cases: options may stand before or after the directory, and short ones may
// be joined, as in -qj1. The last thread count wins, yet each one is checked, so -j 0 -j 2 is
// refused. Help does not hide a later unknown option. An empty value after = counts as missing and
// does not take the next argument: --threads= 4 is refused. The largest seed is 2^64 - 1, and one
// more is refused. Control characters from the command line appear escaped in messages, so a
// refusal keeps its one line.
INSTANTIATE_TEST_SUITE_P(
    Reduvav, CommandLineTest,
    ::testing::Values(
        // Runs.
        CommandCase{"NoArguments", {}, 0, exactly(RUN_HERE), exactly(""), RunIn::Here},
        CommandCase{"Directory", {"sub"}, 0, exactly(RUN_SUB), exactly(""), RunIn::Sub},
        CommandCase{"DirectoryAfterDoubleDash", {"--", "sub"}, 0, exactly(RUN_SUB), exactly(""), RunIn::Sub},
        CommandCase{"ThreadsSeparate", {"-j", "2", "sub"}, 0, exactly(RUN_SUB), exactly(""), RunIn::Sub},
        CommandCase{"ThreadsAttached", {"sub", "-j3"}, 0, exactly(RUN_SUB), exactly(""), RunIn::Sub},
        CommandCase{"ThreadsLongWithEquals", {"--threads=1"}, 0, exactly(RUN_HERE), exactly(""), RunIn::Here},
        CommandCase{
            "ThreadsLastOneCounts", {"-j", "2", "--threads", "4"}, 0, exactly(RUN_HERE), exactly(""), RunIn::Here},
        // Quiet: the skips stay, the routine lines go.
        CommandCase{
            "Quiet", {"--quiet", "sub"}, 0, exactly(" Cannot find file b.dat. Skipping\n"), exactly(""), RunIn::Sub},
        CommandCase{"QuietAndThreadsTogether",
                    {"-qj1"},
                    0,
                    exactly(" Cannot find file a.dat. Skipping\n"),
                    exactly(""),
                    RunIn::Here},
        CommandCase{"Refine", {"--refine", "sub"}, 0, exactly(RUN_SUB), exactly(""), RunIn::Sub},
        CommandCase{"Bootstrap",
                    {"--refine", "--bootstrap", "3", "--seed=18446744073709551615", "sub"},
                    0,
                    exactly(RUN_SUB),
                    exactly(""),
                    RunIn::Sub},
        // Answers.
        CommandCase{"Help",
                    {"--help"},
                    0,
                    startingWith("Usage: reduvav [OPTION]... [DIRECTORY]\n"),
                    exactly(""),
                    RunIn::Nowhere},
        CommandCase{"HelpShort",
                    {"-h", "sub"},
                    0,
                    startingWith("Usage: reduvav [OPTION]... [DIRECTORY]\n"),
                    exactly(""),
                    RunIn::Nowhere},
        CommandCase{"Version", {"--version"}, 0, exactly("reduvav " REDUVAV_VERSION "\n"), exactly(""), RunIn::Nowhere},
        // Refusals.
        CommandCase{"UnknownLongOption",
                    {"--frobnicate"},
                    2,
                    exactly(""),
                    exactly(refused("unknown option '--frobnicate'")),
                    RunIn::Nowhere},
        CommandCase{"UnknownShortOption",
                    {"-x", "sub"},
                    2,
                    exactly(""),
                    exactly(refused("unknown option '-x'")),
                    RunIn::Nowhere},
        CommandCase{"UnknownOptionAfterHelp",
                    {"--help", "--frobnicate"},
                    2,
                    exactly(""),
                    exactly(refused("unknown option '--frobnicate'")),
                    RunIn::Nowhere},
        CommandCase{"ThreadsWithoutValue",
                    {"-j"},
                    2,
                    exactly(""),
                    exactly(refused("option --threads needs a value N")),
                    RunIn::Nowhere},
        CommandCase{"ThreadsZero",
                    {"-j", "0"},
                    2,
                    exactly(""),
                    exactly(refused("--threads: '0' is not a thread count from 1 to 1024")),
                    RunIn::Nowhere},
        CommandCase{"ThreadsNegative",
                    {"--threads=-3"},
                    2,
                    exactly(""),
                    exactly(refused("--threads: '-3' is not a thread count from 1 to 1024")),
                    RunIn::Nowhere},
        CommandCase{"ThreadsAboveTheLimit",
                    {"-j", "1025"},
                    2,
                    exactly(""),
                    exactly(refused("--threads: '1025' is not a thread count from 1 to 1024")),
                    RunIn::Nowhere},
        CommandCase{"ThreadsNotANumber",
                    {"-j", "two"},
                    2,
                    exactly(""),
                    exactly(refused("--threads: 'two' is not a thread count from 1 to 1024")),
                    RunIn::Nowhere},
        CommandCase{"ThreadsWithTrailingText",
                    {"-j", "4x", "sub"},
                    2,
                    exactly(""),
                    exactly(refused("--threads: '4x' is not a thread count from 1 to 1024")),
                    RunIn::Nowhere},
        CommandCase{"ThreadsBadThoughLaterGood",
                    {"-j", "0", "-j", "2"},
                    2,
                    exactly(""),
                    exactly(refused("--threads: '0' is not a thread count from 1 to 1024")),
                    RunIn::Nowhere},
        CommandCase{"FlagWithValue",
                    {"--version=1"},
                    2,
                    exactly(""),
                    exactly(refused("option --version takes no value")),
                    RunIn::Nowhere},
        CommandCase{"FlagWithFalseValue",
                    {"--quiet=0", "sub"},
                    2,
                    exactly(""),
                    exactly(refused("option --quiet takes no value")),
                    RunIn::Nowhere},
        CommandCase{"RefineWithValue",
                    {"--refine=yes"},
                    2,
                    exactly(""),
                    exactly(refused("option --refine takes no value")),
                    RunIn::Nowhere},
        CommandCase{"BootstrapWithoutRefine",
                    {"--bootstrap", "5"},
                    2,
                    exactly(""),
                    exactly(refused("option --bootstrap needs --refine: it gives the refined fit's intervals")),
                    RunIn::Nowhere},
        CommandCase{"BootstrapZero",
                    {"--refine", "--bootstrap=0"},
                    2,
                    exactly(""),
                    exactly(refused("--bootstrap: '0' is not a count of replicates from 1 to 100000")),
                    RunIn::Nowhere},
        CommandCase{"BootstrapNegative",
                    {"--refine", "--bootstrap", "-2"},
                    2,
                    exactly(""),
                    exactly(refused("--bootstrap: '-2' is not a count of replicates from 1 to 100000")),
                    RunIn::Nowhere},
        CommandCase{"BootstrapEmpty",
                    {"--refine", "--bootstrap=", "5"},
                    2,
                    exactly(""),
                    exactly(refused("option --bootstrap needs a value N")),
                    RunIn::Nowhere},
        CommandCase{"BootstrapWithoutValue",
                    {"--refine", "--bootstrap"},
                    2,
                    exactly(""),
                    exactly(refused("option --bootstrap needs a value N")),
                    RunIn::Nowhere},
        CommandCase{"SeedWithoutBootstrap",
                    {"--refine", "--seed", "1"},
                    2,
                    exactly(""),
                    exactly(refused("option --seed needs --bootstrap: only the bootstrap draws")),
                    RunIn::Nowhere},
        CommandCase{"SeedNotANumber",
                    {"--refine", "--bootstrap", "2", "--seed", "0x10"},
                    2,
                    exactly(""),
                    exactly(refused("--seed: '0x10' is not a seed from 0 to 18446744073709551615")),
                    RunIn::Nowhere},
        CommandCase{"SeedTooLarge",
                    {"--refine", "--bootstrap", "2", "--seed", "18446744073709551616"},
                    2,
                    exactly(""),
                    exactly(refused("--seed: '18446744073709551616' is not a seed from 0 to 18446744073709551615")),
                    RunIn::Nowhere},
        CommandCase{"ThreadsEmptyDoesNotTakeTheNextArgument",
                    {"--threads=", "4", "sub"},
                    2,
                    exactly(""),
                    exactly(refused("option --threads needs a value N")),
                    RunIn::Nowhere},
        CommandCase{"ThreadsEmptyAtTheEnd",
                    {"sub", "--threads="},
                    2,
                    exactly(""),
                    exactly(refused("option --threads needs a value N")),
                    RunIn::Nowhere},
        CommandCase{"FlagWithEmptyValue",
                    {"--refine=", "sub"},
                    2,
                    exactly(""),
                    exactly(refused("option --refine takes no value")),
                    RunIn::Nowhere},
        CommandCase{
            "DashAfterShortFlag", {"-q-"}, 2, exactly(""), exactly(refused("unknown option '-q-'")), RunIn::Nowhere},
        CommandCase{"LongOptionGluedToShortFlag",
                    {"-q--bogus", "sub"},
                    2,
                    exactly(""),
                    exactly(refused("unknown option '-q--bogus'")),
                    RunIn::Nowhere},
        CommandCase{
            "ThreeDashes", {"---quiet"}, 2, exactly(""), exactly(refused("unknown option '---quiet'")), RunIn::Nowhere},
        CommandCase{"ThreadsValueThatLooksLikeAnOption",
                    {"-j", "-q-"},
                    2,
                    exactly(""),
                    exactly(refused("--threads: '-q-' is not a thread count from 1 to 1024")),
                    RunIn::Nowhere},
        CommandCase{"ControlCharactersInAnUnknownOption",
                    {"--a\nb\x01"},
                    2,
                    exactly(""),
                    exactly(refused("unknown option '--a\\nb\\x01'")),
                    RunIn::Nowhere},
        CommandCase{"ControlCharactersInThreads",
                    {"-j", "4\r"},
                    2,
                    exactly(""),
                    exactly(refused("--threads: '4\\r' is not a thread count from 1 to 1024")),
                    RunIn::Nowhere},
        CommandCase{"NewlineInASecondDirectory",
                    {"sub", "x\ny"},
                    2,
                    exactly(""),
                    exactly(refused("only one DIRECTORY may be given, not also 'x\\ny'")),
                    RunIn::Nowhere},
        CommandCase{"NewlineInAMissingDirectory",
                    {"no\nsuch\t"},
                    2,
                    exactly(""),
                    exactly(refused("cannot run in 'no\\nsuch\\t': No such file or directory")),
                    RunIn::Nowhere},
        CommandCase{"SecondDirectory",
                    {"sub", "."},
                    2,
                    exactly(""),
                    exactly(refused("only one DIRECTORY may be given, not also '.'")),
                    RunIn::Nowhere},
        CommandCase{"MissingDirectory",
                    {"nosuch"},
                    2,
                    exactly(""),
                    exactly(refused("cannot run in 'nosuch': No such file or directory")),
                    RunIn::Nowhere},
        CommandCase{"FileAsDirectory",
                    {"config.dat"},
                    2,
                    exactly(""),
                    exactly(refused("cannot run in 'config.dat': Not a directory")),
                    RunIn::Nowhere},
        CommandCase{"EmptyDirectory",
                    {""},
                    2,
                    exactly(""),
                    exactly(refused("cannot run in '': No such file or directory")),
                    RunIn::Nowhere}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// --refine reaches the run: its two tables are there with it, not without.
TEST(CommandLineRefine, WritesTheRefinedFitsTablesOnlyWithTheOption) {
  // Running both ways shows that the option makes the difference. The listed series does not
  // exist, so the tables must appear even when no series could be fitted.
  for (bool refine : {false, true}) {
    testkit::WorkDir w;
    w.setUp(testkit::Config{}, {"a.dat"});
    const auto r = w.runProgram(refine ? std::vector<std::string>{"--refine"} : std::vector<std::string>{});
    EXPECT_EQ(r.status, 0);
    // Comparing with refine covers both halves: present with the option, absent without it.
    EXPECT_EQ(w.exists("out/Coefficients.csv"), refine);
    EXPECT_EQ(w.exists("out/Fit.csv"), refine);
  }
}

// The help names every option it accepts: a new option without a line in the
// help would go unnoticed by the users.
TEST(CommandLineHelp, DescribesEveryOptionAndTheExitStatuses) {
  // The directory is left without config.dat and files.dat, so the help has to come without any
  // input to read.
  testkit::WorkDir w;
  const auto r = w.runProgram({"--help"});
  // Each text is looked for anywhere in the output, so the help may be reordered or reworded
  // around them. An option added to the program needs its entry in this list too, since nothing
  // here derives the list from the parser.
  for (const char* text : {"-j, --threads N", "--refine", "Coefficients.csv", "Fit.csv", "Uncertainty.csv",
                           "--bootstrap N", "--seed S", "-q, --quiet", "-h, --help", "--version",
                           "Exit status:", "config.dat", "files.dat", "Protocol.txt", "Statistics.csv", "Example:"})
    EXPECT_NE(r.console.find(text), std::string::npos) << text;
}

}  // namespace

namespace {

// The example the help ends with when no installed copy is found. It is compared to the character,
// including the final newline, so a change of wording in the program has to be repeated here.
const std::string SOURCE_TREE_EXAMPLE =
    "Example:\n"
    "  reduvav -j 4 examples/monthly\n"
    "runs the shipped example on 4 threads; its results go to examples/monthly/out/.\n";

// The directory goes in as given, so the caller must already have quoted it where the shell would
// need that. The example copies the directory to the current one first and runs there, which is
// why the results are under monthly/out/ and not beside the installed files.
std::string installedExample(const std::string& quotedDirectory) {
  return "Example:\n"
         "  cp -r " +
         quotedDirectory +
         " . && reduvav -j 4 monthly\n"
         "runs a copy of the shipped example on 4 threads; results go to monthly/out/.\n";
}

// One place from which the program is started, and whether the example lies beside it there. The
// name again ends up in the test's name.
struct InstallCase {
  std::string name;
  std::string prefix;  // relative to the test's directory; empty: the build tree's program
  // Says whether the test creates the example's config.dat, and with it which of the two texts the
  // help must end with.
  bool withExample;
  friend void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLineHelpExample : public ::testing::TestWithParam<InstallCase> {};

// The help's example is the one the user can reach: the installed copy beside
// an installed program, else the source tree's.
TEST_P(CommandLineHelpExample, NamesTheExampleBesideTheProgram) {
  namespace fs = std::filesystem;
  const InstallCase& c = GetParam();
  testkit::WorkDir w;
  std::string program = REDUVAV_BINARY;
  const fs::path prefix = w.path() / c.prefix;
  // The example is reached from the program's own directory, bin, by the relative path the build
  // supplies. lexically_normal removes any ".." by text alone, so it works before the directories
  // exist and gives the plain path that the help is expected to print.
  const fs::path example = (prefix / "bin" / REDUVAV_DOC_FROM_BIN / "examples/monthly").lexically_normal();
  // An empty prefix skips the installation, and the program of the build tree is started where it
  // is.
  if (!c.prefix.empty()) {
    // copy_file does not create missing directories, so bin has to be there before the copy.
    fs::create_directories(prefix / "bin");
    program = (prefix / "bin/reduvav").string();
    // A real copy is started rather than the built file, so that the program finds itself under
    // the prefix and looks for the example from there.
    fs::copy_file(REDUVAV_BINARY, program);
    // An empty config.dat is enough, because the help just has to find the example and does not
    // run it. The path is turned into one relative to the test's directory, the form in which
    // write is given its names throughout these tests.
    if (c.withExample) w.write(fs::relative(example / "config.dat", w.path()).string(), "");
  }
  const std::string out = (w.path() / "help.txt").string();
  // The command passes through the shell, so both paths are quoted; without that, "my prefix"
  // would be split at its blank. The test stops here on failure, since the text read next would
  // mean nothing.
  ASSERT_EQ(std::system((testkit::shellQuoted(program) + " --help >" + testkit::shellQuoted(out)).c_str()), 0);
  const std::string help = w.read("help.txt");
  // An installed example's path is expected in shell quotes just when the prefix holds a blank:
  // under usr it appears plain, under "my prefix" quoted, so that a user can paste the cp command
  // as it stands.
  const std::string expected =
      c.withExample ? installedExample(c.prefix.find(' ') == std::string::npos ? example.string()
                                                                               : testkit::shellQuoted(example.string()))
                    : SOURCE_TREE_EXAMPLE;
  // Guards the subtraction below: the sizes are unsigned, so a help text shorter than the example
  // would wrap to a huge position and make substr throw instead of giving a readable failure.
  ASSERT_GE(help.size(), expected.size());
  // Just the end is compared, which also fixes the example as the last thing the help prints. On
  // failure the whole help is shown.
  EXPECT_EQ(help.substr(help.size() - expected.size()), expected) << help;
}

// The four cases cover both texts: the build tree and an installation without the example must
// fall back to the source tree's, while the two installations with it must name their own copy.
// The prefix with a blank is there for the quoting alone.
INSTANTIATE_TEST_SUITE_P(Reduvav, CommandLineHelpExample,
                         ::testing::Values(InstallCase{"BuildTree", "", false}, InstallCase{"Installed", "usr", true},
                                           InstallCase{"InstalledWithoutExample", "usr", false},
                                           InstallCase{"InstalledUnderABlank", "my prefix", true}),
                         [](const ::testing::TestParamInfo<InstallCase>& info) { return info.param.name; });

}  // namespace
