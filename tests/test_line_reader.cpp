// Reading input lines in blocks gives the lines the character reader gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io/LineReader.h"

namespace {

std::FILE* fileWith(const std::string& bytes) {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

std::vector<std::string> byCharacters(const std::string& bytes, std::size_t cap, long long left) {
  std::vector<std::string> lines;
  std::FILE* f = fileWith(bytes);
  INPOUTP::FileCloser closer{f};
  std::vector<char> buf(cap);
  std::size_t len = 0;
  while (INPOUTP::readLine(f, buf.data(), cap, len, left) == INPOUTP::LineRead::Line)
    lines.emplace_back(buf.data(), len);
  return lines;
}

std::vector<std::string> byBlocks(const std::string& bytes, std::size_t cap, long long left, std::size_t block) {
  std::vector<std::string> lines;
  std::FILE* f = fileWith(bytes);
  INPOUTP::FileCloser closer{f};
  INPOUTP::BlockLines reader(f, left, block);
  std::vector<char> buf(cap);
  std::size_t len = 0;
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
          EXPECT_EQ(byBlocks(bytes, cap, left, block), expected)
              << "content of " << bytes.size() << " bytes, cap " << cap << ", left " << left << ", block " << block;
      }
}

}  // namespace
