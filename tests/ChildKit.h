// Runs the built program as a child process under a hostile environment: a
// file-size or memory limit, standard output on /dev/full or closed, a
// deadline, or a SIGKILL once a condition on its outputs holds.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace childkit {

// The file size limit of this process lowered for a while, with the signal
// that would end the process ignored, as the program ignores it.
class SizeLimit {
 public:
  explicit SizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~SizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

enum class Output { Captured, DevFull, Closed };

struct Options {
  Output out = Output::Captured;
  rlim_t fileSizeLimit = RLIM_INFINITY;     // RLIMIT_FSIZE, bytes
  rlim_t addressSpaceLimit = RLIM_INFINITY; // RLIMIT_AS, bytes; ignored under the sanitizers
  std::chrono::milliseconds deadline{30000};
  // Polled while the child runs; true kills it with SIGKILL.
  std::function<bool(const std::filesystem::path&)> killWhen;
};

struct Result {
  bool exited = false;   // ended by exit(), with `status`
  int status = -1;
  int signal = 0;        // the signal that ended it otherwise
  bool killed = false;   // killWhen fired
  bool timedOut = false; // the deadline passed and it was killed
  std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `program` in `dir`. Its standard output and error are captured in
// files beside `dir`, never inside it.
inline Result run(const std::string& program, const std::filesystem::path& dir, const Options& o) {
  const std::filesystem::path outFile = dir.string() + ".stdout", errFile = dir.string() + ".stderr";
#ifdef REDUVAV_SANITIZED
  // The sanitizers reserve terabytes of address space: their allocator is
  // told the limit instead, as a largest single allocation.
  const bool limitMemory = false;
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  if (o.addressSpaceLimit != RLIM_INFINITY)
    asan += ":allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(o.addressSpaceLimit >> 20);
#else
  const bool limitMemory = o.addressSpaceLimit != RLIM_INFINITY;
#endif
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
#ifdef REDUVAV_SANITIZED
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
#endif
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || dup2(err, 2) < 0) _exit(121);
    close(err);
    if (o.out == Output::Closed) {
      close(1);
    } else {
      const int out = o.out == Output::DevFull ? open("/dev/full", O_WRONLY)
                                               : open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, 1) < 0) _exit(122);
      close(out);
    }
    // The program has to cope with a size limit on its own: the signal the
    // limit raises starts at its default action, which ends the process.
    signal(SIGXFSZ, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (o.fileSizeLimit != RLIM_INFINITY) {
      const rlimit l{o.fileSizeLimit, o.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &l) != 0) _exit(123);
    }
    if (limitMemory) {
      const rlimit l{o.addressSpaceLimit, o.addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &l) != 0) _exit(124);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Result r;
  if (pid < 0) return r;
  const auto start = std::chrono::steady_clock::now();
  int ws = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &ws, WNOHANG);
    if (done == pid) break;
    if (!r.killed && !r.timedOut) {
      if (o.killWhen && o.killWhen(dir)) {
        kill(pid, SIGKILL);
        r.killed = true;
      } else if (std::chrono::steady_clock::now() - start > o.deadline) {
        kill(pid, SIGKILL);
        r.timedOut = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  r.exited = WIFEXITED(ws);
  r.status = r.exited ? WEXITSTATUS(ws) : -1;
  r.signal = WIFSIGNALED(ws) ? WTERMSIG(ws) : 0;
  r.out = slurp(outFile);
  r.err = slurp(errFile);
  std::error_code ec;
  std::filesystem::remove(outFile, ec);
  std::filesystem::remove(errFile, ec);
  return r;
}

}  // namespace childkit
