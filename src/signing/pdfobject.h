#pragma once

#include <QByteArray>
#include <QList>

#include <vector>

namespace koral {

// One PDF object as read from a file: a value of any of the format's types. A stream is its
// dictionary and where its data lies in the file (the data itself is not read). Where the object
// began and ended in the file is kept, for the signatures' byte ranges.
class PdfObject
{
public:
    enum class Kind {
        Null,
        Boolean,
        Integer,
        Real,
        String,
        Name,
        Array,
        Dictionary,
        Reference,
        Stream
    };

    PdfObject() = default;
    static PdfObject boolean(bool value);
    static PdfObject integer(qint64 value);
    static PdfObject real(double value);
    static PdfObject string(const QByteArray &bytes, bool hexadecimal);
    static PdfObject name(const QByteArray &decoded);
    static PdfObject reference(int number, int generation);

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    bool isDictionaryLike() const { return m_kind == Kind::Dictionary || m_kind == Kind::Stream; }

    bool booleanValue() const { return m_integer != 0; }
    qint64 integerValue() const { return m_integer; }
    double realValue() const { return m_real; }
    // A string's bytes (escapes and hexadecimal undone) or a name's (without '/', #xx undone).
    const QByteArray &bytes() const { return m_bytes; }
    bool isHexadecimal() const { return m_hexadecimal; }
    int referenceNumber() const { return int(m_integer); }
    int referenceGeneration() const { return m_generation; }

    // An array's items.
    const std::vector<PdfObject> &items() const { return m_items; }
    void append(PdfObject item);

    // A dictionary's (or a stream's dictionary's) entries; a missing key is a null object.
    const QList<QByteArray> &keys() const { return m_keys; }
    bool contains(const QByteArray &key) const { return m_keys.contains(key); }
    const PdfObject &value(const QByteArray &key) const;
    void insert(const QByteArray &key, PdfObject value);
    void remove(const QByteArray &key);
    // The dictionary made a stream whose data starts at `offset` and has `length` bytes.
    void makeStream(qint64 offset, qint64 length);
    qint64 streamOffset() const { return m_streamOffset; }
    qint64 streamLength() const { return m_streamLength; }

    static PdfObject dictionary();
    static PdfObject array();

    // Where the object's first and past its last byte are in the file, when read from one.
    qint64 start() const { return m_start; }
    qint64 end() const { return m_end; }
    void setSpan(qint64 start, qint64 end)
    {
        m_start = start;
        m_end = end;
    }

    // The same value: the same kind and contents, dictionaries in any order of keys, strings
    // however they were written. Where objects were in the file does not count; a stream's data
    // is compared by where it lies.
    bool operator==(const PdfObject &other) const;
    bool operator!=(const PdfObject &other) const { return !(*this == other); }

    // The object written as PDF (a stream: its dictionary alone).
    QByteArray serialized() const;

    // For messages: the object written in short.
    QByteArray describe() const;

private:
    Kind m_kind = Kind::Null;
    qint64 m_integer = 0;
    double m_real = 0;
    int m_generation = 0;
    bool m_hexadecimal = false;
    QByteArray m_bytes;
    std::vector<PdfObject> m_items;
    QList<QByteArray> m_keys;
    std::vector<PdfObject> m_values;
    qint64 m_streamOffset = -1;
    qint64 m_streamLength = 0;
    qint64 m_start = -1;
    qint64 m_end = -1;
};

} // namespace koral
