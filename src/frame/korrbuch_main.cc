/*
 * Calls KeepOutOfCoreDumps before Main, whose result becomes the exit status.
 */
#include "frame/service.h"
#include "frame/startup.h"

int main(int argc, char** argv) {
  korrbuch::frame::KeepOutOfCoreDumps();
  return korrbuch::frame::Main(argc, argv);
}
