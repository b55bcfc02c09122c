#include "frame/service.h"

int main(int argc, char** argv) { return korrbuch::frame::Main(argc, argv); }
