/*
 * Turns the bytes of a PDF into PdfObject values by recursive descent, starting at whatever offset
 * the caller names. indirectObject() reads the "N G obj" wrapper and any stream around a value,
 * object() reads a bare value, and both go through value(), which picks a reader by the first
 * byte. The readers take the position by reference and leave it just past what they consumed. All
 * bytes come through byteAt(), which keeps one window of the source in memory. Malformed input
 * ends in an Error that carries the byte offset.
 */
#include "pdfparser.h"

#include "base/error.h"
#include "pdfsource.h"

#include <cmath>
#include <limits>

namespace koral {

namespace {

// Deeper nesting than this is no book of ours, and would only wear the stack.
constexpr int MaximumDepth = 64;
// How many bytes one read of the source asks for when byteAt() misses its window.
constexpr qint64 Window = 64 * 1024;

// Gives -1 for anything that is not a hexadecimal digit, including the -1 that byteAt() returns at
// the end of the file, so callers need one check for both.
int hexValue(int byte)
{
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    return -1;
}

} // namespace

PdfParser::PdfParser(PdfSource &source)
    : m_source(source)
{ }

// Only builds the message, such as "texto sem fim (byte 120)"; the caller throws it.
QString PdfParser::unreadable(qint64 offset, const QString &what)
{
    return QStringLiteral("%1 (byte %2)").arg(what).arg(offset);
}

// The byte as 0 to 255, or -1 outside the file. A miss loads a new window that begins at the
// offset asked for, so reading forward is cheap, while stepping back before the window reads the
// source again. Offsets outside the file leave the current window in place.
int PdfParser::byteAt(qint64 offset)
{
    if (offset < m_windowStart || offset >= m_windowStart + m_window.size()) {
        if (offset < 0 || offset >= m_source.size())
            return -1;
        m_windowStart = offset;
        m_window = m_source.read(offset, Window);
        if (m_window.isEmpty())
            return -1;
    }
    // Without the cast, a byte of 0xFF could come out as -1 and pass for the end of the file.
    return uchar(m_window.at(offset - m_windowStart));
}

bool PdfParser::isSpace(int byte)
{
    return byte == 0 || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

bool PdfParser::isDelimiter(int byte)
{
    return byte == '(' || byte == ')' || byte == '<' || byte == '>' || byte == '[' || byte == ']'
           || byte == '{' || byte == '}' || byte == '/' || byte == '%';
}

// Returns the first offset that is neither white space nor, when comments are skipped, inside a
// comment. At the end of the file it returns that offset without throwing, and the caller finds -1
// there.
qint64 PdfParser::skipSpace(qint64 offset, bool comments)
{
    for (;;) {
        const int byte = byteAt(offset);
        if (isSpace(byte)) {
            ++offset;
        } else if (comments && byte == '%') {
            // Stops on the line end itself, which the next turn of the outer loop skips as white
            // space.
            while (byteAt(offset) >= 0 && byteAt(offset) != '\n' && byteAt(offset) != '\r')
                ++offset;
        } else {
            return offset;
        }
    }
}

bool PdfParser::keywordAt(qint64 offset, const QByteArray &word)
{
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (byteAt(offset + i) != uchar(word.at(i)))
            return false;
    }
    // The word must end here, so that "R" does not match the start of a longer word. A delimiter
    // ends it as well, which lets "obj<<" pass without a space.
    const int after = byteAt(offset + word.size());
    return after < 0 || isSpace(after) || isDelimiter(after);
}

// Reads up to the next space, delimiter or end of file. Standing on a delimiter it returns an
// empty word and does not move, which value() then refuses.
QByteArray PdfParser::keyword(qint64 &at)
{
    QByteArray word;
    for (int byte = byteAt(at); byte >= 0 && !isSpace(byte) && !isDelimiter(byte);
         byte = byteAt(at)) {
        if (word.size() > 255)
            throw Error(unreadable(at, QStringLiteral("palavra longa demais")));
        word += char(byte);
        ++at;
    }
    return word;
}

PdfObject PdfParser::object(qint64 offset, qint64 *end)
{
    // The position is a local copy, so the caller's end is written only when the whole value was
    // read.
    qint64 at = offset;
    PdfObject result = value(at, 0);
    if (end)
        *end = at;
    return result;
}

// Reads one value of any kind and leaves the position just past it. Nested values come back here
// with the depth raised by one; the outermost is at 0, so depth 64 is still read and 65 is
// refused. An array or dictionary cut off by the end of the file throws, here or at the check for
// a key, so their loops cannot run on.
PdfObject PdfParser::value(qint64 &at, int depth)
{
    if (depth > MaximumDepth)
        throw Error(unreadable(at, QStringLiteral("objetos aninhados fundo demais")));
    at = skipSpace(at);
    const qint64 start = at;
    const int byte = byteAt(at);
    PdfObject result;
    if (byte < 0) {
        throw Error(unreadable(at, QStringLiteral("o arquivo acaba no meio de um objeto")));
    } else if (byte == '(') {
        // "<<" has to be tested before the single "<" further down, or each dictionary would be
        // read as a hexadecimal string.
        result = literalString(at);
    } else if (byte == '<' && byteAt(at + 1) == '<') {
        at += 2;
        result = PdfObject::dictionary();
        for (;;) {
            at = skipSpace(at);
            if (byteAt(at) == '>' && byteAt(at + 1) == '>') {
                at += 2;
                break;
            }
            if (byteAt(at) != '/')
                throw Error(unreadable(at, QStringLiteral("dicionário com chave que não é nome")));
            const PdfObject key = name(at);
            // insert() would silently replace the earlier value, so a repeated key is refused
            // before that.
            if (result.contains(key.bytes()))
                throw Error(unreadable(at,
                                       QStringLiteral("dicionário com a chave /%1 repetida")
                                           .arg(QString::fromLatin1(key.bytes()))));
            // A key without a value, as in "<< /A >>", throws here: the ">" gives an empty
            // keyword.
            result.insert(key.bytes(), value(at, depth + 1));
        }
    } else if (byte == '<') {
        result = hexadecimalString(at);
    } else if (byte == '[') {
        ++at;
        result = PdfObject::array();
        for (;;) {
            at = skipSpace(at);
            if (byteAt(at) == ']') {
                ++at;
                break;
            }
            result.append(value(at, depth + 1));
        }
    } else if (byte == '/') {
        result = name(at);
    } else if ((byte >= '0' && byte <= '9') || byte == '+' || byte == '-' || byte == '.') {
        result = number(at);
        // "N G R": a reference, told from two numbers by what follows.
        if (result.is(PdfObject::Kind::Integer) && result.integerValue() >= 0) {
            // Looks ahead on a copy of the position. In "[1 2 3]" the 1 is followed by 2, but then
            // by 3 and not R, so the copy is dropped and 2 is read again as an item of its own. In
            // "[12 0 R]" the position moves past the R and a single reference results.
            qint64 next = skipSpace(at);
            const int digit = byteAt(next);
            if (digit >= '0' && digit <= '9') {
                const PdfObject generation = number(next);
                const qint64 r = skipSpace(next);
                if (generation.is(PdfObject::Kind::Integer) && keywordAt(r, "R")) {
                    // The check comes before the conversions to int below, which would otherwise
                    // cut a larger object number down to a different one.
                    if (result.integerValue() > std::numeric_limits<int>::max()
                        || generation.integerValue() > 65535)
                        throw Error(unreadable(start, QStringLiteral("referência impossível")));
                    result = PdfObject::reference(int(result.integerValue()),
                                                  int(generation.integerValue()));
                    at = r + 1;
                }
            }
        }
    } else {
        const QByteArray word = keyword(at);
        if (word == "true" || word == "false")
            result = PdfObject::boolean(word == "true");
        else if (word == "null")
            result = PdfObject();
        else
            throw Error(unreadable(start,
                                   QStringLiteral("'%1' onde se esperava um objeto")
                                       .arg(QString::fromLatin1(word.left(32)))));
    }
    result.setSpan(start, at);
    return result;
}

// Takes everything up to a space or delimiter and requires the whole of it to be a number, so
// "12ab" is refused instead of being read as 12.
PdfObject PdfParser::number(qint64 &at)
{
    const qint64 start = at;
    QByteArray text;
    for (int byte = byteAt(at); byte >= 0 && !isSpace(byte) && !isDelimiter(byte);
         byte = byteAt(at)) {
        if (text.size() > 64)
            throw Error(unreadable(start, QStringLiteral("número longo demais")));
        text += char(byte);
        ++at;
    }
    bool ok = false;
    // Without a point the number must fit in 64 bits; a larger one throws and is not turned into a
    // real.
    if (!text.contains('.')) {
        const qint64 value = text.toLongLong(&ok);
        if (ok)
            return PdfObject::integer(value);
        throw Error(unreadable(
            start,
            QStringLiteral("número inválido ou grande demais: %1").arg(QString::fromLatin1(text))));
    }
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || text.contains('e') || text.contains('E'))
        throw Error(unreadable(
            start, QStringLiteral("número inválido: %1").arg(QString::fromLatin1(text))));
    return PdfObject::real(value);
}

