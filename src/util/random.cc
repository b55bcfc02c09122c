#include "util/random.h"

#include <random>

namespace korrbuch::util {
namespace {
std::minstd_rand& Generator() {
  static std::minstd_rand generator;
  return generator;
}
}  // namespace

void Random_Seed(std::uint32_t seed) { Generator().seed(seed); }

int Random_Percent() {
  std::uniform_int_distribution<int> d(0, 99);
  return d(Generator());
}

}  // namespace korrbuch::util
