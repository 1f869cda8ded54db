/*
 * Builds, edits, compares and writes out PDF values of every kind. One class stands for all of
 * them: the kind tells which of the shared fields count, and the factory functions set the kind
 * together with those fields. A dictionary's entries lie in two parallel lists, keys and values,
 * so one index serves both and the order of insertion is kept. Arrays and dictionaries hold
 * further objects, so comparing and writing them recurse. A stream is a dictionary to which the
 * place of its data was added.
 */
#include "pdfobject.h"

namespace koral {

PdfObject PdfObject::boolean(bool value)
{
    PdfObject object;
    object.m_kind = Kind::Boolean;
    object.m_integer = value ? 1 : 0;
    return object;
}

PdfObject PdfObject::integer(qint64 value)
{
    PdfObject object;
    object.m_kind = Kind::Integer;
    object.m_integer = value;
    return object;
}

PdfObject PdfObject::real(double value)
{
    PdfObject object;
    object.m_kind = Kind::Real;
    object.m_real = value;
    return object;
}

// The hexadecimal flag decides only how serialized() writes the bytes, as <...> or (...); the
// bytes are already decoded, and equality ignores the flag.
PdfObject PdfObject::string(const QByteArray &bytes, bool hexadecimal)
{
    PdfObject object;
    object.m_kind = Kind::String;
    object.m_bytes = bytes;
    object.m_hexadecimal = hexadecimal;
    return object;
}

PdfObject PdfObject::name(const QByteArray &decoded)
{
    PdfObject object;
    object.m_kind = Kind::Name;
    object.m_bytes = decoded;
    return object;
}

// The object number goes into the integer field, which booleans and integers use too, so the kind
// has to be checked before that field is read as a number, a truth value or a reference.
PdfObject PdfObject::reference(int number, int generation)
{
    PdfObject object;
    object.m_kind = Kind::Reference;
    object.m_integer = number;
    object.m_generation = generation;
    return object;
}

PdfObject PdfObject::dictionary()
{
    PdfObject object;
    object.m_kind = Kind::Dictionary;
    return object;
}

PdfObject PdfObject::array()
{
    PdfObject object;
    object.m_kind = Kind::Array;
    return object;
}

void PdfObject::append(PdfObject item)
{
    m_items.push_back(std::move(item));
}

// The null object is a single static one, so a reference can be returned for a missing key too. A
// found value is a reference into this object's own list and holds only until the entries change.
// A key stored with a null value looks the same as a missing one here; contains() tells them
// apart.
const PdfObject &PdfObject::value(const QByteArray &key) const
{
    static const PdfObject null;
    const qsizetype at = m_keys.indexOf(key);
    return at < 0 ? null : m_values.at(size_t(at));
}

void PdfObject::insert(const QByteArray &key, PdfObject value)
{
    const qsizetype at = m_keys.indexOf(key);
    // A known key has its value replaced where it stands. Keys therefore stay unique, which the
    // comparison of dictionaries relies on, and the order in which they are written does not
    // change.
    if (at >= 0) {
        m_values[size_t(at)] = std::move(value);
        return;
    }
    m_keys.append(key);
    m_values.push_back(std::move(value));
}

void PdfObject::remove(const QByteArray &key)
{
    const qsizetype at = m_keys.indexOf(key);
    if (at < 0)
        return;
    // Both lists lose the same index; otherwise each later key would be paired with its
    // neighbour's value.
    m_keys.removeAt(at);
    m_values.erase(m_values.begin() + at);
}

// The entries stay as they are, so /Length and the others are still reached through value().
void PdfObject::makeStream(qint64 offset, qint64 length)
{
    m_kind = Kind::Stream;
    m_streamOffset = offset;
    m_streamLength = length;
}

bool PdfObject::operator==(const PdfObject &other) const
{
    // Kinds must match exactly: the integer 1 and the real 1.0 are different, and so are a
    // dictionary and a stream with the same entries.
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::Null:
        return true;
    case Kind::Boolean:
    case Kind::Integer:
        return m_integer == other.m_integer;
    case Kind::Real:
        return m_real == other.m_real;
    case Kind::String:
    case Kind::Name:
        return m_bytes == other.m_bytes;
    case Kind::Reference:
        return m_integer == other.m_integer && m_generation == other.m_generation;
    case Kind::Array:
        return m_items == other.m_items;
    case Kind::Stream:
        if (m_streamOffset != other.m_streamOffset || m_streamLength != other.m_streamLength)
            return false;
        [[fallthrough]];
    case Kind::Dictionary:
        // With unique keys and equal counts, looking in one direction is enough: {A, B} against
        // {A, C} fails at B, and no extra key can hide in the other object.
        if (m_keys.size() != other.m_keys.size())
            return false;
        for (qsizetype i = 0; i < m_keys.size(); ++i) {
            if (!other.contains(m_keys.at(i))
                || other.value(m_keys.at(i)) != m_values.at(size_t(i)))
                return false;
        }
        return true;
    }
    return false;
}

