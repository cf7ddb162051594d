/*
 * Holds the range checks behind the numeric member builders: a value that passes comes back
 * unchanged, ready to be stored, and one that fails raises before the store.
 */
#include "drawing/members.h"

namespace drawing {

// NaN fails no comparison here and would pass, so callers with a rule convert to a finite number
// first.
double CheckedDouble(double value, DoubleRule rule, const std::u16string& member) {
  switch (rule) {
    case DoubleRule::kAny:
      return value;
    case DoubleRule::kNonNegative:
      if (value < 0) RaiseInvalidArgument(member + u" must not be negative");
      return value;
    case DoubleRule::kPositive:
      if (value <= 0) RaiseInvalidArgument(member + u" must be greater than 0");
      return value;
    case DoubleRule::kRatio:
      if (value <= 0 || value > 1) RaiseInvalidArgument(member + u" must be above 0 and at most 1");
      return value;
  }
  return value;
}

// Both ends are allowed.
std::int32_t CheckedRange(std::int32_t value, std::int32_t low, std::int32_t high,
                          const std::u16string& member) {
  if (value < low || value > high) {
    RaiseInvalidArgument(member + u" must be between " + automation::StringFromLong(low) +
                         u" and " + automation::StringFromLong(high));
  }
  return value;
}

}  // namespace drawing
