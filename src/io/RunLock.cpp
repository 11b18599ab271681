#include "io/RunLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace runlock {

namespace {

// Byte 0 carries the lock that excludes: an open-file-description lock, which
// no other descriptor of the file closing in this process can drop (a series
// may name an output file). Byte 1 carries a process lock only so that a
// second run can learn the holder's pid, which the first kind does not tell.
constexpr off_t EXCLUSION_BYTE = 0;
constexpr off_t OWNER_BYTE = 1;

struct flock writeLock(off_t byte) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

}  // namespace

RunLocks::~RunLocks() {
  for (int fd : fds_) ::close(fd);
}

std::string RunLocks::take(const std::string& path) {
  if (path.find('\0') != std::string::npos) return {};
  fds_.reserve(fds_.size() + 1);  // no allocation once the lock is held
  // Non-blocking: a FIFO without a reader must not hold the run here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return {};
  }
  struct flock exclusion = writeLock(EXCLUSION_BYTE);
  if (::fcntl(fd, F_OFD_SETLK, &exclusion) != 0) {
    const bool held = errno == EAGAIN || errno == EACCES;
    struct flock owner = writeLock(OWNER_BYTE);
    const bool known = held && ::fcntl(fd, F_GETLK, &owner) == 0 && owner.l_type != F_UNLCK;
    ::close(fd);
    if (!held) return {};
    return known ? "in use by another run (process " + std::to_string(owner.l_pid) + ")"
                 : std::string("in use by another run");
  }
  struct flock owner = writeLock(OWNER_BYTE);
  ::fcntl(fd, F_SETLK, &owner);  // only names this run to others: a failure costs the pid
  fds_.push_back(fd);
  return {};
}

}  // namespace runlock
