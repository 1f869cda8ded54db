/*
 * Holds a decimal number as text digits, so that rounding works on what a person would read and
 * not on binary fractions. The two factories build the digits and exponent, then call normalize(),
 * which gives each value a single form without outer zeros. Rounding and the methods that read
 * digits out count positions from the first digit and depend on that form.
 */
#include "decimalnumber_p.h"

#include <charconv>
#include <cmath>

namespace koral {

DecimalNumber DecimalNumber::fromDouble(double value, int significantDigits)
{
    DecimalNumber number;
    number.negative = std::signbit(value);
    // Shortest text that reads back as the same double: "d.ddde+XX".
    char buffer[64];
    // The shortest form has at most 17 digits, a point and an exponent such as e-308, so the
    // buffer is large enough.
    const auto result = std::to_chars(
        buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const char *p = buffer;
    for (; p != result.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            number.digits.append(*p);
    }
    int tenPower = 0;
    if (p != result.ptr) {
        const char *digitsStart = p + 1;
        // from_chars reads a minus sign but not a plus.
        if (*digitsStart == '+')
            ++digitsStart;
        std::from_chars(digitsStart, result.ptr, tenPower);
    }
    // The text has one digit before its point, the stored form none, hence the 1: 1234.5 is
    // "1.2345e+03", kept as "12345" with exponent 4.
    number.exponent = tenPower + 1;
    number.normalize();
    number.roundToSignificant(significantDigits);
    return number;
}

DecimalNumber DecimalNumber::fromScaled(qint64 units, int scale)
{
    DecimalNumber number;
    number.negative = units < 0;
    // Through unsigned so that the smallest qint64 has an absolute value too.
    const quint64 magnitude = units < 0 ? 0 - quint64(units) : quint64(units);
    number.digits = QByteArray::number(magnitude);
    // May go negative: 5 units at scale 3 are "5" with exponent -2, which is 0.005.
    number.exponent = int(number.digits.size()) - scale;
    number.normalize();
    return number;
}

void DecimalNumber::normalize()
{
    int leading = 0;
    while (leading < digits.size() && digits.at(leading) == '0')
        ++leading;
    digits.remove(0, leading);
    // Dropping a leading zero moves the first digit, so the exponent follows; trailing zeros carry
    // no position and leave it alone.
    exponent -= leading;
    while (!digits.isEmpty() && digits.back() == '0')
        digits.chop(1);
    if (digits.isEmpty())
        exponent = 0;
}

void DecimalNumber::roundKeeping(int keep)
{
    if (keep >= digits.size())
        return;
    // Here the value is below a tenth of the rounding unit, as 0.004 is at one decimal. A keep of
    // 0 goes on, since the first digit can still round up: 0.06 becomes 0.1.
    if (keep < 0) {
        digits.clear();
        exponent = 0;
        return;
    }
    const bool up = digits.at(keep) >= '5';
    digits.truncate(keep);
    if (up) {
        int i = keep - 1;
        while (i >= 0 && digits.at(i) == '9') {
            digits[i] = '0';
            --i;
        }
        // All kept digits were nines: 9.99 at one decimal goes from "99" to "100" with exponent 2,
        // which is 10.
        if (i < 0) {
            digits.prepend('1');
            ++exponent;
        } else {
            digits[i] = char(digits.at(i) + 1);
        }
    }
    normalize();
}

QByteArray DecimalNumber::integerDigits() const
{
    if (exponent <= 0)
        return {};
    QByteArray result = digits.left(exponent);
    // Puts back the zeros normalize() removed: 1500 is "15" with exponent 4.
    result.append(QByteArray(exponent - result.size(), '0'));
    return result;
}

QByteArray DecimalNumber::fractionDigits() const
{
    return fractionDigits(std::max(0, int(digits.size()) - exponent));
}

QByteArray DecimalNumber::fractionDigits(int count) const
{
    QByteArray result(count, '0');
    for (int i = 0; i < count; ++i) {
        // Negative for the zeros right after the point, as in 0.05. Digits beyond count are cut,
        // not rounded, so round first.
        const int position = exponent + i;
        if (position >= 0 && position < digits.size())
            result[i] = digits.at(position);
    }
    return result;
}

QString DecimalNumber::toPlainText(QChar decimalSeparator) const
{
    // Also keeps a negative value that was rounded to nothing from printing as "-0".
    if (isZero())
        return QStringLiteral("0");
    QString out = negative ? QStringLiteral("-") : QString();
    const QByteArray integer = integerDigits();
    out.append(integer.isEmpty() ? QStringLiteral("0") : QString::fromLatin1(integer));
    const QByteArray fraction = fractionDigits();
    if (!fraction.isEmpty())
        out.append(decimalSeparator).append(QLatin1String(fraction));
    return out;
}

} // namespace koral
