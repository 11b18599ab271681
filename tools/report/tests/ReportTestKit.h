// Fixtures for the report: a finished run of the shipped example, the report
// built in-process or by the installed command, and readers for what it wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "TestKit.h"

namespace reporttest {

namespace fs = std::filesystem;
using testkit::WorkDir;

// The shipped monthly example: control files and series files, and an empty out/.
void copyExample(const WorkDir& w);
// Everything under `from` copied into w.
void copyTree(const fs::path& from, const WorkDir& w);

struct ReportRun {
  int status = -1;
  std::string messages;  // standard error, or the in-process messages
  std::string output;    // standard output of the program
};
ReportRun buildReport(const WorkDir& w, int threads = 4);
// The reduvav-report program run in `cwd` with these arguments; `path`, when
// given, replaces PATH.
ReportRun runReportProgram(const fs::path& cwd, const std::vector<std::string>& args,
                           const std::string* path = nullptr);

bool onPath(const std::string& program);
std::string readFile(const fs::path& p);

// The SVG markup that a chart file hands to the page ("" when it holds none).
std::string chartMarkup(const std::string& script);
// The d attributes of a chart's paths of class `cls` (the whole class list), in order.
std::vector<std::string> paths(const std::string& svg, const std::string& cls);
// The points of a path: x and y of each, in the path's units.
std::vector<std::pair<int, int>> pathPoints(const std::string& d);
// Dots drawn for the measured values of a chart; -1 when they are drawn as a line.
int measuredMarkers(const std::string& svg);
// Every href and src of a page, as written.
std::vector<std::string> pageLinks(const std::string& html);
std::string percentDecode(const std::string& s);
// The links of a page in reportDir that lead nowhere, one a line; empty when all resolve.
std::string brokenLinks(const fs::path& reportDir, const std::string& html);
// Points of a monthly series file in the period first..last.
int monthlyPoints(const fs::path& file, int first, int last);

}  // namespace reporttest
