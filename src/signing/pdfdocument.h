#pragma once

#include "pdfobject.h"
#include "pdfparser.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

namespace koral {

class PdfSource;

// A PDF's revisions, read from its end: the last startxref, then each cross-reference table and
// trailer back along /Prev. Only classic cross-reference tables are read: a file with
// cross-reference streams (and so compressed object streams) is refused with that reason, and so
// is an encrypted one. Objects are read when asked, from the revision asked. Throws koral::Error
// with what is wrong.
class PdfDocument
{
public:
    struct Entry
    {
        qint64 offset = 0;
        int generation = 0;
        bool inUse = false;
    };
    struct Revision
    {
        qint64 xref = 0; // where its cross-reference table begins
        qint64 end = 0; // past its "%%EOF" and the line end after it
        PdfObject trailer;
        QMap<int, Entry> entries; // its own section, not those before
    };

    explicit PdfDocument(PdfSource &source);

    PdfParser &parser() { return m_parser; }
    qint64 size() const;

    // Oldest first.
    const QList<Revision> &revisions() const { return m_revisions; }
    const Revision &last() const { return m_revisions.last(); }

    // The object as the file stands at the revision given (the last one by default): null when
    // no cross-reference entry up to it has the object in use.
    PdfObject object(int number, int revision = -1);
    // A reference resolved (as object()); anything else as it is.
    PdfObject resolved(const PdfObject &value, int revision = -1);
    // The highest object number that a cross-reference entry up to the revision names, free or
    // in use.
    int highestObject(int revision = -1) const;
    // The entry that stands for the object at the revision, when there is one.
    const Entry *entry(int number, int revision = -1) const;

    // A text of the document information dictionary (key "Title", "Keywords") as the revision
    // given has it; empty when there is none. A text string is UTF-16BE after its byte order
    // mark, else PDFDocEncoding, which matches Latin-1 in the texts this program writes.
    QString information(const QByteArray &key, int revision = -1);

private:
    Revision readRevision(qint64 xref);
    qint64 lengthOf(const PdfObject &reference, int revision, int depth);

    PdfSource &m_source;
    PdfParser m_parser;
    QList<Revision> m_revisions;
    QHash<qint64, PdfObject> m_read; // by offset
};

} // namespace koral
