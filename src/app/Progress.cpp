// The progress line: its text, its throttled redraws, and its clearing before
// other output reaches the terminal.
#include "app/Progress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace progress {

namespace {

constexpr const char* CLEAR = "\r\033[K";
constexpr auto REDRAW_GAP = std::chrono::milliseconds(100);
// How long an interrupt waits for a draw under way on another thread; a
// terminal that holds its output (Ctrl-S) must not hold the interrupt too.
constexpr long DRAW_WAIT_LIMIT_NS = 500'000'000;

// All a signal handler can reach is state of its own: whether the run was
// interrupted, and the thread that is writing the line just now (0: none).
std::atomic<bool> interrupted{false};
std::atomic<pid_t> drawingThread{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

long nanosecondsSince(const timespec& start) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec);
}

// Only async-signal-safe calls. The clearing must be the last the terminal
// gets: a draw begun on another thread is let finish first, and none begins
// after (draw checks `interrupted` once it is marked as drawing, this handler
// checks the mark once `interrupted` is set: one of them sees the other). A
// draw cut off on this very thread writes nothing more. Then the signal again
// with its default action (SA_RESETHAND), taken once the handler returns.
void clearAndRaise(int sig) {
  interrupted.store(true);
  const pid_t self = ::gettid();
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (pid_t d; (d = drawingThread.load()) != 0 && d != self && nanosecondsSince(start) < DRAW_WAIT_LIMIT_NS;) {
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  const ssize_t ignored = ::write(STDERR_FILENO, CLEAR, std::strlen(CLEAR));
  (void)ignored;
  std::raise(sig);
}

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string clockText(Clock::duration d) {
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  char buf[32];
  if (s < 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

std::string lineText(int done, int total, std::string_view name, Clock::duration elapsed, int width) {
  const std::string head = std::to_string(done) + "/" + std::to_string(total) + " ";
  std::string tail(" ");
  tail += clockText(elapsed);
  tail += " elapsed";
  if (done > 0 && done < total) {
    tail += ", about ";
    tail += clockText(elapsed * (total - done) / done);
    tail += " left";
  }

  std::string shown(name);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  if (head.size() + shown.size() + tail.size() > room) {
    // The end of a name tells series apart best: keep it.
    const std::size_t fixed = head.size() + tail.size() + 3;
    if (fixed < room) {
      std::size_t from = shown.size() - (room - fixed);
      while (from < shown.size() && continuationByte(shown[from])) ++from;
      shown.replace(0, from, "...");
    } else {
      shown.clear();
    }
  }
  std::string text = head + shown + tail;
  if (text.size() > room) text.resize(room);
  return text;
}

int terminalWidth() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

ProgressLine::ProgressLine(std::ostream& terminal, std::function<Clock::time_point()> now, std::function<int()> width)
    : terminal_(terminal), now_(std::move(now)), width_(std::move(width)), start_(now_()) {}

void ProgressLine::update(int done, int total, std::string_view name) {
  std::lock_guard lock(mutex_);
  done_ = done;
  total_ = total;
  name_ = name;
  if (finished_ || midLine_ || (shown_ && now_() - lastDraw_ < REDRAW_GAP)) return;
  draw();
}

void ProgressLine::tick() {
  std::lock_guard lock(mutex_);
  if (!finished_ && !midLine_ && total_ > 0) draw();
}

void ProgressLine::finish() {
  std::lock_guard lock(mutex_);
  clear();
  finished_ = true;
}

void ProgressLine::passThrough(std::streambuf& target, const char* s, std::streamsize n) {
  std::lock_guard lock(mutex_);
  if (n <= 0) return;
  clear();
  target.sputn(s, n);
  midLine_ = s[n - 1] != '\n';
  if (!midLine_) {
    target.pubsync();
    if (!finished_ && total_ > 0) draw();
  }
}

void ProgressLine::draw() {
  drawingThread.store(::gettid());
  if (interrupted.load()) {
    drawingThread.store(0);
    return;
  }
  const Clock::time_point t = now_();
  terminal_ << '\r' << lineText(done_, total_, name_, t - start_, width_()) << "\033[K" << std::flush;
  drawingThread.store(0);
  lastDraw_ = t;
  shown_ = true;
}

void ProgressLine::clear() {
  if (!shown_) return;
  terminal_ << CLEAR << std::flush;
  shown_ = false;
}

void clearLineOnInterrupt() {
  struct sigaction sa {};
  sa.sa_handler = clearAndRaise;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the caller ignores stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

Ticker::Ticker(ProgressLine& line, Clock::duration period)
    : thread_([this, &line, period](std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, stop, period, [&stop] { return stop.stop_requested(); })) line.tick();
      }) {}

SharedTerminalBuf::int_type SharedTerminalBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  line_.passThrough(target_, &ch, 1);
  return c;
}

std::streamsize SharedTerminalBuf::xsputn(const char* s, std::streamsize n) {
  line_.passThrough(target_, s, n);
  return n;
}

}  // namespace progress
