#include "util/random.h"

#include <random>
#include <sstream>
#include <string>

namespace korrbuch::util {
namespace {
std::minstd_rand& Generator() {
  static std::minstd_rand generator;
  return generator;
}
}  // namespace

void Random_Seed(std::uint32_t seed) { Generator().seed(seed); }

std::uint64_t Random_State() {
  // The whole state of the generator is its last value, as it writes it.
  std::ostringstream out;
  out << Generator();
  return std::stoull(out.str());
}

void Random_Restore(std::uint64_t state) {
  std::istringstream in(std::to_string(state));
  in >> Generator();
}

int Random_Percent() {
  std::uniform_int_distribution<int> d(0, 99);
  return d(Generator());
}

}  // namespace korrbuch::util
