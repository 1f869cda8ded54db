#pragma once

// Changes made to a signed PDF by hand, as anyone with a text editor or a PDF library can: a
// revision appended after the signatures, a signature's value overwritten.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace forgedpdf {

// A value of the last trailer in the bytes, as written.
inline QByteArray lastTrailerValue(const QByteArray &bytes, const QString &pattern)
{
    const QString trailer = QString::fromLatin1(bytes.mid(bytes.lastIndexOf("trailer")));
    return QRegularExpression(pattern).match(trailer).captured(1).toLatin1();
}

// A revision to append to a PDF of `size` bytes that ends with `tail` (its last trailer and
// startxref): a new version of the contents object given that shows nothing, its header written
// as given ("%1" is its number) and its lines ended as given.
inline QByteArray newContentsRevision(const QByteArray &tail,
                                      qint64 size,
                                      const QByteArray &contents,
                                      const QByteArray &header,
                                      const QByteArray &eol)
{
    QByteArray update = QString::fromLatin1(header).arg(QString::fromLatin1(contents)).toLatin1()
                        + "<< /Length 5 >>" + eol + "stream\r\nBT ET\r\nendstream" + eol + "endobj"
                        + eol;
    const qint64 xref = size + update.size();
    const QByteArray startxref = tail.mid(tail.lastIndexOf("startxref"));
    update += "xref" + eol + contents + " 1" + eol
              + QByteArray::number(size).rightJustified(10, '0') + " 00000 n"
              + (eol.size() == 2 ? eol : " " + eol) + "trailer" + eol + "<< /Size "
              + lastTrailerValue(tail, "/Size (\\d+)") + " /Root "
              + lastTrailerValue(tail, "/Root (\\d+ 0 R)") + " /ID ["
              + lastTrailerValue(tail, "/ID \\[([^\\]]*)\\]") + "] /Prev "
              + QRegularExpression("startxref\\s+(\\d+)")
                    .match(QString::fromLatin1(startxref))
                    .captured(1)
                    .toLatin1()
              + " >>" + eol + "startxref" + eol + QByteArray::number(xref) + eol + "%%EOF" + eol;
    return update;
}

// The PDF with that revision appended over its first page's contents.
inline QByteArray withNewContents(const QByteArray &pdf,
                                  const QByteArray &header,
                                  const QByteArray &eol)
{
    const QByteArray contents = QRegularExpression("/Contents (\\d+) 0 R")
                                    .match(QString::fromLatin1(pdf))
                                    .captured(1)
                                    .toLatin1();
    return pdf + newContentsRevision(pdf.right(4096), pdf.size(), contents, header, eol);
}

// The PDF with its last signature's value made zeros.
inline QByteArray withZeroedSignature(QByteArray pdf)
{
    const qsizetype start = pdf.lastIndexOf("/Contents <") + 11;
    const qsizetype end = pdf.indexOf('>', start);
    pdf.replace(start, end - start, QByteArray(end - start, '0'));
    return pdf;
}

} // namespace forgedpdf
