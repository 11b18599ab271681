// Runs a whole batch over one series file "s.dat" and checks what the series
// reader reported, so that the reader's tests only state the file and the
// outcome. The search range is empty, so a usable series ends with "No valid
// fit" without a search.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestKit.h"
#include "run/InOut.h"

namespace serieskit {

enum class Outcome { Used, TooFew, TooMany, Unordered, TooLong };

// The reader's last console and protocol line for the outcome.
inline void tailLines(Outcome o, std::string& console, std::string& protocol) {
  const char* word = o == Outcome::Used        ? "No valid fit for"
                     : o == Outcome::TooFew    ? "Too few valid points in"
                     : o == Outcome::TooMany   ? "Too many valid points in"
                     : o == Outcome::Unordered ? "Unordered years in"
                                               : "Too long period in";
  console = std::string(word) + " s.dat. Skipping";
  protocol = std::string(word) + ": s.dat. Skipping";
}

inline std::string invalidLine(int n) {
  std::string num = std::to_string(n);
  return "Invalid format. Line " + std::string(num.size() < 4 ? 4 - num.size() : 0, ' ') + num + " skipped";
}

// Runs the batch on `content` and checks console, protocol, exit status and
// the number of points; returns the state the run left, for further checks.
inline std::unique_ptr<testkit::State> runSeries(const std::string& resol, const std::string& years, const std::string& content,
                      const std::vector<int>& invalidLines, Outcome outcome, int ndata) {
  testkit::WorkDir w;
  testkit::Config cfg;
  cfg.resol = resol;
  cfg.years = years;
  w.setUp(cfg, {"s.dat"});
  w.write("in/s.dat", content);
  auto r = w.run();
  std::string tailConsole, tailProtocol;
  tailLines(outcome, tailConsole, tailProtocol);
  std::vector<std::string> protocol = {"", testkit::CONFIG_OK, testkit::FILES_OK, "Processing file s.dat"};
  for (int n : invalidLines) protocol.push_back(invalidLine(n));
  protocol.push_back(tailProtocol);
  protocol.push_back("Done");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.console, " Processing s.dat\n " + tailConsole + "\n");
  EXPECT_EQ(w.lines("Protocol.txt"), protocol);
  EXPECT_EQ(w.state().series.NDATA, ndata);
  auto state = std::make_unique<testkit::State>();
  *state = w.state();
  return state;
}

}  // namespace serieskit
