// Which file-list names count as stepping up a folder: only a whole part
// "..", wherever it stands; dots inside a part are an ordinary name. And a
// name as a CSV field: quoted only for a comma, a quote or a line break.
#include <gtest/gtest.h>

#include <string>

#include "base/Names.h"

namespace {

// The label becomes the end of the test's name, so it must be unique within the suite and hold
// only letters, digits and underscores. That is why the name under test cannot serve as its own
// label.
struct NameCase {
  const char* label;
  const char* name;
  bool parent;
};

class ParentPart : public ::testing::TestWithParam<NameCase> {};

TEST_P(ParentPart, OnlyAWholePartCounts) {
  EXPECT_EQ(names::hasParentPart(GetParam().name), GetParam().parent) << GetParam().name;
}

// The name is judged part by part between slashes: "a../b.dat" has the parts "a.." and "b.dat",
// neither of them "..", while the empty part in "sub//../a.dat" does not hide the ".." after it.
INSTANTIATE_TEST_SUITE_P(Names, ParentPart,
                         ::testing::Values(NameCase{"alone", "..", true}, NameCase{"first", "../a.dat", true},
                                           NameCase{"middle", "sub/../a.dat", true}, NameCase{"last", "sub/..", true},
                                           NameCase{"after_a_double_slash", "sub//../a.dat", true},
                                           NameCase{"before_a_slash_at_the_end", "sub/../", true},
                                           NameCase{"three_dots", "...", false},
                                           NameCase{"dots_first", "..a.dat", false},
                                           NameCase{"dots_last", "a..", false},
                                           NameCase{"dots_in_a_folder", "a../b.dat", false},
                                           NameCase{"one_dot", "./a.dat", false}, NameCase{"empty", "", false}),
                         [](const auto& info) { return std::string(info.param.label); });

struct FieldCase {
  const char* label;
  const char* name;
  // The exact text to be appended, with the enclosing quotes where there are any.
  const char* field;
};

class CsvField : public ::testing::TestWithParam<FieldCase> {};

// The row starts out with "x," to show that the field is added at the end, and that what already
// stands there is neither changed nor quoted.
TEST_P(CsvField, IsQuotedOnlyWhereItMustBe) {
  std::string row = "x,";
  names::appendCsvField(row, GetParam().name);
  EXPECT_EQ(row, std::string("x,") + GetParam().field);
}

// A quote inside a quoted field is doubled, so a name that begins with one yields three in a row:
// the enclosing one and the pair. Line breaks stay as they are between the quotes. An empty name
// adds nothing, not even a pair of quotes, and a semicolon or tab needs none because the fields
// are parted by commas.
INSTANTIATE_TEST_SUITE_P(Names, CsvField,
                         ::testing::Values(FieldCase{"plain", "sub/a b.dat", "sub/a b.dat"}, FieldCase{"empty", "", ""},
                                           FieldCase{"comma_last", "a.dat,", "\"a.dat,\""},
                                           FieldCase{"quote_first", "\"a.dat", "\"\"\"a.dat\""},
                                           FieldCase{"carriage_return", "a\rb", "\"a\rb\""},
                                           FieldCase{"line_feed", "a\nb", "\"a\nb\""},
                                           FieldCase{"semicolon_and_tab", "a;b\tc", "a;b\tc"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
