/*
 * Turns numbers into text, either by a mask or in the general form. FormatFloat fetches the split
 * mask from a process-wide cache, turns the value into decimal digits, picks a section by sign,
 * rounds to that section's places and only then decides whether the result is zero. applySection
 * then walks the section's items and fills the digit places. Values or masks that no section can
 * serve go to formatGeneral. The cache is shared between threads behind a mutex, and callers work
 * on copies, so no formatting happens under the lock.
 */
#include "formatfloat.h"

#include "decimalnumber_p.h"
#include "error.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <array>
#include <cmath>
#include <optional>

namespace koral {

namespace {

// What a double holds reliably; the same precision the host's conversions use.
constexpr int DoubleDigits = 15;

struct MaskItem
{
    enum Kind { Digit, Point, Literal };
    Kind kind;
    QString literal;
};

struct MaskSection
{
    QList<MaskItem> items;
    bool thousands = false;
    int integerPlaces = 0; // digit places before the point
    int minIntegerDigits = 0;
    int decimalPlaces = 0; // digit places after the point
    int minDecimalDigits = 0;
};

// Quotes stay in the section texts because parseSection still has to recognise literals. A ";"
// inside quotes does not split: 0;"a;b" gives two sections, 0 and "a;b". The other kind of quote
// inside a quoted part is an ordinary character.
QList<QString> splitSections(const QString &mask)
{
    QList<QString> sections { QString() };
    QChar quote;
    for (const QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            sections.append(QString());
            continue;
        }
        sections.last().append(c);
    }
    if (!quote.isNull())
        throw Error(QStringLiteral("Máscara de formato inválida: aspas sem fechamento em \"%1\".")
                        .arg(mask));
    return sections;
}

// Counts the places and the least number of digits to print. In "#,##0.00" the first "0" is the
// fourth of four integer places, so minIntegerDigits is 4 - 3 = 1; in "0##" it is the first of
// three, so 3.
MaskSection parseSection(const QString &text, const QString &mask)
{
    MaskSection section;
    bool afterPoint = false;
    int firstZero = -1; // index among the integer places
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'0' || c == u'#') {
            section.items.append(MaskItem { MaskItem::Digit, {} });
            if (afterPoint) {
                ++section.decimalPlaces;
                // The last "0" decides: "0.0#" must print one decimal, "0.0#0" all three.
                if (c == u'0')
                    section.minDecimalDigits = section.decimalPlaces;
            } else {
                if (c == u'0' && firstZero < 0)
                    firstZero = section.integerPlaces;
                ++section.integerPlaces;
            }
        } else if (c == u'.') {
            // Later points are dropped without printing; so are commas, wherever they stand.
            if (!afterPoint) {
                afterPoint = true;
                section.items.append(MaskItem { MaskItem::Point, {} });
            }
        } else if (c == u',') {
            if (!afterPoint)
                section.thousands = true;
        } else if (c == u'\'' || c == u'"') {
            // The closing quote is always found, since splitSections has refused unbalanced masks.
            // Setting i to it lets the loop step past it.
            const qsizetype end = text.indexOf(c, i + 1);
            section.items.append(MaskItem { MaskItem::Literal, text.mid(i + 1, end - i - 1) });
            i = end;
        } else if ((c == u'E' || c == u'e') && i + 1 < text.size()
                   && (text.at(i + 1) == u'+' || text.at(i + 1) == u'-')) {
            throw Error(QStringLiteral("Máscara de formato não suportada: notação científica em "
                                       "\"%1\".")
                            .arg(mask));
        } else {
            section.items.append(MaskItem { MaskItem::Literal, QString(c) });
        }
    }
    section.minIntegerDigits = firstZero < 0 ? 0 : section.integerPlaces - firstZero;
    return section;
}

