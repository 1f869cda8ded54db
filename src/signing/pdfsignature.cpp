#include "pdfsignature.h"

#include "base/error.h"
#include "signingcredential.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>

namespace koral {

namespace {

// Room for the CMS signature, in bytes: a signer's certificate and an ICP-Brasil chain of three
// take about 6 KB.
constexpr int SignatureRoom = 16384;

Error notOurs(const QString &what)
{
    return Error(
        QStringLiteral("O arquivo não é um PDF que este programa saiba assinar: %1.").arg(what));
}

// The cross-reference tables of the file's revisions, newest first: object offsets and the
// newest trailer.
struct Revisions
{
    QMap<int, qint64> offsets;
    QByteArray trailer;
    qint64 lastXref = 0;
};

qint64 startXref(const QByteArray &pdf)
{
    const qsizetype at = pdf.lastIndexOf("startxref");
    if (at < 0)
        throw notOurs(QStringLiteral("sem startxref"));
    bool ok = false;
    const qint64 offset
        = pdf.mid(at + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok || offset <= 0 || offset >= pdf.size())
        throw notOurs(QStringLiteral("startxref inválido"));
    return offset;
}

int referenceIn(const QByteArray &dictionary, const char *key)
{
    const QRegularExpression pattern(
        QStringLiteral("/%1\\s+(\\d+)\\s+0\\s+R").arg(QLatin1String(key)));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(dictionary));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

Revisions readRevisions(const QByteArray &pdf)
{
    Revisions revisions;
    revisions.lastXref = startXref(pdf);
    qint64 xref = revisions.lastXref;
    for (int guard = 0; xref > 0 && guard < 1000; ++guard) {
        if (pdf.mid(xref, 4) != "xref")
            throw notOurs(QStringLiteral("tabela de referências cruzadas que não é clássica"));
        qsizetype at = pdf.indexOf('\n', xref) + 1;
        for (;;) {
            const qsizetype end = pdf.indexOf('\n', at);
            const QByteArray header = pdf.mid(at, end - at).trimmed();
            if (header.startsWith("trailer"))
                break;
            const QList<QByteArray> parts = header.split(' ');
            bool firstOk = false;
            bool countOk = false;
            const int first = parts.value(0).toInt(&firstOk);
            const int count = parts.value(1).toInt(&countOk);
            if (parts.size() != 2 || !firstOk || !countOk || count < 0)
                throw notOurs(QStringLiteral("tabela de referências cruzadas ilegível"));
            at = end + 1;
            for (int i = 0; i < count; ++i, at += 20) {
                const QByteArray entry = pdf.mid(at, 20);
                if (entry.size() < 18 || (entry[17] != 'n' && entry[17] != 'f'))
                    throw notOurs(QStringLiteral("entrada de referência cruzada ilegível"));
                // A newer revision's entry stands.
                if (entry[17] == 'n' && !revisions.offsets.contains(first + i))
                    revisions.offsets.insert(first + i, entry.left(10).toLongLong());
            }
        }
        const qsizetype open = pdf.indexOf("<<", at);
        const qsizetype close = pdf.indexOf("startxref", open);
        if (open < 0 || close < 0)
            throw notOurs(QStringLiteral("sem trailer"));
        const QByteArray trailer = pdf.mid(open, close - open);
        if (revisions.trailer.isEmpty())
            revisions.trailer = trailer;
        const QRegularExpressionMatch previous
            = QRegularExpression(QStringLiteral("/Prev\\s+(\\d+)"))
                  .match(QString::fromLatin1(trailer));
        xref = previous.hasMatch() ? previous.captured(1).toLongLong() : 0;
    }
    return revisions;
}

// The dictionary of an object that is one (not a stream), as written.
QByteArray objectDictionary(const QByteArray &pdf, const Revisions &revisions, int object)
{
    const qint64 offset = revisions.offsets.value(object, -1);
    const QByteArray header = QByteArray::number(object) + " 0 obj";
    if (offset < 0 || pdf.mid(offset, header.size()) != header)
        throw notOurs(QStringLiteral("objeto %1 não encontrado").arg(object));
    const qsizetype start = pdf.indexOf("<<", offset);
    const qsizetype end = pdf.indexOf("endobj", offset);
    if (start < 0 || end < 0 || start > end)
        throw notOurs(QStringLiteral("objeto %1 ilegível").arg(object));
    const QByteArray body = pdf.mid(start, end - start).trimmed();
    if (!body.endsWith(">>") || body.contains("stream"))
        throw notOurs(QStringLiteral("objeto %1 não é um dicionário").arg(object));
    return body;
}

QByteArray reference(int object)
{
    return QByteArray::number(object) + " 0 R";
}

// The dictionary with an entry added before its end, or an array entry extended.
QByteArray withArrayEntry(QByteArray dictionary, const QByteArray &key, const QByteArray &item)
{
    const qsizetype at = dictionary.indexOf(QByteArray("/" + key + " ["));
    if (at >= 0) {
        // After the entries there: the array keeps the order they were added in.
        const qsizetype close = dictionary.indexOf(']', at);
        if (close < 0)
            throw notOurs(QStringLiteral("/%1 sem fim").arg(QString::fromLatin1(key)));
        dictionary.insert(close, ' ' + item);
        return dictionary;
    }
    dictionary.chop(2);
    return dictionary.trimmed() + " /" + key + " [" + item + "] >>";
}

QByteArray pdfDate(const QDateTime &at)
{
    return "D:" + at.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + 'Z';
}

} // namespace

QByteArray signedPdf(const QByteArray &pdf,
                     const SigningCredential &credential,
                     const QDateTime &at)
{
    if (!pdf.startsWith("%PDF-"))
        throw notOurs(QStringLiteral("não começa como um PDF"));
    const Revisions revisions = readRevisions(pdf);
    const QByteArray &trailer = revisions.trailer;
    const int root = referenceIn(trailer, "Root");
    const int info = referenceIn(trailer, "Info");
    const QRegularExpressionMatch size
        = QRegularExpression(QStringLiteral("/Size\\s+(\\d+)")).match(QString::fromLatin1(trailer));
    const QRegularExpressionMatch id
        = QRegularExpression(QStringLiteral("/ID\\s*\\[\\s*<([0-9A-Fa-f]+)>"))
              .match(QString::fromLatin1(trailer));
    if (root == 0 || !size.hasMatch() || !id.hasMatch())
        throw notOurs(QStringLiteral("trailer sem Root, Size ou ID"));

    QByteArray catalog = objectDictionary(pdf, revisions, root);
    const int pages = referenceIn(catalog, "Pages");
    const QByteArray pageTree = objectDictionary(pdf, revisions, pages);
    const QRegularExpressionMatch firstKid
        = QRegularExpression(QStringLiteral("/Kids\\s*\\[\\s*(\\d+)\\s+0\\s+R"))
              .match(QString::fromLatin1(pageTree));
    if (!firstKid.hasMatch())
        throw notOurs(QStringLiteral("sem páginas"));
    const int page = firstKid.captured(1).toInt();
    QByteArray pageDictionary = objectDictionary(pdf, revisions, page);

    // The signature fields already there: the new one is named after them.
    int fields = 0;
    if (catalog.contains("/AcroForm")) {
        const QRegularExpressionMatch form
            = QRegularExpression(
                  QStringLiteral("/AcroForm << /Fields \\[([^\\]]*)\\] /SigFlags 3 >>"))
                  .match(QString::fromLatin1(catalog));
        if (!form.hasMatch())
            throw notOurs(QStringLiteral("formulário que não é de assinaturas deste programa"));
        fields = int(form.captured(1).count(QLatin1Char('R')));
    }

    const int first = size.captured(1).toInt();
    const int signature = first;
    const int widget = first + 1;
    const int appearance = first + 2;
    if (fields > 0) {
        const qsizetype form = catalog.indexOf("/AcroForm << /Fields [");
        catalog.insert(catalog.indexOf(']', form), ' ' + reference(widget));
    } else {
        catalog.chop(2);
        catalog = catalog.trimmed() + " /AcroForm << /Fields [" + reference(widget)
                  + "] /SigFlags 3 >> >>";
    }
    pageDictionary = withArrayEntry(pageDictionary, "Annots", reference(widget));

    QByteArray update = pdf.endsWith('\n') ? QByteArray() : QByteArray("\n");
    const qint64 base = pdf.size();
    QMap<int, qint64> written;
    const auto object = [&](int number, const QByteArray &body) {
        written.insert(number, base + update.size());
        update += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    const QByteArray placeholder = "[0 0000000000 0000000000 0000000000]";
    object(signature,
           "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange "
               + placeholder + " /Contents <" + QByteArray(2 * SignatureRoom, '0') + "> /M ("
               + pdfDate(at) + ") >>");
    object(widget,
           "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Assinatura "
               + QByteArray::number(fields + 1) + ") /V " + reference(signature)
               + " /Rect [0 0 0 0] /F 132 /P " + reference(page) + " /AP << /N "
               + reference(appearance) + " >> >>");
    written.insert(appearance, base + update.size());
    update += QByteArray::number(appearance)
              + " 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 0 0] /Length 0 >>\nstream\n"
                "\nendstream\nendobj\n";
    object(root, catalog);
    object(page, pageDictionary);

    // The cross-reference section of the objects written, in runs of consecutive numbers.
    const qint64 xref = base + update.size();
    QByteArray table = "xref\n";
    for (auto it = written.cbegin(); it != written.cend();) {
        auto end = it;
        int count = 0;
        while (end != written.cend() && end.key() == it.key() + count) {
            ++end;
            ++count;
        }
        table += QByteArray::number(it.key()) + ' ' + QByteArray::number(count) + '\n';
        for (; it != end; ++it)
            table += QByteArray::number(it.value()).rightJustified(10, '0') + " 00000 n \n";
    }
    const QByteArray newId = QCryptographicHash::hash(QByteArray(pdf.right(4096) + pdfDate(at)),
                                                      QCryptographicHash::Md5)
                                 .toHex();
    update += table + "trailer\n<< /Size " + QByteArray::number(appearance + 1) + " /Root "
              + reference(root) + (info ? " /Info " + reference(info) : QByteArray()) + " /ID [<"
              + id.captured(1).toLatin1() + "> <" + newId + ">] /Prev "
              + QByteArray::number(revisions.lastXref) + " >>\nstartxref\n"
              + QByteArray::number(xref) + "\n%%EOF\n";

    QByteArray out = pdf + update;
    // The signed ranges: everything but the signature's own hexadecimal string.
    const qsizetype contents = out.indexOf("/Contents <", base) + 10;
    const qsizetype after = contents + 2 * SignatureRoom + 2;
    const QByteArray ranges = "[0 " + QByteArray::number(contents) + ' ' + QByteArray::number(after)
                              + ' ' + QByteArray::number(out.size() - after) + ']';
    if (ranges.size() > placeholder.size())
        throw Error(QStringLiteral("O PDF é grande demais para ser assinado."));
    const qsizetype rangeAt = out.indexOf(placeholder, base);
    out.replace(rangeAt, placeholder.size(), ranges.leftJustified(placeholder.size(), ' '));

    const QByteArray cms = credential.signDetached(out.left(contents) + out.mid(after));
    if (cms.size() > SignatureRoom)
        throw Error(QStringLiteral("A assinatura (%1 bytes) não cabe no espaço reservado (%2).")
                        .arg(cms.size())
                        .arg(SignatureRoom));
    const QByteArray hex = cms.toHex().toUpper();
    out.replace(contents + 1, hex.size(), hex);
    return out;
}

namespace {

// A dictionary without the entries a signature adds to it, its spaces made single.
QByteArray withoutSignatureEntries(QByteArray dictionary)
{
    static const QRegularExpression added(QStringLiteral(
        "\\s*/AcroForm << /Fields \\[[0-9 R]*\\] /SigFlags 3 >>|\\s*/Annots \\[[0-9 R]*\\]"));
    return QString::fromLatin1(dictionary).remove(added).simplified().toLatin1();
}

// Whether the bytes from `start` to `end` of the file are a signature update of this program,
// over the file up to `start`.
bool isSignatureUpdate(const QByteArray &pdf, qsizetype start, qsizetype end)
{
    const QByteArray before = pdf.left(start);
    const QByteArray update = pdf.mid(start, end - start);
    Revisions previous;
    Revisions current;
    try {
        previous = readRevisions(before);
        current = readRevisions(pdf.left(end));
    } catch (const Error &) {
        return false;
    }
    static const QRegularExpression header(QStringLiteral("(?:^|\\n)(\\d+) 0 obj\\n"));
    int signatures = 0;
    int widgets = 0;
    int appearances = 0;
    int others = 0;
    QRegularExpressionMatchIterator objects = header.globalMatch(QString::fromLatin1(update));
    while (objects.hasNext()) {
        const QRegularExpressionMatch match = objects.next();
        const int number = match.captured(1).toInt();
        const qsizetype bodyStart = match.capturedEnd();
        const qsizetype bodyEnd = update.indexOf("\nendobj", bodyStart);
        if (bodyEnd < 0)
            return false;
        const QByteArray body = update.mid(bodyStart, bodyEnd - bodyStart);
        if (body.startsWith(
                "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached "))
            ++signatures;
        else if (QRegularExpression(
                     QStringLiteral(
                         "^<< /Type /Annot /Subtype /Widget /FT /Sig /T \\(Assinatura \\d+\\) /V "
                         "\\d+ 0 R "
                         "/Rect \\[0 0 0 0\\] /F 132 /P \\d+ 0 R /AP << /N \\d+ 0 R >> >>$"))
                     .match(QString::fromLatin1(body))
                     .hasMatch())
            ++widgets;
        else if (body
                 == "<< /Type /XObject /Subtype /Form /BBox [0 0 0 0] /Length 0 "
                    ">>\nstream\n\nendstream")
            ++appearances;
        else {
            // A rewritten object: the same as before but for the signature's entries.
            ++others;
            try {
                if (withoutSignatureEntries(objectDictionary(before, previous, number))
                    != withoutSignatureEntries(body.trimmed()))
                    return false;
            } catch (const Error &) {
                return false;
            }
        }
    }
    return signatures == 1 && widgets == 1 && appearances == 1 && others <= 2
           && current.offsets.size() >= previous.offsets.size();
}

} // namespace

QByteArray unsignedRevision(const QByteArray &pdf, int *signatures)
{
    // The ends of the revisions: after each "%%EOF" and its line end.
    QList<qsizetype> ends;
    for (qsizetype at = pdf.indexOf("%%EOF"); at >= 0; at = pdf.indexOf("%%EOF", at + 5)) {
        qsizetype end = at + 5;
        while (end < pdf.size() && (pdf[end] == '\n' || pdf[end] == '\r'))
            ++end;
        ends.append(end);
    }
    if (ends.isEmpty() || ends.last() != pdf.size())
        return {};
    int count = 0;
    qsizetype last = ends.size() - 1;
    while (last > 0 && isSignatureUpdate(pdf, ends.at(last - 1), ends.at(last))) {
        ++count;
        --last;
    }
    if (signatures)
        *signatures = count;
    return count > 0 ? pdf.left(ends.at(last)) : QByteArray();
}

void signPdfFile(const QString &path, const SigningCredential &credential, const QDateTime &at)
{
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler %1: %2.").arg(path, input.errorString()));
    const QByteArray pdf = input.readAll();
    input.close();
    QByteArray signedFile;
    try {
        signedFile = signedPdf(pdf, credential, at);
    } catch (const Error &error) {
        throw Error(QStringLiteral("%1: %2").arg(path, error.message()));
    }
    QSaveFile output(path);
    if (!output.open(QIODevice::WriteOnly) || output.write(signedFile) != signedFile.size()
        || !output.commit())
        throw Error(
            QStringLiteral("Não foi possível gravar %1: %2.").arg(path, output.errorString()));
}

} // namespace koral