PdfObject PdfParser::literalString(qint64 &at)
{
    const qint64 start = at;
    ++at; // (
    QByteArray bytes;
    // Counts the parentheses still open. In "(a(b)c)" it goes 1, 2, 1, 0, and the inner pair stays
    // in the text as a(b)c. Escaped parentheses are handled further down and do not count.
    int open = 1;
    for (;;) {
        const int byte = byteAt(at++);
        if (byte < 0)
            throw Error(unreadable(start, QStringLiteral("texto sem fim")));
        if (byte == '(') {
            ++open;
        } else if (byte == ')') {
            if (--open == 0)
                break;
        } else if (byte == '\r') {
            // A line end in a string is a line feed, whatever it was written as.
            if (byteAt(at) == '\n')
                ++at;
            bytes += '\n';
            continue;
        } else if (byte == '\\') {
            const int escaped = byteAt(at++);
            switch (escaped) {
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'b':
                bytes += '\b';
                break;
            case 'f':
                bytes += '\f';
                break;
            case '(':
            case ')':
            case '\\':
                bytes += char(escaped);
                break;
            // A backslash before a line end joins the two lines: nothing is added, and CR LF is
            // skipped as one line end.
            case '\r':
                if (byteAt(at) == '\n')
                    ++at;
                break;
            case '\n':
                break;
            case -1:
                throw Error(unreadable(start, QStringLiteral("texto sem fim")));
            default:
                if (escaped >= '0' && escaped <= '7') {
                    // One to three octal digits: \101 gives 65, an 'A', and in \0533 the last 3 is
                    // already plain text. Three digits can exceed a byte, and only the low eight
                    // bits are kept, so \400 gives 0.
                    int code = escaped - '0';
                    for (int i = 0; i < 2 && byteAt(at) >= '0' && byteAt(at) <= '7'; ++i)
                        code = code * 8 + (byteAt(at++) - '0');
                    bytes += char(code & 0xff);
                } else {
                    // An unknown escape is the character itself.
                    bytes += char(escaped);
                }
            }
            continue;
        }
        bytes += char(byte);
    }
    return PdfObject::string(bytes, false);
}

