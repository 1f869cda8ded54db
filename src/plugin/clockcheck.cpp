#include "clockcheck.h"

namespace koral {

bool clocksAgree(double serverDays, double localDays)
{
    constexpr double tolerance = 0.125;
    return !(serverDays - tolerance > localDays || serverDays + tolerance < localDays);
}

} // namespace koral
