#pragma once

#include "formatsettings.h"

#include <QString>

namespace koral {

// Formats a number with a host-style mask of up to three sections, "positive;negative;zero":
// "0" and "#" are digit places (a "0" always prints), the first "." is the decimal point,
// a "," before the point switches on thousands separators, text in quotes prints as it
// stands, and any other character prints as itself. A negative section prints no minus
// sign of its own; without one, negatives print the positive section after a "-".
// Amounts round half away from zero on their decimal value (2.675 prints "2,68"), and an
// amount that rounds to zero prints as zero, through the zero section when there is one,
// never with a sign. An empty mask prints like FloatToStr.
// Throws koral::Error for a mask with an unbalanced quote or an exponent part.
QString FormatFloat(const QString &mask, double value);
QString FormatFloat(const QString &mask, double value, const FormatSettings &settings);

// The general text form of a number: up to 15 significant digits, no thousands separators,
// scientific form ("1,5E20") only for very large or very small values.
QString FloatToStr(double value);
QString FloatToStr(double value, const FormatSettings &settings);
// The same with another number of significant digits (7 for single precision).
QString formatGeneral(double value, int precision, const FormatSettings &settings);

} // namespace koral
