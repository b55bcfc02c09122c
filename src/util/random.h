// The process's pseudo-random generator, seeded from the clock at start-up.
#ifndef KORRBUCH_UTIL_RANDOM_H_
#define KORRBUCH_UTIL_RANDOM_H_

#include <cstdint>

namespace korrbuch::util {

void Random_Seed(std::uint32_t seed);
// A number from 0 to 99.
int Random_Percent();

// The generator's state, and putting it back: work that is undone and done
// again draws the same numbers the second time.
std::uint64_t Random_State();
void Random_Restore(std::uint64_t state);

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_RANDOM_H_
