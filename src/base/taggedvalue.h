#pragma once

#include "formatsettings.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace koral {

// The host's type codes of a tagged value.
enum class VarType : quint16 {
    Empty = 0,
    Null = 1,
    Smallint = 2, // 16-bit
    Integer = 3, // 32-bit
    Single = 4,
    Double = 5,
    Currency = 6, // fixed point, four decimals
    Date = 7,
    OleStr = 8,
    Boolean = 11,
    ShortInt = 16, // signed 8-bit
    Byte = 17, // unsigned 8-bit
    Word = 18, // unsigned 16-bit
    LongWord = 19, // unsigned 32-bit
    Int64 = 20,
    UInt64 = 21,
    String = 256, // 8-bit text
    UString = 258, // wide text
};

// A value that carries its type code, with empty and null states: what the database routines
// take and return and what the search dialogs answer. Null means "nothing".
class TaggedValue
{
public:
    TaggedValue() = default; // empty
    explicit TaggedValue(qint32 value);
    explicit TaggedValue(qint64 value);
    explicit TaggedValue(double value);
    explicit TaggedValue(bool value);
    explicit TaggedValue(const QString &value);
    explicit TaggedValue(const QDate &value);
    explicit TaggedValue(const QDateTime &value);

    static TaggedValue null();
    // The payload converted to the type's own storage; throws koral::Error when it does not
    // fit (text that is no number, a number out of the type's range).
    static TaggedValue withType(VarType type, const QVariant &payload);
    // From a database value: a null of any type is Null, an invalid QVariant is Empty.
    static TaggedValue fromVariant(const QVariant &value);

    VarType type() const { return m_type; }
    quint16 typeCode() const { return quint16(m_type); }
    bool isEmpty() const { return m_type == VarType::Empty; }
    bool isNull() const { return m_type == VarType::Null; }
    // Currency as ten-thousandths (qint64); dates as QDateTime; texts as QString.
    const QVariant &payload() const { return m_payload; }

    // The text form under the format settings; empty and null give "".
    QString toText() const;
    QString toText(const FormatSettings &settings) const;
    // Numbers as they are, dates as days since 30/12/1899, text read with the decimal separator,
    // true as -1, empty as 0. Null, and text that is no number, throw koral::Error.
    double toDouble() const;
    double toDouble(const FormatSettings &settings) const;

    static QString typeName(VarType type);

    friend bool operator==(const TaggedValue &a, const TaggedValue &b)
    {
        return a.m_type == b.m_type && a.m_payload == b.m_payload;
    }

private:
    TaggedValue(VarType type, QVariant payload);

    VarType m_type = VarType::Empty;
    QVariant m_payload;
};

} // namespace koral
