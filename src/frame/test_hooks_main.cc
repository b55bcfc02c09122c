// korrbuch-test-hooks: the service as the tests and benchmarks run it. It is
// the service (frame::Main) and obeys, in addition, settings of its
// environment that the service itself never reads:
//
// - KORRBUCH_TEST_ABORT_AFTER=n ends the process after n statements of
//   batch units (db::Connection::AbortAfterStatements), with SIGABRT, or
//   with SIGKILL when KORRBUCH_TEST_ABORT_SIGNAL=KILL. Anything but a whole
//   number from 0 up leaves it off. For the crash-safety tests.
// - KORRBUCH_BENCH_POLL_ONLY (any value) turns the wake-up off: the pause
//   between polls is a plain sleep (db::Connection::set_wake_up). For the
//   benchmark that measures the wake-up.
//
// Built only with -DKORRBUCH_TEST_HOOKS=ON, never installed or packaged.
#ifndef KORRBUCH_TEST_HOOKS
#error "frame/test_hooks_main.cc belongs to the build with KORRBUCH_TEST_HOOKS only"
#endif

#include <csignal>
#include <cstdlib>
#include <string_view>

#include "db/connection.h"
#include "frame/service.h"

namespace {

void ArmTestHooks(korrbuch::db::Connection& db) {
  if (std::getenv("KORRBUCH_BENCH_POLL_ONLY") != nullptr) db.set_wake_up(false);
  const char* after = std::getenv("KORRBUCH_TEST_ABORT_AFTER");
  if (after == nullptr || *after < '0' || *after > '9') return;
  char* end = nullptr;
  const long long n = std::strtoll(after, &end, 10);
  if (*end != '\0') return;
  const char* sig = std::getenv("KORRBUCH_TEST_ABORT_SIGNAL");
  const bool kill = sig != nullptr && std::string_view(sig) == "KILL";
  db.AbortAfterStatements(n, kill ? SIGKILL : SIGABRT);
}

}  // namespace

int main(int argc, char** argv) { return korrbuch::frame::Main(argc, argv, ArmTestHooks); }
