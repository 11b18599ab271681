// Names of parameterised cases made from the words that describe them.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace testkit {

// A test name may hold letters, digits and underscores only: every other run
// of characters becomes one underscore ("two, one narrow" -> two_one_narrow).
inline std::string caseName(std::string_view what) {
  std::string name;
  bool gap = false;
  for (const char c : what) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? std::string("unnamed") : name;
}

// The generator for INSTANTIATE_TEST_SUITE_P over cases with a `what` field.
struct ByWhat {
  template <class Info>
  std::string operator()(const Info& info) const {
    return caseName(info.param.what);
  }
};

}  // namespace testkit
