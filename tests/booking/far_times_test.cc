// Times outside the day, as a correction or a plan row may carry them, go
// through the time arithmetic of the booking without overflow (the
// sanitizer build runs these too); results an int cannot hold are held at
// the nearest int.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "booking/assignment_checks.h"
#include "booking/assignment_record.h"

namespace korrbuch::booking {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(FarTimes, CoverageOverlapAndBoundsDoNotOverflow) {
  std::int32_t klasse = -1;
  // A slot from the largest to the smallest int unfolds past midnight: the
  // night window lies inside it.
  EXPECT_EQ(ArbZt_Abdeckung(kMax, kMin, 1320, 360, &klasse), 1);
  EXPECT_EQ(klasse, 5);
  EXPECT_EQ(ArbZt_Abdeckung(kMin, kMax, kMax - 1, kMin + 1, &klasse), 0);
  EXPECT_EQ(klasse, 9);
  // Within the day nothing changes.
  EXPECT_EQ(ArbZt_Abdeckung(480, 960, 720, 1200, &klasse), 1);
  EXPECT_EQ(klasse, 9);

  EXPECT_EQ(Ueberlappung_Ermitteln(kMin + 10, kMax - 10, kMin + 10, kMax - 10), kMax);
  EXPECT_EQ(Ueberlappung_Ermitteln(480, 960, 600, 1080), 360);

  EXPECT_EQ(Minuten_Begrenzt(std::int64_t{1} << 40), kMax);
  EXPECT_EQ(Minuten_Begrenzt(-(std::int64_t{1} << 40)), kMin);
  EXPECT_EQ(Minuten_Begrenzt(-1440), -1440);
}

}  // namespace
}  // namespace korrbuch::booking
