/*
 * Opens a PDF as a series of revisions, each with its own cross-reference table and trailer, and
 * looks up objects as a chosen revision sees them. The constructor follows the tables from the
 * last startxref back through /Prev and stores them oldest first. Objects are parsed later, on
 * demand, and kept in a cache. A negative revision means the newest in the lookups, and a
 * malformed structure is reported by throwing Error.
 */
#include "pdfdocument.h"

#include "base/error.h"
#include "pdfsource.h"

#include <QSet>

namespace koral {

namespace {

// A file with more revisions than this is none a book goes through.
constexpr int MaximumRevisions = 1000;

Error wrong(const QString &what)
{
    return Error(what);
}

} // namespace

PdfDocument::PdfDocument(PdfSource &source)
    : m_source(source)
    , m_parser(source)
{
    if (source.read(0, 5) != "%PDF-")
        throw wrong(QStringLiteral("não começa como um PDF"));
    // The last startxref, within the file's last kilobytes.
    const qint64 tailStart = std::max<qint64>(0, source.size() - 4096);
    // In a file of 10000 bytes the tail starts at 5904; a file shorter than 4096 is read whole.
    const QByteArray tail = source.read(tailStart, source.size() - tailStart);
    const qsizetype keyword = tail.lastIndexOf("startxref");
    if (keyword < 0)
        throw wrong(QStringLiteral("sem startxref"));
    qint64 end = 0;
    // The position found is relative to the tail, so tailStart is added back; 9 is the length of
    // "startxref".
    const PdfObject offset = m_parser.object(tailStart + keyword + 9, &end);
    if (!offset.is(PdfObject::Kind::Integer) || offset.integerValue() <= 0
        || offset.integerValue() >= source.size())
        throw wrong(QStringLiteral("startxref inválido"));

    QSet<qint64> seen;
    // Tables at 9000, 5000 and 1000 are visited in that order; prepending leaves them as 1000,
    // 5000, 9000, so index 0 is the oldest revision. A trailer without /Prev ends the walk.
    for (qint64 xref = offset.integerValue(); xref > 0;) {
        if (seen.contains(xref) || seen.size() >= MaximumRevisions)
            throw wrong(QStringLiteral("a cadeia de /Prev dá voltas"));
        seen.insert(xref);
        Revision revision = readRevision(xref);
        const PdfObject &previous = revision.trailer.value("Prev");
        // Each /Prev must be lower than the table that names it, so the walk only moves towards
        // the start of the file.
        if (!previous.is(PdfObject::Kind::Null)
            && (!previous.is(PdfObject::Kind::Integer) || previous.integerValue() <= 0
                || previous.integerValue() >= xref))
            throw wrong(QStringLiteral("/Prev inválido no trailer do byte %1").arg(xref));
        xref = previous.is(PdfObject::Kind::Integer) ? previous.integerValue() : 0;
        m_revisions.prepend(std::move(revision));
    }
    // A table may not begin before the preceding revision's end, which keeps the revisions from
    // overlapping.
    for (int i = 1; i < m_revisions.size(); ++i) {
        if (m_revisions.at(i).xref < m_revisions.at(i - 1).end)
            throw wrong(QStringLiteral("revisões do arquivo fora de ordem"));
    }
}

qint64 PdfDocument::size() const
{
    return m_source.size();
}

// Reads one revision strictly in file order: table sections, trailer, startxref and the end
// marker. It throws at the first part that does not fit, so a returned Revision is complete.
PdfDocument::Revision PdfDocument::readRevision(qint64 xref)
{
    Revision revision;
    revision.xref = xref;
    if (!m_parser.keywordAt(xref, "xref")) {
        // A digit here suggests an indirect object such as "12 0 obj", the form in which a
        // cross-reference stream begins; that gets its own message.
        const int digit = m_parser.byteAt(xref);
        if (digit >= '0' && digit <= '9')
            throw wrong(QStringLiteral("referências cruzadas em fluxo (objetos comprimidos), que "
                                       "este programa não lê"));
        throw wrong(QStringLiteral("tabela de referências cruzadas ilegível no byte %1").arg(xref));
    }
    qint64 at = xref + 4;
    // Each turn reads one section: a first object number, a count and that many entries. The
    // header "5 3" numbers its entries 5, 6 and 7. The word "trailer" ends the loop.
    for (;;) {
        at = m_parser.skipSpace(at);
        if (m_parser.keywordAt(at, "trailer"))
            break;
        qint64 next = 0;
        const PdfObject first = m_parser.object(at, &next);
        const PdfObject count = m_parser.object(next, &next);
        // The limit on the sum lets the object numbers below be narrowed to int.
        if (!first.is(PdfObject::Kind::Integer) || !count.is(PdfObject::Kind::Integer)
            || first.integerValue() < 0 || count.integerValue() < 0
            || first.integerValue() + count.integerValue() > std::numeric_limits<int>::max())
            throw wrong(PdfParser::unreadable(at,
                                              QStringLiteral("tabela de referências cruzadas "
                                                             "ilegível")));
        at = next;
        for (qint64 i = 0; i < count.integerValue(); ++i) {
            const PdfObject entryOffset = m_parser.object(at, &at);
            const PdfObject entryGeneration = m_parser.object(at, &at);
            at = m_parser.skipSpace(at);
            const int type = m_parser.byteAt(at);
            if (!entryOffset.is(PdfObject::Kind::Integer)
                || !entryGeneration.is(PdfObject::Kind::Integer) || (type != 'n' && type != 'f')
                || !m_parser.keywordAt(at, QByteArray(1, char(type))))
                throw wrong(PdfParser::unreadable(at,
                                                  QStringLiteral("entrada de referência "
                                                                 "cruzada ilegível")));
            ++at;
            const int number = int(first.integerValue() + i);
            // A number may occur once per table. Repeating it in another revision is normal: that
            // is how an object is replaced.
            if (revision.entries.contains(number))
                throw wrong(QStringLiteral("o objeto %1 aparece duas vezes numa tabela de "
                                           "referências cruzadas")
                                .arg(number));
            Entry entry;
            entry.offset = entryOffset.integerValue();
            entry.generation = int(entryGeneration.integerValue());
            entry.inUse = type == 'n';
            // An object in use must lie before the table that lists it. Free entries are exempt,
            // as their first number is not a position in the file.
            if (entry.inUse && (entry.offset <= 0 || entry.offset >= xref))
                throw wrong(QStringLiteral("o objeto %1 está fora do arquivo").arg(number));
            revision.entries.insert(number, entry);
        }
    }
    revision.trailer = m_parser.object(at + 7, &at);
    if (!revision.trailer.is(PdfObject::Kind::Dictionary))
        throw wrong(QStringLiteral("trailer ilegível no byte %1").arg(at));
    if (revision.trailer.contains("XRefStm"))
        throw wrong(QStringLiteral("referências cruzadas em fluxo (objetos comprimidos), que este "
                                   "programa não lê"));
    if (revision.trailer.contains("Encrypt"))
        throw wrong(QStringLiteral("PDF cifrado"));
    at = m_parser.skipSpace(at);
    if (!m_parser.keywordAt(at, "startxref"))
        throw wrong(PdfParser::unreadable(at, QStringLiteral("trailer sem startxref")));
    // The pointer after the trailer must lead back to this very table, which ties the closing
    // lines to the revision being read.
    const PdfObject pointer = m_parser.object(at + 9, &at);
    if (!pointer.is(PdfObject::Kind::Integer) || pointer.integerValue() != xref)
        throw wrong(PdfParser::unreadable(at,
                                          QStringLiteral("startxref que não aponta para a sua "
                                                         "tabela")));
    // "%%EOF" is a comment to the parser: only white space before it.
    at = m_parser.skipSpace(at, false);
    if (m_source.read(at, 5) != "%%EOF")
        throw wrong(PdfParser::unreadable(at, QStringLiteral("revisão sem %%EOF")));
    at += 5;
    // Takes in at most one line ending, whether CR, LF or CR LF. With CR LF, the end lies 7 bytes
    // after the marker's first percent sign; further bytes are outside the revision.
    if (m_parser.byteAt(at) == '\r')
        ++at;
    if (m_parser.byteAt(at) == '\n')
        ++at;
    revision.end = at;
    return revision;
}

// Searches from the given revision back to the oldest, so the latest definition wins. A free entry
// also stops the search, which hides an older object of that number. Null means no table lists the
// number; otherwise the pointer leads into m_revisions.
const PdfDocument::Entry *PdfDocument::entry(int number, int revision) const
{
    const int last = revision < 0 ? int(m_revisions.size()) - 1 : revision;
    for (int i = last; i >= 0; --i) {
        const auto found = m_revisions.at(i).entries.constFind(number);
        if (found != m_revisions.at(i).entries.cend())
            return &found.value();
    }
    return nullptr;
}

// Includes free entries and older revisions. If the tables' highest numbers are 12, 15 and 9, the
// newest revision answers 15 and revision 0 answers 12. Without entries the result is 0.
int PdfDocument::highestObject(int revision) const
{
    const int last = revision < 0 ? int(m_revisions.size()) - 1 : revision;
    int highest = 0;
    for (int i = 0; i <= last; ++i) {
        if (!m_revisions.at(i).entries.isEmpty())
            highest = std::max(highest, m_revisions.at(i).entries.lastKey());
    }
    return highest;
}

// Answers the integer held by the referenced object, or -1 when the reference cannot be followed
// or holds something else. It calls the parser directly with an empty callback instead of going
// through object(), so one length lookup cannot start another.
qint64 PdfDocument::lengthOf(const PdfObject &reference, int revision, int depth)
{
    const Entry *found = entry(reference.referenceNumber(), revision);
    if (depth > 0 || !found || !found->inUse
        || found->generation != reference.referenceGeneration())
        return -1;
    int number = 0;
    const PdfObject length = m_parser.indirectObject(found->offset, &number, nullptr, nullptr, {});
    return number == reference.referenceNumber() && length.is(PdfObject::Kind::Integer)
               ? length.integerValue()
               : -1;
}

// An absent or free object gives a default PdfObject, not an error. An entry that leads to a
// different object does throw, since the table then contradicts the file.
PdfObject PdfDocument::object(int number, int revision)
{
    const Entry *found = entry(number, revision);
    if (!found || !found->inUse)
        return {};
    // The key is the byte offset, not the object number: revisions that share a definition share
    // the cached value, and a redefined object at a new offset gets its own.
    const auto cached = m_read.constFind(found->offset);
    if (cached != m_read.cend())
        return cached.value();
    int read = 0;
    int generation = 0;
    const PdfObject result = m_parser.indirectObject(
        found->offset, &read, &generation, nullptr, [&](const PdfObject &reference) {
            // The parser calls back with a reference while it reads the object, and the lookup
            // uses the same revision as the object itself.
            return lengthOf(reference, revision, 0);
        });
    if (read != number || generation != found->generation)
        throw wrong(QStringLiteral("a tabela de referências cruzadas aponta o objeto %1 para o "
                                   "objeto %2 (byte %3)")
                        .arg(number)
                        .arg(read)
                        .arg(found->offset));
    // A book's many pages are read once each: the cache is kept small.
    if (m_read.size() >= 4096)
        m_read.clear();
    m_read.insert(found->offset, result);
    return result;
}

// Follows one reference only: if the object found is itself a reference, that is what the caller
// gets. A generation that differs from the entry's gives a default PdfObject.
PdfObject PdfDocument::resolved(const PdfObject &value, int revision)
{
    if (!value.is(PdfObject::Kind::Reference))
        return value;
    const Entry *found = entry(value.referenceNumber(), revision);
    if (!found || found->generation != value.referenceGeneration())
        return {};
    return object(value.referenceNumber(), revision);
}

QString PdfDocument::information(const QByteArray &key, int revision)
{
    const Revision &at = revision < 0 ? last() : m_revisions.at(revision);
    const PdfObject info = resolved(at.trailer.value("Info"), revision);
    if (!info.isDictionaryLike())
        return {};
    const PdfObject text = resolved(info.value(key), revision);
    if (!text.is(PdfObject::Kind::String))
        return {};
    const QByteArray &bytes = text.bytes();
    // The bytes FE FF mark big-endian UTF-16; other text is read as Latin-1.
    if (!bytes.startsWith("\xfe\xff"))
        return QString::fromLatin1(bytes);
    QString decoded;
    // Starts after the two marker bytes: FE FF 00 E7 gives the single character U+00E7. Surrogate
    // pairs come through as two QChars, and an odd last byte is dropped.
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
        decoded += QChar(char16_t((uchar(bytes.at(i)) << 8) | uchar(bytes.at(i + 1))));
    return decoded;
}

} // namespace koral