PdfObject PdfParser::hexadecimalString(qint64 &at)
{
    const qint64 start = at;
    ++at; // <
    QByteArray bytes;
    // The first digit of a pair while it waits for the second; -1 when none is waiting. White
    // space may fall between the two digits.
    int high = -1;
    for (;;) {
        const int byte = byteAt(at++);
        if (byte == '>')
            break;
        if (isSpace(byte))
            continue;
        const int digit = hexValue(byte);
        // The end of the file lands here too, since -1 is neither white space nor a digit, so an
        // unclosed string cannot loop forever.
        if (digit < 0)
            throw Error(unreadable(at - 1, QStringLiteral("texto hexadecimal inválido")));
        if (high < 0) {
            high = digit;
        } else {
            bytes += char(high * 16 + digit);
            high = -1;
        }
    }
    // An odd last digit is followed by a zero.
    if (high >= 0)
        bytes += char(high * 16);
    Q_UNUSED(start);
    return PdfObject::string(bytes, true);
}

// Returns the name without its slash and with #xx undone: /A#42 gives AB. The length limit counts
// decoded bytes, and a slash alone gives an empty name.
PdfObject PdfParser::name(qint64 &at)
{
    const qint64 start = at;
    ++at; // /
    QByteArray bytes;
    for (int byte = byteAt(at); byte >= 0 && !isSpace(byte) && !isDelimiter(byte);
         byte = byteAt(at)) {
        if (bytes.size() > 127)
            throw Error(unreadable(start, QStringLiteral("nome longo demais")));
        if (byte == '#') {
            const int high = hexValue(byteAt(at + 1));
            const int low = hexValue(byteAt(at + 2));
            if (high < 0 || low < 0)
                throw Error(unreadable(at, QStringLiteral("nome com # inválido")));
            bytes += char(high * 16 + low);
            at += 3;
            continue;
        }
        bytes += char(byte);
        ++at;
    }
    return PdfObject::name(bytes);
}

