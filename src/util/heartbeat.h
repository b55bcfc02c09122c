// A process-wide sign of life for long work. Whoever watches the process
// (the service's watchdog) registers a beat; work that may take long (the
// run over a batch, once per correction) calls Heartbeat(), which passes the
// call on at most once per interval. Without a registered beat Heartbeat()
// does nothing. One thread: the beat runs on the caller's.
#ifndef KORRBUCH_UTIL_HEARTBEAT_H_
#define KORRBUCH_UTIL_HEARTBEAT_H_

#include <chrono>
#include <functional>

namespace korrbuch::util {

// Registers `beat`, called by Heartbeat() at most once per `interval`
// (and at the first call). An empty function takes the beat away.
void Heartbeat_Set(std::function<void()> beat, std::chrono::milliseconds interval);

// Calls the registered beat when `interval` has passed since it was last
// called.
void Heartbeat();

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_HEARTBEAT_H_
