// Memory that runs out anywhere in a run: each allocation of a small run is
// made to fail in turn, and every such run ends with one line on standard
// error and exit status 2, or (where the program could do without it) with
// the same outputs as a run that had all its memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>

#include "TestKit.h"
#include "run/Reduvav.h"

namespace {

// The allocation to fail: the next one when 0, none when negative.
std::atomic<long> failAfter{-1};
std::atomic<long> allocations{0};

void* allocate(std::size_t n, std::size_t align) {
  if (failAfter.load(std::memory_order_relaxed) >= 0 && failAfter.fetch_sub(1) == 0) throw std::bad_alloc();
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (n == 0) n = 1;
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (n + align - 1) / align * align)
                                              : std::malloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n, 0); }
void* operator new[](std::size_t n) { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using testkit::WorkDir;

struct Outcome {
  int status;
  std::string console, errors, protocol, statistics, result;
};

// Two series, one too short, one fitted, in a run of `threads` threads; the
// allocation `failing` from the start of the run fails (none when negative).
Outcome runFailing(int threads, long failing) {
  WorkDir w;
  w.write("config.dat", "in/\nout/\n1900 2100\nannual\n1\n0\n0 0.1\n");
  w.write("files.dat", "a.dat\nshort.dat\n");
  std::string series;
  for (int k = 0; k < 8; ++k) series += std::to_string(1950 + k) + " " + std::to_string(50 - 1.5 * k) + "\n";
  w.write("in/a.dat", series);
  w.write("in/short.dat", "1950 1\n");
  w.mkdir("out");
  REDUVAV::RunOptions options;
  options.directory = w.path().string();
  options.threads = threads;
  std::ostringstream console, errors;
  allocations = 0;
  failAfter = failing;
  const int status = REDUVAV::run(options, console, errors);
  failAfter = -1;
  return {status, console.str(), errors.str(), w.read("Protocol.txt"), w.read("out/Statistics.csv"),
          w.read("out/Res_a.dat")};
}

void expectEndsWell(const Outcome& got, const Outcome& full, long failing) {
  if (got.status == 0) {
    EXPECT_EQ(got.errors, "") << failing;
    EXPECT_EQ(got.console, full.console) << failing;
    EXPECT_EQ(got.protocol, full.protocol) << failing;
    EXPECT_EQ(got.statistics, full.statistics) << failing;
    EXPECT_EQ(got.result, full.result) << failing;
    return;
  }
  EXPECT_EQ(got.status, 2) << failing;
  // Out of memory, or a console line that could not be stored.
  EXPECT_EQ(got.errors.rfind("reduvav: ", 0), 0u) << failing << ": " << got.errors;
  EXPECT_EQ(testkit::splitLines(got.errors).size(), 1u) << failing << ": " << got.errors;
  EXPECT_EQ(got.protocol.find("Done"), std::string::npos) << failing;
}

TEST(OutOfMemory, EveryAllocationOfARunMayFail) {
  const Outcome full = runFailing(1, -1);
  ASSERT_EQ(full.status, 0) << full.errors;
  const long total = allocations;
  ASSERT_GT(total, 0);
  int outOfMemory = 0;
  for (long n = 0; n <= total; ++n) {
    Outcome got;
    try {
      got = runFailing(1, n);
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "out of memory escaped the run at allocation " << n << " of " << total;
      break;
    }
    expectEndsWell(got, full, n);
    if (got.errors == "reduvav: out of memory\n") ++outOfMemory;
    if (HasFailure()) break;
  }
  EXPECT_GT(outOfMemory, 0);
}

// With series side by side the failing allocation may be a worker's.
TEST(OutOfMemory, AWorkerOutOfMemoryEndsTheRunAtItsTurn) {
  const Outcome full = runFailing(4, -1);
  ASSERT_EQ(full.status, 0) << full.errors;
  const long total = allocations;
  for (long n = 0; n <= total; n += 7) {
    expectEndsWell(runFailing(4, n), full, n);
    if (HasFailure()) break;
  }
}

}  // namespace
