#include "taggedvalue.h"

#include "dates.h"
#include "decimalnumber_p.h"
#include "error.h"
#include "formatfloat.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace koral {

namespace {

// Four decimal places; toText passes the same scale as the 4 given to fromScaled, so the two must
// change together.
constexpr double CurrencyScale = 10'000.0;

Error conversionError(const QString &what, VarType type)
{
    return Error(QStringLiteral("Não foi possível converter %1 para o tipo %2.")
                     .arg(what, TaggedValue::typeName(type)));
}

// Text to number the way the user writes it: the decimal separator of the settings,
// no thousands separators.
bool parseNumber(const QString &text, const FormatSettings &settings, double *out)
{
    // With a decimal comma, "1,5" is read as 1.5, while any point is refused: "1.234" could mean a
    // thousand or a fraction, and guessing would change the amount silently.
    QString plain = text.trimmed();
    if (settings.decimalSeparator != u'.') {
        if (plain.contains(u'.'))
            return false;
        plain.replace(settings.decimalSeparator, u'.');
    }
    bool ok = false;
    *out = QLocale::c().toDouble(plain, &ok);
    return ok;
}

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

} // namespace

// Stores the pair unchecked; callers must pass the payload in the form the tag calls for.
TaggedValue::TaggedValue(VarType type, QVariant payload)
    : m_type(type)
    , m_payload(std::move(payload))
{ }

TaggedValue::TaggedValue(qint32 value)
    : TaggedValue(VarType::Integer, QVariant(int(value)))
{ }

TaggedValue::TaggedValue(qint64 value)
    : TaggedValue(VarType::Int64, QVariant(qlonglong(value)))
{ }

TaggedValue::TaggedValue(double value)
    : TaggedValue(VarType::Double, QVariant(value))
{ }

TaggedValue::TaggedValue(bool value)
    : TaggedValue(VarType::Boolean, QVariant(value))
{ }

TaggedValue::TaggedValue(const QString &value)
    : TaggedValue(VarType::UString, QVariant(value))
{ }

// Dates without a time are stored as midnight, so Date payloads have one form.
TaggedValue::TaggedValue(const QDate &value)
    : TaggedValue(VarType::Date, QVariant(QDateTime(value, QTime(0, 0))))
{ }

TaggedValue::TaggedValue(const QDateTime &value)
    : TaggedValue(VarType::Date, QVariant(value))
{ }

TaggedValue TaggedValue::null()
{
    return TaggedValue(VarType::Null, QVariant());
}

