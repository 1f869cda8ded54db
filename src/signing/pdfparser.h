#pragma once

#include "pdfobject.h"

#include <functional>

namespace koral {

class PdfSource;

// Reads PDF objects from a source at any offset, as the format writes them: any white space
// (NUL, tab, line feed, form feed, carriage return, space) and comments between tokens, objects
// nested to a sane depth, literal strings with their escapes and nested parentheses, hexadecimal
// strings, names with #xx, indirect references, and indirect objects with their streams. Throws
// koral::Error saying what and where when the bytes are not that.
class PdfParser
{
public:
    explicit PdfParser(PdfSource &source);

    PdfSource &source() { return m_source; }

    // The byte at the offset, or -1 past the end.
    int byteAt(qint64 offset);
    // The offset of the first byte at or after `offset` that is neither white space nor, when
    // `comments`, part of a comment.
    qint64 skipSpace(qint64 offset, bool comments = true);
    static bool isSpace(int byte);
    static bool isDelimiter(int byte);
    // The bytes at the offset are the keyword, followed by a delimiter, white space or the end.
    bool keywordAt(qint64 offset, const QByteArray &keyword);

    // The object at the offset (white space before it skipped); `end` is set past it.
    PdfObject object(qint64 offset, qint64 *end);

    // The indirect object "N G obj … endobj" at the offset. A stream's /Length, when it is a
    // reference, is asked of `length`. `end` is set past "endobj".
    using LengthOf = std::function<qint64(const PdfObject &reference)>;
    PdfObject indirectObject(
        qint64 offset, int *number, int *generation, qint64 *end, const LengthOf &length);

    // A message about the bytes at the offset.
    static QString unreadable(qint64 offset, const QString &what);

private:
    PdfObject value(qint64 &at, int depth);
    PdfObject number(qint64 &at);
    PdfObject literalString(qint64 &at);
    PdfObject hexadecimalString(qint64 &at);
    PdfObject name(qint64 &at);
    QByteArray keyword(qint64 &at);

    PdfSource &m_source;
    QByteArray m_window;
    qint64 m_windowStart = 0;
};

} // namespace koral
