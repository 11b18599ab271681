/*
 * Runs a headless Chromium as a child process and talks to it over two pipes, in JSON texts that
 * each end with a zero byte. A successful start comes first, then openPage, which stores the
 * session that later commands carry. Commands go out through send, and their answers are picked
 * out of what receive delivers. Events met on the way are kept in a shared list that waitFor
 * searches first, so a caller that wants a new event clears it beforehand. The JSON helpers search
 * and build text without a parser.
 */
#include "Chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "Escape.h"

extern char** environ;

namespace reporttest {

namespace fs = std::filesystem;

namespace {

// A descriptor moved above the ones the browser reads the protocol from (3, 4).
int high(int fd) {
  // The spawn puts two pipe ends on 3 and 4 with dup2. An end already sitting there could be
  // overwritten, or keep its close-on-exec flag, hence a copy at 10 or above. The flag keeps these
  // copies themselves out of the browser.
  const int h = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return h;
}


}  // namespace

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    // As a signed char, a UTF-8 byte of 0x80 or above would be negative and pass for a control
    // character below.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string jsonField(const std::string& json, const std::string& key) {
  // Matches the text exactly, without spaces and at whatever depth it comes first. A number or
  // object under the key counts as absent, since the opening quote is part of the search.
  const std::string open = "\"" + key + "\":\"";
  std::size_t i = json.find(open);
  if (i == std::string::npos) return "";
  std::string out;
  for (i += open.size(); i < json.size() && json[i] != '"'; ++i) {
    if (json[i] != '\\' || i + 1 == json.size()) {
      out += json[i];
      continue;
    }
    const char e = json[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        if (i + 4 >= json.size()) return out;
        unsigned cp = static_cast<unsigned>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
        i += 4;
        // Characters above U+FFFF come as two escapes. For D83D and DE00 the sum is 0x10000 +
        // 0xF400 + 0x200 = 0x1F600. The index rests on the last hex digit of the first escape, so
        // the second one's digits start at i + 3.
        if (cp >= 0xD800 && cp < 0xDC00 && json.compare(i + 1, 2, "\\u") == 0) {
          const unsigned lo = static_cast<unsigned>(std::stoul(json.substr(i + 3, 4), nullptr, 16));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          i += 6;
        }
        REPORT::appendUtf8(out, cp);
        break;
      }
      // An escaped quote, backslash or slash stands for itself.
      default: out += e;
    }
  }
  return out;
}

std::string base64Decode(const std::string& text) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else continue;
    // Six bits come in per character and eight go out per byte. For "TW" the values 19 and 22 give
    // 12 bits, 1238; shifted right by 4 that is 77, 'M', and 4 bits wait for the next character.
    // Padding and line breaks are skipped above, so leftover bits at the end are dropped.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

bool Chromium::start(const fs::path& profile, const fs::path& log, std::string& problem) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  in[0] = high(in[0]), in[1] = high(in[1]), out[0] = high(out[0]), out[1] = high(out[1]);
  std::vector<std::string> args = {"chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                   "--disable-background-networking", "--disable-component-update",
                                   "--disable-sync", "--hide-scrollbars", "--remote-debugging-pipe",
                                   "--enable-logging=stderr", "--v=0", "--user-data-dir=" + profile.string()};
  // Chromium refuses to run as root with its sandbox on, as happens in containers.
  if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  std::vector<char*> argv;
  // These pointers lead into args, which must not change until the spawn is done.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Runs after descriptor 1 has been opened on the log, so that standard error ends up there as
  // well.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_adddup2(&fa, in[0], 3);
  posix_spawn_file_actions_adddup2(&fa, out[1], 4);
  const int rc = posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent drops the browser's ends. If it kept the writing end of the answers open, a read
  // would never see the end of the stream after the browser exits.
  close(in[0]);
  close(out[1]);
  toBrowser_ = in[1];
  fromBrowser_ = out[0];
  if (rc != 0) {
    // posix_spawnp returns the error number itself. With -1 here the destructor has no child to
    // wait for and just closes the pipes.
    pid_ = -1;
    problem = std::string("chromium cannot be started: ") + std::strerror(rc);
    return false;
  }
  // Writing to a browser that has died would otherwise kill the test process; now the write fails
  // and send returns false. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