// Reads "N G obj", the value, an optional stream and "endobj". The span is widened to run from the
// object number to the end of "endobj". Number, generation and end are optional, and are written
// only after everything was accepted, so a throw leaves the caller's variables as they were.
PdfObject PdfParser::indirectObject(
    qint64 offset, int *number, int *generation, qint64 *end, const LengthOf &length)
{
    qint64 at = skipSpace(offset);
    const qint64 start = at;
    // Read with number() and not value(), since only the two plain numbers of the header are
    // wanted here.
    const PdfObject objectNumber = this->number(at);
    at = skipSpace(at);
    const PdfObject objectGeneration = this->number(at);
    at = skipSpace(at);
    if (!objectNumber.is(PdfObject::Kind::Integer) || !objectGeneration.is(PdfObject::Kind::Integer)
        || objectNumber.integerValue() < 0
        || objectNumber.integerValue() > std::numeric_limits<int>::max()
        || objectGeneration.integerValue() < 0 || objectGeneration.integerValue() > 65535
        || !keywordAt(at, "obj"))
        throw Error(unreadable(start, QStringLiteral("não há um objeto aqui")));
    at += 3;
    PdfObject result = value(at, 0);
    qint64 after = skipSpace(at);
    if (keywordAt(after, "stream")) {
        if (!result.is(PdfObject::Kind::Dictionary))
            throw Error(unreadable(after, QStringLiteral("fluxo sem dicionário")));
        // The data begins after the keyword's line end: CR LF or LF.
        qint64 data = after + 6;
        // A CR without an LF is refused, because it would leave unclear whether the data starts
        // right after it.
        if (byteAt(data) == '\r' && byteAt(data + 1) == '\n')
            data += 2;
        else if (byteAt(data) == '\n')
            data += 1;
        else
            throw Error(unreadable(data, QStringLiteral("'stream' sem fim de linha")));
        const PdfObject &declared = result.value("Length");
        qint64 bytes = -1;
        // /Length may be a reference to another object, which the caller's function resolves to a
        // number. That function may read through this same parser: positions here are local, and
        // byteAt() reloads its window when needed. Without the function, or when it returns a
        // negative number, the stream is refused.
        if (declared.is(PdfObject::Kind::Integer))
            bytes = declared.integerValue();
        else if (declared.is(PdfObject::Kind::Reference) && length)
            bytes = length(declared);
        if (bytes < 0 || data + bytes > m_source.size())
            throw Error(unreadable(after, QStringLiteral("fluxo sem /Length válido")));
        // Only white space is skipped between the data and "endstream"; a '%' here is not taken as
        // a comment, so a /Length that stops short of such a byte is noticed.
        const qint64 close = skipSpace(data + bytes, false);
        if (!keywordAt(close, "endstream"))
            throw Error(unreadable(close, QStringLiteral("fluxo que não acaba em endstream")));
        // Only the place of the data is recorded; its bytes are not copied into the object.
        result.makeStream(data, bytes);
        after = skipSpace(close + 9);
    }
    if (!keywordAt(after, "endobj"))
        throw Error(unreadable(after, QStringLiteral("objeto que não acaba em endobj")));
    result.setSpan(start, after + 6);
    if (number)
        *number = int(objectNumber.integerValue());
    if (generation)
        *generation = int(objectGeneration.integerValue());
    if (end)
        *end = after + 6;
    return result;
}

} // namespace koral