QByteArray PdfObject::serialized() const
{
    switch (m_kind) {
    case Kind::Null:
        return "null";
    case Kind::Boolean:
        return m_integer ? "true" : "false";
    case Kind::Integer:
        return QByteArray::number(m_integer);
    case Kind::Real: {
        // Fixed notation, since PDF numbers have no exponent. Trailing zeros go, then a bare
        // point: 1.500000 gives 1.5 and 2.000000 gives 2. A tiny negative such as -0.0000001
        // rounds to -0.000000, is cut to -0 and comes out as 0.
        QByteArray text = QByteArray::number(m_real, 'f', 6);
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
        return text == "-0" ? "0" : text;
    }
    case Kind::String: {
        if (m_hexadecimal)
            return '<' + m_bytes.toHex().toUpper() + '>';
        QByteArray text = "(";
        for (const char c : m_bytes) {
            // Octal escapes are padded to three digits so that a digit following in the text is
            // not taken as part of them: a line feed before '7' becomes \0127.
            const uchar byte = uchar(c);
            if (c == '(' || c == ')' || c == '\\')
                text += '\\' + QByteArray(1, c);
            else if (byte < 32 || byte > 126)
                text += '\\' + QByteArray::number(byte, 8).rightJustified(3, '0');
            else
                text += c;
        }
        return text + ')';
    }
    case Kind::Name: {
        QByteArray text = "/";
        for (const char c : m_bytes) {
            const uchar byte = uchar(c);
            // Whatever would end the name or be misread in it is written as # and two hexadecimal
            // digits, so a space becomes #20 and # itself #23.
            if (byte <= 32 || byte > 126 || c == '#' || c == '(' || c == ')' || c == '<' || c == '>'
                || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%')
                text += '#' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
            else
                text += c;
        }
        return text;
    }
    case Kind::Reference:
        return QByteArray::number(m_integer) + ' ' + QByteArray::number(m_generation) + " R";
    case Kind::Array: {
        QByteArray text = "[";
        // The text is longer than its opening bracket only after the first item, so the space
        // falls between items.
        for (const PdfObject &item : m_items)
            text += (text.size() > 1 ? " " : "") + item.serialized();
        return text + ']';
    }
    case Kind::Dictionary:
    case Kind::Stream: {
        QByteArray text = "<<";
        for (qsizetype i = 0; i < m_keys.size(); ++i)
            text += ' ' + PdfObject::name(m_keys.at(i)).serialized() + ' '
                    + m_values.at(size_t(i)).serialized();
        return text + " >>";
    }
    }
    return {};
}

// Meant to be read by people, not parsed again: names are not escaped, and a string shows its
// first 16 bytes in hexadecimal, so 20 bytes give 32 digits and an ellipsis.
QByteArray PdfObject::describe() const
{
    switch (m_kind) {
    case Kind::Null:
        return "null";
    case Kind::Boolean:
        return m_integer ? "true" : "false";
    case Kind::Integer:
        return QByteArray::number(m_integer);
    case Kind::Real:
        return QByteArray::number(m_real);
    case Kind::String:
        return '<' + m_bytes.left(16).toHex() + (m_bytes.size() > 16 ? "…" : "") + '>';
    case Kind::Name:
        return '/' + m_bytes;
    case Kind::Reference:
        return QByteArray::number(m_integer) + ' ' + QByteArray::number(m_generation) + " R";
    case Kind::Array: {
        QByteArray text = "[";
        for (const PdfObject &item : m_items)
            text += (text.size() > 1 ? " " : "") + item.describe();
        return text + ']';
    }
    case Kind::Dictionary:
    case Kind::Stream: {
        QByteArray text = "<<";
        for (qsizetype i = 0; i < m_keys.size(); ++i)
            text += " /" + m_keys.at(i) + ' ' + m_values.at(size_t(i)).describe();
        return text + (m_kind == Kind::Stream ? " >> stream" : " >>");
    }
    }
    return {};
}

} // namespace koral
