// One run per output: an advisory lock on each output file a run shares with
// others (its Protocol.txt, its Statistics.csv), held for the whole run and
// dropped by the system on every ending, kills included. It leaves no file.
#pragma once

#include <string>
#include <vector>

namespace runlock {

class RunLocks {
 public:
  RunLocks() = default;
  RunLocks(const RunLocks&) = delete;
  RunLocks& operator=(const RunLocks&) = delete;
  ~RunLocks();

  // Locks the file at `path` before the run empties it, creating it where it
  // is missing (its bytes are left as they are). Empty when locked, or when
  // the file cannot be locked at all (not a regular file, not writable: the
  // run's own create then says why); otherwise the refusal, naming the run
  // that holds the lock.
  std::string take(const std::string& path);

 private:
  std::vector<int> fds_;
};

}  // namespace runlock
