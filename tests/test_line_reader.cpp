// Reading input lines in blocks gives the lines the character reader gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "io/InputFiles.h"
#include "io/LineReader.h"

namespace {

std::FILE* fileWith(const std::string& bytes) {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// The character reader; with `skipMark`, as a series file was read: the
// mark passed over first, then what is left of `left` bytes read.
std::vector<std::string> byCharacters(const std::string& bytes, std::size_t cap, long long left,
                                      bool skipMark = false) {
  std::vector<std::string> lines;
  std::FILE* f = fileWith(bytes);
  INPOUTP::FileCloser closer{f};
  if (skipMark) {
    inputfiles::skipByteOrderMark(f);
    if (left != INPOUTP::UNLIMITED) left = std::max(0LL, left - std::ftell(f));
  }
  std::vector<char> buf(cap);
  std::size_t len = 0;
  while (INPOUTP::readLine(f, buf.data(), cap, len, left) == INPOUTP::LineRead::Line)
    lines.emplace_back(buf.data(), len);
  return lines;
}

// The block reader, its lines copied out or, with `asViews`, taken as views.
std::vector<std::string> byBlocks(const std::string& bytes, std::size_t cap, long long left, std::size_t block,
                                  bool skipMark = false, bool asViews = false) {
  std::vector<std::string> lines;
  std::FILE* f = fileWith(bytes);
  INPOUTP::FileCloser closer{f};
  INPOUTP::BlockLines reader(fileno(f), left, skipMark, block);
  std::vector<char> buf(cap);
  std::size_t len = 0;
  std::string_view line;
  if (asViews)
    while (reader.next(buf.data(), cap, line) == INPOUTP::LineRead::Line) lines.emplace_back(line);
  else
    while (reader.next(buf.data(), cap, len) == INPOUTP::LineRead::Line) lines.emplace_back(buf.data(), len);
  return lines;
}

TEST(BlockLines, GivesTheCharacterReadersLines) {
  const std::string contents[] = {
      "",
      "\n",
      "\n\n\n",
      "2001 1 5.5\n2001 2 6.5\n",
      "2001 1 5.5\n2001 2 6.5",  // no line feed at the end
      "2001 1 5.5\r\n2001 2 6.5\r\n",
      std::string("20\0001 1 5\n2001 2 6\n", 19),  // a zero byte stays in its line
      "a line far longer than the part of it that is kept\nshort\n",
      std::string(70000, 'x') + "\nafter a line longer than a block\n",
  };
  const std::size_t caps[] = {1, 5, 256};
  const std::size_t blocks[] = {1, 2, 3, 7, 64, INPOUTP::BlockLines::BLOCK};
  const long long lefts[] = {INPOUTP::UNLIMITED, 0, 1, 12, 20};
  for (const auto& bytes : contents)
    for (const std::size_t cap : caps)
      for (const long long left : lefts) {
        const auto expected = byCharacters(bytes, cap, left);
        for (const std::size_t block : blocks)
          for (const bool asViews : {false, true})
            EXPECT_EQ(byBlocks(bytes, cap, left, block, false, asViews), expected)
                << "content of " << bytes.size() << " bytes, cap " << cap << ", left " << left << ", block " << block
                << (asViews ? ", as views" : "");
      }
}

// A series file is read with `left` its size (or unlimited, for a folder),
// its byte-order mark counted.
TEST(BlockLines, PassOverTheByteOrderMarkAsTheCharacterReader) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string contents[] = {
      "",
      mark,
      mark + "\n",
      mark + "2001 1 5.5\n2001 2 6.5\n",
      mark + mark + "2001 1 5.5\n",  // only the first mark is passed over
      "\xEF\xBB",                    // a mark cut short is a line
      "\xEF\xBB"
      "2001 1 5.5\n",
      "\xEF"
      "2001 1 5.5\n",
      "2001 1 5.5\n" + mark + "\n",  // a mark after the start stays
  };
  const std::size_t blocks[] = {1, 2, 3, 4, 64, INPOUTP::BlockLines::BLOCK};
  for (const auto& bytes : contents)
    for (const long long left : {INPOUTP::UNLIMITED, static_cast<long long>(bytes.size())}) {
      const auto expected = byCharacters(bytes, 256, left, true);
      for (const std::size_t block : blocks)
        for (const bool asViews : {false, true})
          EXPECT_EQ(byBlocks(bytes, 256, left, block, true, asViews), expected)
              << "content of " << bytes.size() << " bytes, left " << left << ", block " << block
              << (asViews ? ", as views" : "");
    }
}

}  // namespace
