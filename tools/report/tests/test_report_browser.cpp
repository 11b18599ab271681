// The example's page in a real browser: headless Chromium renders it without
// a console message, and the screenshot shows the charts' lines in their colours.
#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "Escape.h"
#include "Report.h"
#include "ReportTestKit.h"

extern char** environ;

using namespace reporttest;

namespace {

constexpr int WIDTH = 1200, HEIGHT = 2400;

// Runs a program without a shell; returns its exit status, or -1.
int runProgram(std::vector<std::string> args, const fs::path& out, const fs::path& err) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    while (waitpid(pid, &status, 0) < 0) {
    }
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  return status;
}

struct Rgb {
  int r, g, b;
};

struct Screenshot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;

  bool read(const fs::path& file) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, file.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return false;
    width = static_cast<int>(img.width);
    height = static_cast<int>(img.height);
    return true;
  }
  // Pixels within a small distance of a colour.
  long near(Rgb c) const {
    long n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
      n += std::abs(rgb[i] - c.r) + std::abs(rgb[i + 1] - c.g) + std::abs(rgb[i + 2] - c.b) < 60;
    return n;
  }
};

TEST(Browser, RendersThePageAndItsCharts) {
  if (!onPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed (Debian package gnuplot-nox)";
  if (!onPath("chromium")) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  WorkDir w;
  copyExample(w);
  ASSERT_EQ(w.run().status, 0);
  const ReportRun r = buildReport(w);
  ASSERT_EQ(r.status, REPORT::STATUS_CLEAN) << r.messages;

  const fs::path page = w.path() / "out" / "report" / "index.html";
  const fs::path shot = w.path() / "screenshot.png", log = w.path() / "chromium.log";
  std::vector<std::string> args = {"timeout", "120", "chromium", "--headless", "--disable-gpu", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--hide-scrollbars", "--enable-logging=stderr", "--v=0",
                                   "--user-data-dir=" + (w.path() / "profile").string(),
                                   "--window-size=" + std::to_string(WIDTH) + "," + std::to_string(HEIGHT),
                                   "--screenshot=" + shot.string(), "file://" + REPORT::urlPath(page.string())};
  if (geteuid() == 0) args.insert(args.begin() + 4, "--no-sandbox");
  const int status = runProgram(args, w.path() / "chromium.out", log);
  const std::string logText = readFile(log);
  ASSERT_EQ(status, 0) << logText;

  // The page has no script: any console line is an error or a warning.
  std::istringstream lines(logText);
  for (std::string l; std::getline(lines, l);) EXPECT_EQ(l.find(":CONSOLE"), std::string::npos) << l;

  Screenshot s;
  ASSERT_TRUE(s.read(shot)) << "no readable screenshot\n" << logText;
  std::error_code ec;
  fs::copy_file(shot, fs::current_path() / "report-screenshot.png", fs::copy_options::overwrite_existing, ec);
  EXPECT_EQ(s.width, WIDTH);
  EXPECT_EQ(s.height, HEIGHT);
  // The first chart lies within the shot: its main component, trend and
  // residues show in their colours, which nothing else on the page uses.
  struct Ink {
    const char* what;
    Rgb colour;
    long least;
  } inks[] = {
      {"main component", {0x00, 0x72, 0xb2}, 1000},
      {"trend", {0xe6, 0x9f, 0x00}, 1000},
      {"residues", {0xc0, 0x39, 0x2b}, 200},
      {"page background", {0xff, 0xff, 0xff}, static_cast<long>(WIDTH) * HEIGHT / 2},
  };
  for (const Ink& ink : inks) EXPECT_GE(s.near(ink.colour), ink.least) << ink.what;
}

}  // namespace