// Lays the digits of a non-negative, already rounded number over the section's places.
QString applySection(const MaskSection &section,
                     const DecimalNumber &number,
                     const FormatSettings &settings)
{
    QByteArray integer = number.integerDigits();
    if (integer.size() < section.minIntegerDigits)
        integer.prepend(QByteArray(section.minIntegerDigits - integer.size(), '0'));
    QByteArray fraction = number.fractionDigits(section.decimalPlaces);
    // Optional trailing zeros go, but not below the required count: "5000" under "0.00##" shrinks
    // to "50".
    while (fraction.size() > section.minDecimalDigits && fraction.endsWith('0'))
        fraction.chop(1);

    QString out;
    const int length = int(integer.size());
    // Position counts digits from the decimal point leftwards, starting at 0.
    auto putIntegerDigit = [&](int position) {
        out.append(QChar::fromLatin1(integer.at(length - 1 - position)));
        if (section.thousands && position > 0 && position % 3 == 0)
            out.append(settings.thousandSeparator);
    };
    auto putAllIntegerDigitsFrom = [&](int lowest) {
        for (int position = length - 1; position >= lowest; --position)
            putIntegerDigit(position);
    };

    int integerSeen = 0;
    int fractionSeen = 0;
    bool afterPoint = false;
    for (const MaskItem &item : section.items) {
        switch (item.kind) {
        case MaskItem::Literal:
            out.append(item.literal);
            break;
        case MaskItem::Point:
            afterPoint = true;
            // A mask such as ".00" has no integer place to carry the digits, so they are written
            // here: 12.5 prints "12,50".
            if (section.integerPlaces == 0)
                putAllIntegerDigitsFrom(0);
            // With no decimals left the separator goes too: 3 under "0.##" prints "3".
            if (!fraction.isEmpty())
                out.append(settings.decimalSeparator);
            break;
        case MaskItem::Digit:
            if (afterPoint) {
                if (fractionSeen < fraction.size())
                    out.append(QChar::fromLatin1(fraction.at(fractionSeen)));
                ++fractionSeen;
            } else {
                // Places are matched to digits from the right. Under "00-00" the first place has
                // position 3, so 1234567 writes "1234" there, then "5", the literal and "67":
                // "12345-67". A place beyond the number's length prints nothing; required zeros
                // were already added in front.
                const int position = section.integerPlaces - 1 - integerSeen;
                // The leftmost place takes every digit the mask has no place for.
                if (integerSeen == 0)
                    putAllIntegerDigitsFrom(position);
                else if (position < length)
                    putIntegerDigit(position);
                ++integerSeen;
            }
            break;
        }
    }
    return out;
}

} // namespace

QString FormatFloat(const QString &mask, double value)
{
    return FormatFloat(mask, value, formatSettings());
}

namespace {

// A mask split into its sections, each parsed when first used. A book formats a few masks a
// hundred thousand times: each is read once. The masks are kept for the process (not per thread:
// a thread's own objects would keep the plug-in from unloading while the host's thread lives).
struct ParsedMask
{
    QList<QString> texts;
    std::array<std::optional<MaskSection>, 3> sections;
};

// The mutex guards every access to the map, including the sections stored inside its entries.
struct ParsedMasks
{
    QMutex mutex;
    QHash<QString, ParsedMask> masks;
};

ParsedMasks &parsedMasks()
{
    static ParsedMasks masks;
    return masks;
}

// The mask split into its sections, with those parsed so far.
ParsedMask parsedMask(const QString &mask)
{
    ParsedMasks &all = parsedMasks();
    {
        QMutexLocker lock(&all.mutex);
        const auto found = all.masks.constFind(mask);
        // Returned as a copy made while the lock is held, because another thread may clear the map
        // right afterwards.
        if (found != all.masks.constEnd())
            return *found;
    }
    // Splitting runs unlocked, and a mask with an open quote throws before it is stored. Two
    // threads may split the same mask at once; the later insert replaces the entry, which at worst
    // costs parsing a section again.
    ParsedMask parsed { splitSections(mask), {} };
    QMutexLocker lock(&all.mutex);
    // Masks made up at run time do not pile up.
    if (all.masks.size() >= 256)
        all.masks.clear();
    all.masks.insert(mask, parsed);
    return parsed;
}

// A section of the mask, parsed when first used.
MaskSection sectionOf(const QString &mask, const ParsedMask &parsed, int index)
{
    if (parsed.sections[index])
        return *parsed.sections[index];
    // An unsupported section throws here on each use, as nothing is stored for it. Since parsing
    // is lazy, a bad negative section goes unnoticed until a negative value needs it.
    MaskSection section = parseSection(parsed.texts.at(index), mask);
    ParsedMasks &all = parsedMasks();
    QMutexLocker lock(&all.mutex);
    const auto found = all.masks.find(mask);
    // The entry may have been cleared meanwhile; the caller still gets its section, only the
    // cached copy is lost.
    if (found != all.masks.end())
        found->sections[index] = section;
    return section;
}

} // namespace