// Converts the payload to the form the tag requires, or throws an Error quoting the value and the
// type name.
TaggedValue TaggedValue::withType(VarType type, const QVariant &payload)
{
    const QString shown = payload.toString();
    // Works in 64 bits and checks the range before the callers narrow the result, so 40000 as
    // Smallint throws instead of wrapping to a negative number.
    auto integer = [&](qint64 min, qint64 max) {
        bool ok = false;
        const qlonglong value = payload.toLongLong(&ok);
        if (!ok || value < min || value > max)
            throw conversionError(QStringLiteral("'%1'").arg(shown), type);
        return value;
    };
    // Text goes through parseNumber because QVariant's own conversion expects a decimal point and
    // would refuse "2,5".
    auto real = [&] {
        double value = 0;
        bool ok = false;
        if (isText(payload))
            ok = parseNumber(payload.toString(), formatSettings(), &value);
        else
            value = payload.toDouble(&ok);
        if (!ok)
            throw conversionError(QStringLiteral("'%1'").arg(shown), type);
        return value;
    };

    switch (type) {
    case VarType::Empty:
        return TaggedValue();
    case VarType::Null:
        return null();
    case VarType::Smallint:
        return TaggedValue(type, int(integer(-32768, 32767)));
    case VarType::Integer:
        return TaggedValue(
            type,
            int(integer(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max())));
    case VarType::ShortInt:
        return TaggedValue(type, int(integer(-128, 127)));
    case VarType::Byte:
        return TaggedValue(type, uint(integer(0, 255)));
    case VarType::Word:
        return TaggedValue(type, uint(integer(0, 65535)));
    case VarType::LongWord:
        return TaggedValue(type, uint(integer(0, std::numeric_limits<quint32>::max())));
    case VarType::Int64:
        return TaggedValue(type,
                           qlonglong(integer(std::numeric_limits<qint64>::min(),
                                             std::numeric_limits<qint64>::max())));
    // Cannot use the integer helper: the upper half of this range does not fit in its qint64.
    case VarType::UInt64: {
        bool ok = false;
        const qulonglong value = payload.toULongLong(&ok);
        if (!ok)
            throw conversionError(QStringLiteral("'%1'").arg(shown), type);
        return TaggedValue(type, value);
    }
    case VarType::Single:
        return TaggedValue(type, float(real()));
    case VarType::Double:
        return TaggedValue(type, real());
    case VarType::Currency: {
        // The amount (2.5) is kept as ten-thousandths (25000), so sums stay exact.
        const double units = std::round(real() * CurrencyScale);
        // Casting a double beyond the qint64 range is undefined. The bound lies just under that
        // limit (about 9.22e18), so amounts up to 9.2e14 pass.
        if (std::fabs(units) > 9.2e18)
            throw conversionError(QStringLiteral("'%1'").arg(shown), type);
        return TaggedValue(type, qlonglong(units));
    }
    // The payload's own type decides: a QDateTime keeps its time, a QDate becomes midnight, text
    // is parsed as a date, and anything else is taken as a number of days. Text holding a number
    // is therefore never read as a day count.
    case VarType::Date:
        if (payload.typeId() == QMetaType::QDateTime)
            return TaggedValue(payload.toDateTime());
        if (payload.typeId() == QMetaType::QDate)
            return TaggedValue(payload.toDate());
        if (isText(payload))
            return TaggedValue(StrToDate(payload.toString()));
        return TaggedValue(type, daysToDateTime(real()));
    case VarType::Boolean:
        // QVariant would turn nearly any non-empty text into true, so text is refused outright.
        if (payload.typeId() != QMetaType::Bool && isText(payload))
            throw conversionError(QStringLiteral("'%1'").arg(shown), type);
        return TaggedValue(payload.toBool());
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString:
        return TaggedValue(type, payload.toString());
    }
    // Reached when the tag is a number without an enumerator, which a cast can produce.
    throw Error(QStringLiteral("Tipo de dado desconhecido: %1.").arg(quint16(type)));
}

