// A TCP port for a server a test starts.
#ifndef KORRBUCH_TESTS_SUPPORT_FREE_PORT_H_
#define KORRBUCH_TESTS_SUPPORT_FREE_PORT_H_

namespace korrbuch::testing {

// A free TCP port on the loopback address: free when asked, so a server
// started on it may still find it taken meanwhile (its caller tries
// another). 0 when none could be had.
int FreePort();

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_SUPPORT_FREE_PORT_H_
