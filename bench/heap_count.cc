// Counts what a process takes from the heap, for bench/idle_cpu: loaded
// with LD_PRELOAD=build/bench/libheap_count.so and HEAP_COUNT_FILE naming
// a file, it keeps in that file (32 bytes, four unsigned 64-bit counters
// in the machine's byte order, updated as they change):
//
//   0  the calls of malloc, calloc, realloc and the aligned allocations
//   8  the bytes they asked for
//  16  the calls among them that asked for 32 KiB or more
//  24  the waits of 50 ms or more (poll, nanosleep): the idle loop's passes
//
// A reader takes two readings (od -An -t u8 FILE) and subtracts. The
// functions forward to glibc's own (__libc_malloc, ...), so nothing here
// allocates; without HEAP_COUNT_FILE nothing is counted.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
int __poll(struct pollfd*, nfds_t, int);
int __nanosleep(const struct timespec*, struct timespec*);
}

namespace {

constexpr std::size_t kBig = 32 * 1024;
constexpr long kPassMillis = 50;

struct Counters {
  std::atomic<std::uint64_t> calls;
  std::atomic<std::uint64_t> bytes;
  std::atomic<std::uint64_t> big;
  std::atomic<std::uint64_t> waits;
};
static_assert(sizeof(Counters) == 32);

Counters* g_counters = nullptr;

__attribute__((constructor)) void OpenCounters() {
  const char* path = std::getenv("HEAP_COUNT_FILE");
  if (path == nullptr || *path == '\0') return;
  const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::ftruncate(fd, sizeof(Counters)) == 0) {
    void* p = ::mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) g_counters = static_cast<Counters*>(p);
  }
  ::close(fd);
}

void Count(std::size_t bytes) {
  Counters* c = g_counters;
  if (c == nullptr) return;
  c->calls.fetch_add(1, std::memory_order_relaxed);
  c->bytes.fetch_add(bytes, std::memory_order_relaxed);
  if (bytes >= kBig) c->big.fetch_add(1, std::memory_order_relaxed);
}

void CountWait(long millis) {
  if (g_counters != nullptr && millis >= kPassMillis) {
    g_counters->waits.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

extern "C" {

void* malloc(std::size_t n) noexcept {
  Count(n);
  return __libc_malloc(n);
}

void* calloc(std::size_t n, std::size_t size) noexcept {
  Count(n * size);
  return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t n) noexcept {
  Count(n);
  return __libc_realloc(p, n);
}

void free(void* p) noexcept { __libc_free(p); }

void* memalign(std::size_t align, std::size_t n) noexcept {
  Count(n);
  return __libc_memalign(align, n);
}

void* aligned_alloc(std::size_t align, std::size_t n) noexcept { return memalign(align, n); }

int posix_memalign(void** out, std::size_t align, std::size_t n) noexcept {
  void* p = memalign(align, n);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
  CountWait(timeout);
  return __poll(fds, n, timeout);
}

int nanosleep(const struct timespec* want, struct timespec* rest) {
  CountWait(want->tv_sec * 1000 + want->tv_nsec / 1000000);
  return __nanosleep(want, rest);
}

}  // extern "C"
