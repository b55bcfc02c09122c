// How a wait for work between two polls of the queue ended
// (Connection::WaitForWork), the same on every engine.
#ifndef KORRBUCH_DB_WAIT_END_H_
#define KORRBUCH_DB_WAIT_END_H_

namespace korrbuch::db {

enum class WaitEnd {
  kTimedOut,     // the whole time passed without a sign of work
  kWoken,        // another session opened a batch, or may have (a wake-up)
  kInterrupted,  // a signal arrived (a stop, say)
};

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_WAIT_END_H_
