#include "brem_ui/widgets/flap.hpp"

#include <algorithm>
#include <cmath>

namespace brem_ui {

namespace {
// Both fractions follow the progress one to one: the owner's easing is the
// only motion, so a layout computed from them is predictable. A progress
// that is not a number reads as hidden rather than poisoning every rect.
double fraction(double progress) {
  if (std::isnan(progress)) return 0.0;
  return std::clamp(progress, 0.0, 1.0);
}
}  // namespace

double FlapState::reveal() const {
  return fraction(progress);
}

double FlapState::slide() const {
  return fraction(progress);
}

}  // namespace brem_ui