// Picks the tag from the variant's stored type. No variant type leads to Currency: a double stays
// Double, and callers who want Currency ask withType for it.
TaggedValue TaggedValue::fromVariant(const QVariant &value)
{
    // An invalid variant also counts as null, so this test must come first or Empty would turn
    // into Null.
    if (!value.isValid())
        return TaggedValue();
    if (value.isNull())
        return null();
    switch (value.typeId()) {
    case QMetaType::Short:
        return TaggedValue(VarType::Smallint, value.toInt());
    case QMetaType::Int:
        return TaggedValue(VarType::Integer, value.toInt());
    case QMetaType::SChar:
    case QMetaType::Char:
        return TaggedValue(VarType::ShortInt, value.toInt());
    case QMetaType::UChar:
        return TaggedValue(VarType::Byte, value.toUInt());
    case QMetaType::UShort:
        return TaggedValue(VarType::Word, value.toUInt());
    case QMetaType::UInt:
        return TaggedValue(VarType::LongWord, value.toUInt());
    // The width of long depends on the platform; the 64-bit tag holds it everywhere.
    case QMetaType::Long:
    case QMetaType::LongLong:
        return TaggedValue(VarType::Int64, value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return TaggedValue(VarType::UInt64, value.toULongLong());
    case QMetaType::Float:
        return TaggedValue(VarType::Single, value.toFloat());
    case QMetaType::Double:
        return TaggedValue(value.toDouble());
    case QMetaType::Bool:
        return TaggedValue(value.toBool());
    case QMetaType::QString:
        return TaggedValue(value.toString());
    // Bytes are decoded as UTF-8 and tagged String, whereas a QString gets UString.
    case QMetaType::QByteArray:
        return TaggedValue(VarType::String, QString::fromUtf8(value.toByteArray()));
    case QMetaType::QDate:
        return TaggedValue(value.toDate());
    case QMetaType::QDateTime:
        return TaggedValue(value.toDateTime());
    default:
        throw Error(QStringLiteral("Tipo de valor não suportado: %1.")
                        .arg(QString::fromLatin1(value.typeName())));
    }
}

QString TaggedValue::toText() const
{
    return toText(formatSettings());
}

QString TaggedValue::toText(const FormatSettings &settings) const
{
    switch (m_type) {
    // Both give an empty text, so the text alone cannot tell them apart, nor from an empty string.
    case VarType::Empty:
    case VarType::Null:
        return QString();
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Int64:
        return QString::number(m_payload.toLongLong());
    // Unsigned types are read unsigned, since a UInt64 above the qint64 range would not survive
    // the signed path.
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::UInt64:
        return QString::number(m_payload.toULongLong());
    case VarType::Single:
        // Seven digits are what a float holds; with fifteen, 0.1 would print as
        // "0,100000001490116".
        return formatGeneral(m_payload.toFloat(), 7, settings);
    case VarType::Double:
        return FloatToStr(m_payload.toDouble(), settings);
    // Built from the stored integer without passing through a double, so large amounts keep all
    // four decimals.
    case VarType::Currency:
        return DecimalNumber::fromScaled(m_payload.toLongLong(), 4)
            .toPlainText(settings.decimalSeparator);
    case VarType::Date:
        return DateTimeToStr(m_payload.toDateTime(), settings);
    case VarType::Boolean:
        return m_payload.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString:
        return m_payload.toString();
    }
    return QString();
}

double TaggedValue::toDouble() const
{
    return toDouble(formatSettings());
}

// Empty counts as 0, but Null throws, so a missing value cannot slip into a sum unnoticed.
double TaggedValue::toDouble(const FormatSettings &settings) const
{
    switch (m_type) {
    case VarType::Empty:
        return 0;
    case VarType::Null:
        throw conversionError(QStringLiteral("um valor nulo (Null)"), VarType::Double);
    case VarType::Currency:
        // Undoes the scaling: 25000 gives 2.5.
        return double(m_payload.toLongLong()) / CurrencyScale;
    case VarType::Date:
        return dateTimeToDays(m_payload.toDateTime());
    case VarType::Boolean:
        // True counts as -1, not 1, which matters to code that adds up flags.
        return m_payload.toBool() ? -1 : 0;
    case VarType::OleStr:
    case VarType::String:
    case VarType::UString: {
        double value = 0;
        // Follows the given settings: with a decimal comma "1234,50" is read and "1.234,50"
        // throws. An empty text throws too, unlike an Empty value.
        if (!parseNumber(m_payload.toString(), settings, &value))
            throw Error(QStringLiteral("'%1' não é um número válido.").arg(m_payload.toString()));
        return value;
    }
    // The integer types, Single and Double. Integers beyond 2^53 may lose their last digits in a
    // double.
    default:
        return m_payload.toDouble();
    }
}

// These names appear in the conversion error messages. UString is shown as "UnicodeString", so the
// result is not always the enumerator's name.
QString TaggedValue::typeName(VarType type)
{
    switch (type) {
    case VarType::Empty:
        return QStringLiteral("Empty");
    case VarType::Null:
        return QStringLiteral("Null");
    case VarType::Smallint:
        return QStringLiteral("Smallint");
    case VarType::Integer:
        return QStringLiteral("Integer");
    case VarType::Single:
        return QStringLiteral("Single");
    case VarType::Double:
        return QStringLiteral("Double");
    case VarType::Currency:
        return QStringLiteral("Currency");
    case VarType::Date:
        return QStringLiteral("Date");
    case VarType::OleStr:
        return QStringLiteral("OleStr");
    case VarType::Boolean:
        return QStringLiteral("Boolean");
    case VarType::ShortInt:
        return QStringLiteral("ShortInt");
    case VarType::Byte:
        return QStringLiteral("Byte");
    case VarType::Word:
        return QStringLiteral("Word");
    case VarType::LongWord:
        return QStringLiteral("LongWord");
    case VarType::Int64:
        return QStringLiteral("Int64");
    case VarType::UInt64:
        return QStringLiteral("UInt64");
    case VarType::String:
        return QStringLiteral("String");
    case VarType::UString:
        return QStringLiteral("UnicodeString");
    }
    // A tag without a name shows its number, so an error message can still be built for it.
    return QString::number(quint16(type));
}

} // namespace koral