Chromium::~Chromium() {
  if (pid_ > 0) {
    // Id 0 is free for this, as call counts from 1.
    send("{\"id\":0,\"method\":\"Browser.close\"}");
    // A browser that does not close within ten seconds is stopped.
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(100000);
    // If the loop has already reaped the child, this returns -1 rather than 0, and nothing is
    // killed.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (toBrowser_ >= 0) close(toBrowser_);
  if (fromBrowser_ >= 0) close(fromBrowser_);
}

bool Chromium::send(const std::string& json) {
  std::string msg = json;
  msg += '\0';
  std::size_t done = 0;
  while (done < msg.size()) {
    // A pipe may take just part of a long message, so the rest is sent in further rounds.
    const ssize_t n = write(toBrowser_, msg.data() + done, msg.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool Chromium::receive(int seconds, std::string& message) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // One read can bring several messages or a piece of one. Whatever follows the first zero byte
    // stays in the buffer for the next call, and a buffered message is returned even when no time
    // is left.
    const std::size_t end = buffer_.find('\0');
    if (end != std::string::npos) {
      message = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fromBrowser_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[65536];
    const ssize_t n = read(fromBrowser_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::string Chromium::call(const std::string& method, const std::string& params, int seconds) {
  const int id = nextId_++;
  std::string json = "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
  if (!session_.empty()) json += ",\"sessionId\":\"" + session_ + "\"";
  json += "}";
  if (!send(json)) return "";
  // The comma keeps id 5 from matching the answer to 50. The test relies on the browser writing
  // the id first.
  const std::string mine = "{\"id\":" + std::to_string(id) + ",";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
    std::string m;
    // The time left is cut to whole seconds, so one is added to keep the last fraction; the wait
    // can therefore run slightly past the deadline. An answer that reports an error is returned
    // like any other.
    if (left.count() < 0 || !receive(static_cast<int>(left.count()) + 1, m)) return "";
    if (m.rfind(mine, 0) == 0) return m;
    if (m.rfind("{\"method\":", 0) == 0) events.push_back(m);
  }
}

bool Chromium::waitFor(const std::string& method, int seconds) {
  const std::string tag = "{\"method\":\"" + method + "\"";
  for (const std::string& e : events)
    if (e.rfind(tag, 0) == 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
    std::string m;
    if (left.count() < 0 || !receive(static_cast<int>(left.count()) + 1, m)) return false;
    if (m.rfind("{\"method\":", 0) != 0) continue;
    events.push_back(m);
    if (m.rfind(tag, 0) == 0) return true;
  }
}

bool Chromium::openPage(std::string& problem) {
  // On the first call no session is set yet, so these two commands address the browser itself.
  const std::string created = call("Target.createTarget", "{\"url\":\"about:blank\"}");
  const std::string target = jsonField(created, "targetId");
  if (target.empty()) {
    problem = "no page target: " + created;
    return false;
  }
  const std::string attached =
      call("Target.attachToTarget", "{\"targetId\":\"" + target + "\",\"flatten\":true}");
  session_ = jsonField(attached, "sessionId");
  if (session_.empty()) {
    problem = "cannot attach to the page: " + attached;
    return false;
  }
  return true;
}

std::string Chromium::evaluate(const std::string& expression, std::string& problem, int seconds) {
  const std::string r = call("Runtime.evaluate",
                             "{\"expression\":" + jsonString(expression) +
                                 ",\"awaitPromise\":true,\"returnByValue\":true}",
                             seconds);
  if (r.empty()) {
    problem = "no answer from the page";
    return "";
  }
  // A page string that holds this word cannot match, because its quotes arrive escaped.
  if (r.find("\"exceptionDetails\"") != std::string::npos) {
    problem = "the script failed: " + r;
    return "";
  }
  // Just strings come through: a script that returns a number or nothing gives "" with no problem
  // set.
  return jsonField(r, "value");
}

}  // namespace reporttest
