/*
 * Prepares working directories for report tests, builds the report either in this process or by
 * running the program, and takes the written files apart again. Both ways of building yield the
 * same record of status and messages, so tests can check them alike. The readers work on plain
 * text: the markup is unescaped from a chart file, its paths are cut out by class, and their
 * commands are turned into points. They expect the exact form the report writes and are no general
 * HTML or SVG parsers.
 */
#include "ReportTestKit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Report.h"

extern char** environ;

namespace reporttest {

void copyTree(const fs::path& from, const WorkDir& w) {
  // Files already in the working directory are replaced by those of the same name; others stay.
  fs::copy(from, w.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void copyExample(const WorkDir& w) {
  const fs::path ex = fs::path(REDUVAV_SOURCE_DIR) / "examples" / "monthly";
  for (const char* f : {"config.dat", "files.dat"}) fs::copy_file(ex / f, w.path() / f);
  fs::copy(ex / "data", w.path() / "data", fs::copy_options::recursive);
  w.mkdir("out");
}

ReportRun buildReport(const WorkDir& w, int threads) {
  REPORT::Options o;
  o.workDir = w.path();
  o.threads = threads;
  std::ostringstream msgs;
  ReportRun r;
  r.status = REPORT::build(o, msgs);
  r.messages = msgs.str();
  return r;
}

ReportRun runReportProgram(const fs::path& cwd, const std::vector<std::string>& args, const std::string* path) {
  // The process id in the names keeps test programs running side by side from sharing these files.
  const fs::path err = fs::temp_directory_path() / ("reduvav-report-test-" + std::to_string(getpid()) + ".err");
  const fs::path out = fs::temp_directory_path() / ("reduvav-report-test-" + std::to_string(getpid()) + ".out");
  std::vector<std::string> argStore = {REDUVAV_REPORT_BINARY};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  // An inherited PATH is left out when a new one is given, since with two entries it would be
  // unclear which one counts.
  for (char** e = environ; *e; ++e)
    if (!path || std::string(*e).rfind("PATH=", 0) != 0) envStore.emplace_back(*e);
  if (path) envStore.push_back("PATH=" + *path);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added, so the child changes directory after its output
  // files are open.
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  ReportRun r;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    // A signal can interrupt the wait, which is then repeated.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A program ended by a signal has no exit status and reports -1, as does one that could not be
    // spawned.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.messages = readFile(err);
  r.output = readFile(out);
  fs::remove(err);
  fs::remove(out);
  return r;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && access((fs::path(d) / program).c_str(), X_OK) == 0) return true;
  return false;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  // For a file that cannot be opened nothing is copied and the result is "", so callers cannot
  // tell it from an empty file.
  s << in.rdbuf();
  return s.str();
}

std::string chartMarkup(const std::string& script) {
  const std::string open = "reduvavChart(";
  // Takes the first quoted argument, whatever unquoted ones stand before it.
  std::size_t q = script.find("\"");
  if (script.rfind(open, 0) != 0 || q == std::string::npos) return "";
  std::string out;
  for (std::size_t i = q + 1; i < script.size(); ++i) {
    const char c = script[i];
    // The first unescaped quote must close the call and the line; anything else means a malformed
    // file and gives "".
    if (c == '"') return script.compare(i, 4, "\");\n") == 0 ? out : "";
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == script.size()) return "";
    const char e = script[i];
    if (e == 'n') out += '\n';
    else if (e == 'u' && script.compare(i, 5, "u003c") == 0) out += '<', i += 4;
    else out += e;
  }
  return "";
}

std::vector<std::string> paths(const std::string& svg, const std::string& cls) {
  std::vector<std::string> out;
  // With the closing quote in the search, "values" does not find paths of class "values dense".
  const std::string open = "<path class=\"" + cls + "\"";
  for (std::size_t p = svg.find(open); p != std::string::npos; p = svg.find(open, p + 1)) {
    const std::size_t d = svg.find(" d=\"", p);
    if (d == std::string::npos) break;
    // The 4 skips the space, the d, the equals sign and the opening quote.
    out.push_back(svg.substr(d + 4, svg.find('"', d + 4) - d - 4));
  }
  return out;
}

std::vector<std::pair<int, int>> pathPoints(const std::string& d) {
  std::vector<std::pair<int, int>> out;
  std::size_t i = 0;
  int x = 0, y = 0;
  char cmd = 'M';
  auto number = [&](int& v) {
    while (i < d.size() && d[i] == ' ') ++i;
    std::size_t end = i;
    while (end < d.size() && (d[end] == '-' || std::isdigit(static_cast<unsigned char>(d[end])))) ++end;
    // No digits here means the path breaks off or holds something unexpected; the caller then
    // returns the points found so far.
    if (end == i) return false;
    v = std::stoi(d.substr(i, end - i));
    i = end;
    return true;
  };
  while (i < d.size()) {
    while (i < d.size() && d[i] == ' ') ++i;
    if (i == d.size()) break;
    if (std::isalpha(static_cast<unsigned char>(d[i]))) {
      cmd = d[i++];
      if (cmd == 'z' || cmd == 'Z') continue;
    }
    int a = 0, b = 0;
    switch (cmd) {
      case 'M': case 'L': case 'm': case 'l': {
        if (!number(a) || !number(b)) return out;
        const bool rel = cmd == 'm' || cmd == 'l';
        x = rel ? x + a : a, y = rel ? y + b : b;
        out.emplace_back(x, y);
        // In SVG, further pairs after a move are lines. "m2 3 4 5" gives (2,3) and then, relative
        // to it, (6,8).
        if (cmd == 'M') cmd = 'L';
        if (cmd == 'm') cmd = 'l';
        break;
      }
      case 'V': case 'v':
        if (!number(a)) return out;
        y = cmd == 'v' ? y + a : a;
        out.emplace_back(x, y);
        break;
      case 'H': case 'h':
        if (!number(a)) return out;
        x = cmd == 'h' ? x + a : a;
        // The relative form moves x without adding a point. A dot is drawn as a move followed by
        // "h0", and would otherwise be counted twice: "M4 90h0" gives just (4,90).
        if (cmd == 'H') out.emplace_back(x, y);
        break;
      default:
        return out;
    }
  }
  return out;
}

int measuredMarkers(const std::string& svg) {
  if (!paths(svg, "values dense").empty()) return -1;
  const std::vector<std::string> v = paths(svg, "values");
  if (v.empty()) return 0;
  int dots = 0;
  // Each dot is a line of zero length, so counting these commands counts the measured values.
  for (std::size_t p = v[0].find("h0"); p != std::string::npos; p = v[0].find("h0", p + 1)) ++dots;
  return dots;
}

std::vector<std::string> pageLinks(const std::string& html) {
  std::vector<std::string> out;
  // The leading space keeps src from also matching inside data-src. Links come grouped by
  // attribute, not in page order.
  for (const char* attr : {" href=\"", " src=\"", " data-src=\""}) {
    const std::string a = attr;
    for (std::size_t p = html.find(a); p != std::string::npos; p = html.find(a, p + 1)) {
      const std::size_t b = p + a.size(), e = html.find('"', b);
      if (e == std::string::npos) break;
      out.push_back(html.substr(b, e - b));
    }
  }
  return out;
}

std::string percentDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // "a%20b" becomes "a b"; a percent sign without two hex digits after it is copied as it
    // stands.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string brokenLinks(const fs::path& reportDir, const std::string& html) {
  std::string broken;
  for (const std::string& l : pageLinks(html)) {
    if (l.empty()) {
      broken += "(empty link)\n";
    } else if (l[0] == '#') {
      // A link within the page needs an element with that id in the same HTML.
      if (html.find("id=\"" + l.substr(1) + "\"") == std::string::npos) broken += l + "\n";
    } else if (l.find(':') != std::string::npos || l[0] == '/') {
      // A colon is taken as the sign of a scheme such as file: or https:.
      broken += l + " (not a relative link)\n";
    } else if (!fs::is_regular_file(reportDir / percentDecode(l.substr(0, l.find('#'))))) {
      // For links to files only the file's existence is tested, not the part after '#'. That part
      // is cut off before decoding, so a '#' in a file name, written %23, survives.
      broken += l + "\n";
    }
  }
  return broken;
}

int monthlyPoints(const fs::path& file, int first, int last) {
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream s(line);
    int year, month;
    double value;
    // Both end years count. Lines that do not start with two whole numbers and a value are passed
    // over.
    if (s >> year >> month >> value && year >= first && year <= last) ++n;
  }
  return n;
}

}  // namespace reporttest
