// The progress line of a run on a terminal: entries done of total, the last
// name, the time elapsed and an estimate of the rest, redrawn in place.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

namespace progress {

using Clock = std::chrono::steady_clock;

// "M:SS", or "H:MM:SS" from an hour on.
std::string clockText(Clock::duration d);

// The line for `done` of `total` entries, the last of them `name`, after
// `elapsed`; at most `width` - 1 bytes, so that the terminal never wraps it.
// Control characters of the name are shown as '?'.
std::string lineText(int done, int total, std::string_view name, Clock::duration elapsed, int width);

// Columns of the terminal on standard error; 80 when it does not say.
int terminalWidth();

class ProgressLine {
 public:
  // The line is drawn on `terminal`; `now` and `width` are read at each draw.
  explicit ProgressLine(std::ostream& terminal, std::function<Clock::time_point()> now = Clock::now,
                        std::function<int()> width = terminalWidth);

  // Records an entry done; redraws unless the last draw is less than a tenth
  // of a second ago.
  void update(int done, int total, std::string_view name);
  // Redraws with the time now, if there is a line to show.
  void tick();
  // Clears the line for good.
  void finish();
  // Writes other output for the same terminal to `target`: the line is
  // cleared first and drawn again once a line of output is complete.
  void passThrough(std::streambuf& target, const char* s, std::streamsize n);

 private:
  void draw();
  void clear();

  std::ostream& terminal_;
  std::function<Clock::time_point()> now_;
  std::function<int()> width_;
  std::mutex mutex_;
  Clock::time_point start_;
  Clock::time_point lastDraw_{};
  int done_ = 0, total_ = 0;
  std::string name_;
  bool shown_ = false;
  bool midLine_ = false;  // other output has begun a line and not ended it
  bool finished_ = false;
};

// From now on an interrupt or a termination request clears the terminal's
// line on standard error, after a draw under way and with none after it,
// before the signal ends the process as it would.
void clearLineOnInterrupt();

// Ticks a progress line every `period` while it lives, so that the times keep
// moving during a long entry.
class Ticker {
 public:
  explicit Ticker(ProgressLine& line, Clock::duration period = std::chrono::seconds(1));

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

// A stream buffer for output that shares the terminal with a progress line.
class SharedTerminalBuf : public std::streambuf {
 public:
  SharedTerminalBuf(std::streambuf& target, ProgressLine& line) : target_(target), line_(line) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override { return target_.pubsync(); }

 private:
  std::streambuf& target_;
  ProgressLine& line_;
};

}  // namespace progress
