#pragma once

namespace koral {

// The report opens only when the server's and this computer's clocks (in days) differ by three
// hours (0.125 day) at most; exactly three hours still agrees.
bool clocksAgree(double serverDays, double localDays);

} // namespace koral
