#pragma once

#include <QByteArray>
#include <QString>

namespace koral {

// A decimal number as digits and the position of its decimal point:
// value = 0.d1 d2 d3 ... x 10^exponent.
// Built from a double's shortest exact text, so 2.675 is the digits "2675" and not the binary
// 2.67499999...: the database holds amounts as decimals, and they must round as decimals.
struct DecimalNumber
{
    QByteArray digits; // '0'..'9', no leading or trailing zeros; empty means zero
    int exponent = 0; // how many digits stand before the decimal point (may be negative)
    bool negative = false;

    // value must be finite. The value is taken at significantDigits significant digits,
    // which removes the noise of binary sums (0.1 + 0.2) before any decimal rounding.
    static DecimalNumber fromDouble(double value, int significantDigits);
    // units / 10^scale, exact.
    static DecimalNumber fromScaled(qint64 units, int scale);

    bool isZero() const { return digits.isEmpty(); }

    // Half away from zero, on the decimal digits.
    void roundToDecimals(int decimals) { roundKeeping(exponent + decimals); }
    void roundToSignificant(int count) { roundKeeping(count); }

    QByteArray integerDigits() const; // "" below 1
    QByteArray fractionDigits() const; // every digit after the point, "" when none
    QByteArray fractionDigits(int count) const; // exactly count digits, zero-filled

    // Every digit, a sign when negative, no thousands separators: "-1234,5".
    QString toPlainText(QChar decimalSeparator) const;

private:
    void roundKeeping(int keep);
    void normalize();
};

} // namespace koral