QString FormatFloat(const QString &mask, double value, const FormatSettings &settings)
{
    // Comes before the test for finite values, so a mask with an open quote throws even for NaN.
    const ParsedMask parsed = parsedMask(mask);
    const QList<QString> &texts = parsed.texts;
    if (!std::isfinite(value))
        return FloatToStr(value, settings);
    auto hasSection = [&](int index) {
        return index < texts.size() && !texts.at(index).isEmpty();
    };
    // Rounding works on these decimal digits, not on the double: 2.675 is stored slightly below
    // that value and would otherwise round down to 2.67.
    DecimalNumber number = DecimalNumber::fromDouble(value, DoubleDigits);
    const bool ownNegativeSection = number.negative && hasSection(1);
    const int chosen = ownNegativeSection ? 1 : 0;
    // An empty positive section (or mask) means the general form.
    if (texts.at(chosen).isEmpty())
        return FloatToStr(value, settings);
    MaskSection section = sectionOf(mask, parsed, chosen);
    number.roundToDecimals(section.decimalPlaces);

    // Tested after rounding, because the sign was judged on the unrounded value. With
    // "0.00;(0.00)", -0.001 first picks the negative section, rounds to zero and then prints
    // through the positive one as "0,00", without parentheses.
    if (number.isZero()) {
        if (hasSection(2))
            section = sectionOf(mask, parsed, 2);
        else if (ownNegativeSection)
            section = sectionOf(mask, parsed, 0);
        return applySection(section, number, settings);
    }
    const QString body = applySection(section, number, settings);
    // Only the positive section needs a sign added: -1234.5 under "#,##0.00" prints "-1.234,50".
    return number.negative && !ownNegativeSection ? u'-' + body : body;
}

QString FloatToStr(double value)
{
    return FloatToStr(value, formatSettings());
}

QString FloatToStr(double value, const FormatSettings &settings)
{
    return formatGeneral(value, DoubleDigits, settings);
}

QString formatGeneral(double value, int precision, const FormatSettings &settings)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    const DecimalNumber number = DecimalNumber::fromDouble(value, precision);
    // The exponent counts from a point before the first digit, so 1.5E20 has exponent 21 and
    // prints 20. With precision 15, 1E14 (exponent 15) is still plain and 1E15 is scientific; at
    // the small end 0.00001 (exponent -4) is plain and 0.000001 prints "1E-6".
    if (number.isZero() || (number.exponent <= precision && number.exponent >= -4))
        return number.toPlainText(settings.decimalSeparator);

    QString out = number.negative ? QStringLiteral("-") : QString();
    out.append(QChar::fromLatin1(number.digits.at(0)));
    if (number.digits.size() > 1)
        out.append(settings.decimalSeparator).append(QLatin1String(number.digits.mid(1)));
    return out.append(u'E').append(QString::number(number.exponent - 1));
}

} // namespace koral
