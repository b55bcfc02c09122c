// The service's entry: options, start-up and the polling loop.
#ifndef KORRBUCH_FRAME_SERVICE_H_
#define KORRBUCH_FRAME_SERVICE_H_

namespace korrbuch::db {
class Connection;
}

namespace korrbuch::frame {

// Exit statuses of the process.
inline constexpr int kExitClean = 0;         // stopped by a signal, or --drain found no batch;
                                             // --help, --version; --check: every check passed
inline constexpr int kExitStartupFailed = 1; // connect or schema switch failed, or a pooler hands
                                             // the server session out per transaction (also
                                             // met at a reconnect); --check: a check failed
inline constexpr int kExitUsage = 2;         // bad option, no CONFIG, no usable configuration key,
                                             // or a key that does not decrypt the file
inline constexpr int kExitSchemaTaken = 3;   // another service works on the schema

// korrbuch [OPTIONS] CONFIG [ARG2 ... ARG11]. Options come before CONFIG
// ("--" ends them): --drain, --check, --help (-h), --version. After they are
// removed the arguments are numbered as the job parameters number them.
// Returns only on a clean stop (SIGTERM/SIGINT between batches, or --drain
// on an empty queue), a failed start-up, or after --check, --help, --version
// or a usage error. Every failure says its cause on standard error.
//
// `test_hooks`, when given, is called once with the connection, after the
// start-up has taken the schema's instance lock and before the first poll.
// Only the tests' build of the service (korrbuch-test-hooks,
// frame/test_hooks_main.cc) gives one; the service itself has none.
using TestHooks = void (*)(db::Connection& db);
int Main(int argc, char** argv, TestHooks test_hooks = nullptr);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_SERVICE_H_
