/*
 * Signs a PDF by appending an update to its bytes, and recognises such updates later by rebuilding
 * them. signatureUpdate lays out the new objects, table and trailer, then hashes the signed ranges
 * and puts the CMS into room kept for it, as offsets must be settled before hashing.
 * checkedSignatures goes back from the newest revision, and signatureUpdateProblem compares each
 * with what the same helpers would build, so changing a helper changes which existing files are
 * accepted. signedPdf works in memory and signPdfFile on disk; both read the result back before
 * handing it over.
 */
#include "pdfsignature.h"

#include "base/error.h"
#include "certificateholder.h"
#include "cmsverification.h"
#include "pdfdocument.h"
#include "pdfsource.h"
#include "signingcredential.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koral {

namespace {

// Room for the CMS signature, in bytes: a signer's certificate and an ICP-Brasil chain of three
// take about 6 KB.
constexpr int SignatureRoom = 16384;
// A page tree deeper than this, or with more pages, is no book of ours.
constexpr int MaximumTreeDepth = 32;

using Kind = PdfObject::Kind;

// The messages thrown further down are fragments, in lower case and without a full stop, because
// they end up inside this sentence after the colon.
Error notOurs(const QString &what)
{
    return Error(
        QStringLiteral("O arquivo não é um PDF que este programa saiba assinar: %1.").arg(what));
}

PdfObject nameOf(const char *name)
{
    return PdfObject::name(name);
}

// Generation 0 fits every object this code references: the new ones are written as "N 0 obj", and
// the catalog and the first page are written again the same way.
PdfObject referenceTo(int number)
{
    return PdfObject::reference(number, 0);
}

PdfObject integers(std::initializer_list<qint64> values)
{
    PdfObject array = PdfObject::array();
    for (const qint64 value : values)
        array.append(PdfObject::integer(value));
    return array;
}

bool isName(const PdfObject &object, const char *name)
{
    return object.is(Kind::Name) && object.bytes() == name;
}

// The time is converted to UTC first, so the Z suffix holds: 21:30 in a zone three hours behind
// UTC is written as 003000Z of the next day.
QByteArray pdfDate(const QDateTime &at)
{
    return "D:" + at.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + 'Z';
}

// Answers 0 when /Root is not a reference or has a generation other than 0. No object in use has
// number 0, so signatureUpdate can take it as "no usable root".
int rootOf(const PdfObject &trailer)
{
    const PdfObject &root = trailer.value("Root");
    return root.is(Kind::Reference) && root.referenceGeneration() == 0 ? root.referenceNumber() : 0;
}

// The first page of the book as it stands at the revision: its object number.
int firstPage(PdfDocument &document, int revision)
{
    const PdfObject catalog
        = document.object(rootOf(document.revisions().at(revision).trailer), revision);
    if (!isName(catalog.value("Type"), "Catalog"))
        throw Error(QStringLiteral("sem catálogo"));
    PdfObject node = catalog.value("Pages");
    // Goes down by the first kid alone. The bound also ends a tree that points back at itself,
    // which would otherwise loop for ever.
    for (int depth = 0; depth < MaximumTreeDepth; ++depth) {
        // The node must be a reference because the caller needs an object number: the page is
        // written again under that number in the update.
        if (!node.is(Kind::Reference))
            throw Error(QStringLiteral("árvore de páginas ilegível"));
        const PdfObject object = document.resolved(node, revision);
        if (isName(object.value("Type"), "Page"))
            return node.referenceNumber();
        const PdfObject kids = document.resolved(object.value("Kids"), revision);
        // Stricter than pageProblem, which passes over a node with an empty /Kids: here such a
        // node on the leftmost path is an error, since no sibling is tried.
        if (!isName(object.value("Type"), "Pages") || !kids.is(Kind::Array) || kids.items().empty())
            throw Error(QStringLiteral("sem páginas"));
        node = kids.items().front();
    }
    throw Error(QStringLiteral("árvore de páginas funda demais"));
}

// What keeps the book's pages from being shown, or empty: every page reached from the catalog,
// each with its contents and the fonts its resources name. `pages` counts them.
QString pageProblem(PdfDocument &document, int *pages)
{
    *pages = 0;
    // Object numbers already visited. A node met twice is refused, which stops cycles and keeps a
    // shared page from being counted twice.
    QSet<int> seen;
    const std::function<QString(const PdfObject &, const PdfObject &, int)> walk
        = [&](const PdfObject &node, const PdfObject &inherited, int depth) -> QString {
        if (!node.is(Kind::Reference) || depth > MaximumTreeDepth
            || seen.contains(node.referenceNumber()))
            return QStringLiteral("árvore de páginas ilegível");
        seen.insert(node.referenceNumber());
        const PdfObject object = document.resolved(node);
        // Resources come down from the nearest ancestor that has them. A page with its own
        // /Resources uses those alone; nothing is merged with the inherited dictionary.
        const PdfObject resources = object.contains("Resources")
                                        ? document.resolved(object.value("Resources"))
                                        : inherited;
        if (isName(object.value("Type"), "Pages")) {
            const PdfObject kids = document.resolved(object.value("Kids"));
            if (!kids.is(Kind::Array))
                return QStringLiteral("árvore de páginas sem /Kids");
            // Kids are walked in order and the first problem ends the whole walk, so `pages` is
            // then only the count up to that point.
            for (const PdfObject &kid : kids.items()) {
                const QString problem = walk(kid, resources, depth + 1);
                if (!problem.isEmpty())
                    return problem;
            }
            return {};
        }
        if (!isName(object.value("Type"), "Page"))
            return QStringLiteral("a árvore de páginas aponta o objeto %1, que não é uma página")
                .arg(node.referenceNumber());
        // Counted before the checks below, so their messages number pages from 1 and name the page
        // at fault.
        ++*pages;
        const PdfObject contents = document.resolved(object.value("Contents"));
        bool readable = contents.is(Kind::Stream);
        // /Contents may be one stream or a list of them. A list has to hold at least one part and
        // each part must resolve to a stream, so a page with an empty list is refused.
        if (contents.is(Kind::Array)) {
            readable = !contents.items().empty();
            for (const PdfObject &part : contents.items())
                readable = readable && document.resolved(part).is(Kind::Stream);
        }
        if (!readable)
            return QStringLiteral("a página %1 não tem conteúdo legível").arg(*pages);
        if (!resources.is(Kind::Dictionary))
            return QStringLiteral("a página %1 não tem recursos").arg(*pages);
        const PdfObject fonts = document.resolved(resources.value("Font"));
        for (const QByteArray &key : fonts.keys()) {
            if (!isName(document.resolved(fonts.value(key)).value("Type"), "Font"))
                return QStringLiteral("a fonte /%1 da página %2 não é uma fonte")
                    .arg(QString::fromLatin1(key))
                    .arg(*pages);
        }
        return {};
    };
    const PdfObject catalog = document.object(rootOf(document.last().trailer));
    if (!isName(catalog.value("Type"), "Catalog"))
        return QStringLiteral("sem catálogo");
    const QString problem = walk(catalog.value("Pages"), PdfObject(), 0);
    // A tree can be well formed and still hold no page, for example a root node with an empty
    // /Kids; that counts as a problem too.
    return problem.isEmpty() && *pages == 0 ? QStringLiteral("sem páginas") : problem;
}

// The signature fields already in the catalog, when its form is one of this program's signature
// forms (or there is none); throws otherwise.
QList<PdfObject> signatureFields(const PdfObject &catalog)
{
    if (!catalog.contains("AcroForm"))
        return {};
    const PdfObject &form = catalog.value("AcroForm");
    const PdfObject &fields = form.value("Fields");
    // The form must have exactly the two entries catalogWithField writes. The form is rebuilt from
    // its fields when a signature is added, so a further entry, such as one from another program,
    // would be lost.
    bool ours = form.is(Kind::Dictionary) && form.keys().size() == 2 && fields.is(Kind::Array)
                && form.value("SigFlags") == PdfObject::integer(3);
    QList<PdfObject> references;
    for (const PdfObject &field : fields.items()) {
        ours = ours && field.is(Kind::Reference);
        references.append(field);
    }
    if (!ours)
        throw Error(QStringLiteral("formulário que não é de assinaturas deste programa"));
    return references;
}

// The catalog with the signature field added to its form.
PdfObject catalogWithField(PdfObject catalog, int widget)
{
    // The form is built anew with the earlier fields first and the new one last. Signing and
    // checking both call this, so the order of fields is part of what a valid update looks like.
    PdfObject fields = PdfObject::array();
    for (const PdfObject &field : signatureFields(catalog))
        fields.append(field);
    fields.append(referenceTo(widget));
    PdfObject form = PdfObject::dictionary();
    form.insert("Fields", fields);
    form.insert("SigFlags", PdfObject::integer(3));
    catalog.insert("AcroForm", form);
    return catalog;
}

// The page with the field's widget added to its annotations.
PdfObject pageWithField(PdfObject page, int widget)
{
    PdfObject annotations = PdfObject::array();
    if (page.contains("Annots")) {
        // A list kept in an object of its own is refused: adding to it would mean rewriting that
        // object, and signatureUpdateProblem lets an update change no existing object but the
        // catalog and the page.
        if (!page.value("Annots").is(Kind::Array))
            throw Error(QStringLiteral("anotações da primeira página que não são uma lista"));
        annotations = page.value("Annots");
    }
    annotations.append(referenceTo(widget));
    page.insert("Annots", annotations);
    return page;
}

// The invisible widget of the signature field.
PdfObject widgetObject(int field, int signature, int page, int appearance)
{
    // The checker compares a parsed widget with this one as a whole. An entry added, dropped or
    // changed here makes files signed before the change fail the check.
    PdfObject widget = PdfObject::dictionary();
    widget.insert("Type", nameOf("Annot"));
    widget.insert("Subtype", nameOf("Widget"));
    widget.insert("FT", nameOf("Sig"));
    widget.insert("T", PdfObject::string("Assinatura " + QByteArray::number(field), false));
    widget.insert("V", referenceTo(signature));
    widget.insert("Rect", integers({ 0, 0, 0, 0 }));
    widget.insert("F", PdfObject::integer(132));
    widget.insert("P", referenceTo(page));
    PdfObject normal = PdfObject::dictionary();
    normal.insert("N", referenceTo(appearance));
    widget.insert("AP", normal);
    return widget;
}

// The widget's empty appearance (PDF/A wants one), a stream of no bytes.
PdfObject appearanceDictionary()
{
    PdfObject appearance = PdfObject::dictionary();
    appearance.insert("Type", nameOf("XObject"));
    appearance.insert("Subtype", nameOf("Form"));
    appearance.insert("BBox", integers({ 0, 0, 0, 0 }));
    appearance.insert("Length", PdfObject::integer(0));
    return appearance;
}

// The ranges are hashed in the order given, as one run of bytes. The source hands them over in
// pieces, so the file is not needed in memory as a whole.
QByteArray sha256Of(PdfSource &source, const QList<std::pair<qint64, qint64>> &ranges)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto &[offset, length] : ranges)
        source.feed(offset, length, [&](const QByteArray &piece) { hash.addData(piece); });
    return hash.result();
}

// Why revision `k` of the document is not one of this program's checked signature updates over
// the revision before it, or empty when it is; `signature` describes it then.
QString signatureUpdateProblem(PdfDocument &document, int k, PdfSignatures::Signature *signature)
{
    // `k` must be at least 1, as the revision before it is read at once; checkedSignatures stops
    // before revision 0.
    const PdfDocument::Revision &revision = document.revisions().at(k);
    const PdfDocument::Revision &previous = document.revisions().at(k - 1);
    const PdfObject &trailer = revision.trailer;
    // Only these keys may appear, which are the ones signatureUpdate writes.
    for (const QByteArray &key : trailer.keys()) {
        if (key != "Size" && key != "Root" && key != "Info" && key != "ID" && key != "Prev")
            return QStringLiteral("o trailer traz /%1").arg(QString::fromLatin1(key));
    }
    // The first half of /ID names the document and must stay the same across updates; the second
    // half changes with each signature and is not compared.
    const PdfObject &id = trailer.value("ID");
    const PdfObject &previousId = previous.trailer.value("ID");
    if (trailer.value("Prev") != PdfObject::integer(previous.xref)
        || trailer.value("Root") != previous.trailer.value("Root")
        || trailer.value("Info") != previous.trailer.value("Info") || !id.is(Kind::Array)
        || id.items().size() != 2 || !previousId.is(Kind::Array) || previousId.items().empty()
        || id.items().front() != previousId.items().front())
        return QStringLiteral("o trailer muda o documento");
    // With 43 as the highest object number, /Size must be 44. signatureUpdate keeps this by
    // writing the appearance's number, its highest, plus one.
    if (trailer.value("Size") != PdfObject::integer(document.highestObject(k) + 1))
        return QStringLiteral("o trailer e a tabela de referências cruzadas discordam");

    // The update is its objects, one after another, and the table: nothing else between.
    QMap<qint64, int> byOffset;
    // Each entry must point between the end of the previous revision and this one's table, so an
    // update can neither free an object nor bring back bytes from an older revision.
    for (auto it = revision.entries.cbegin(); it != revision.entries.cend(); ++it) {
        if (!it->inUse || it->generation != 0 || it->offset < previous.end
            || it->offset >= revision.xref)
            return QStringLiteral("a tabela de referências cruzadas libera ou aponta objetos fora "
                                  "da revisão");
        byOffset.insert(it->offset, it.key());
    }
    PdfParser &parser = document.parser();
    QMap<int, PdfObject> objects;
    // Comments are not skipped here, so a comment between two objects counts as stray bytes. White
    // space is let through, including the line break signatureUpdate may put before its first
    // object.
    for (qint64 at = parser.skipSpace(previous.end, false); at != revision.xref;
         at = parser.skipSpace(at, false)) {
        if (at > revision.xref || !byOffset.contains(at))
            return QStringLiteral("há bytes que não são objetos da tabela (byte %1)").arg(at);
        int number = 0;
        int generation = 0;
        const PdfObject object = parser.indirectObject(at, &number, &generation, &at, {});
        // `at` has already moved past "endobj", so the object's own start is used to look up which
        // number the table gives it.
        if (number != byOffset.value(object.start()) || generation != 0)
            return QStringLiteral("a tabela aponta outro objeto no byte %1").arg(object.start());
        objects.insert(number, object);
    }
    // Catches what the walk cannot see: two entries with the same offset leave one key in
    // byOffset, so five entries would then yield four objects.
    if (objects.size() != revision.entries.size())
        return QStringLiteral("a tabela aponta objetos que não estão na revisão");

    const int root = rootOf(previous.trailer);
    const int page = firstPage(document, k - 1);
    int signatureNumber = 0;
    int widget = 0;
    int appearance = 0;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        // Sorts the objects by whether the previous revision had them in use. Those may only be
        // the catalog or the first page; a new one must fill one of three roles, each taken once,
        // so a second /Sig dictionary ends in the refusal.
        const PdfDocument::Entry *before = document.entry(it.key(), k - 1);
        if (before && before->inUse) {
            if (it.key() != root && it.key() != page)
                return QStringLiteral("muda o objeto %1, que não é o catálogo nem a primeira "
                                      "página")
                    .arg(it.key());
        } else if (isName(it->value("Type"), "Sig") && !signatureNumber) {
            signatureNumber = it.key();
        } else if (isName(it->value("Type"), "Annot") && !widget) {
            widget = it.key();
        } else if (it->is(Kind::Stream) && !appearance) {
            appearance = it.key();
        } else {
            return QStringLiteral("acrescenta o objeto %1, que não é parte de uma assinatura")
                .arg(it.key());
        }
    }
    if (!signatureNumber || !widget || !appearance || !objects.contains(root)
        || !objects.contains(page))
        return QStringLiteral("não é uma assinatura completa");

    // The expected catalog and page are built from the previous revision's objects and compared
    // whole, so any difference beyond the added field is found without listing what could have
    // changed.
    const PdfObject oldCatalog = document.object(root, k - 1);
    if (objects.value(root) != catalogWithField(oldCatalog, widget))
        return QStringLiteral("muda o catálogo além do campo da assinatura");
    if (objects.value(page) != pageWithField(document.object(page, k - 1), widget))
        return QStringLiteral("muda a primeira página além do campo da assinatura");
    // Fields are numbered by how many there were before: on a book with two signatures, the next
    // one must be "Assinatura 3".
    const int field = int(signatureFields(oldCatalog).size()) + 1;
    if (objects.value(widget) != widgetObject(field, signatureNumber, page, appearance))
        return QStringLiteral("o campo da assinatura não é o deste programa");
    const PdfObject &appearanceObject = objects[appearance];
    PdfObject appearanceDict = appearanceObject;
    if (appearanceObject.streamLength() != 0
        || appearanceDict.keys() != appearanceDictionary().keys()
        || !std::all_of(appearanceDict.keys().cbegin(),
                        appearanceDict.keys().cend(),
                        [&](const QByteArray &key) {
                            return appearanceDict.value(key) == appearanceDictionary().value(key);
                        }))
        return QStringLiteral("a aparência da assinatura não é a deste programa");

    const PdfObject &dictionary = objects[signatureNumber];
    const PdfObject &contents = dictionary.value("Contents");
    const PdfObject &ranges = dictionary.value("ByteRange");
    // Six entries are /Type, by which the object was picked above, and the five tested here. The
    // count keeps any other entry out of the dictionary.
    if (dictionary.keys().size() != 6 || !isName(dictionary.value("Filter"), "Adobe.PPKLite")
        || !isName(dictionary.value("SubFilter"), "ETSI.CAdES.detached")
        || !dictionary.value("M").is(Kind::String) || !contents.is(Kind::String)
        || !contents.isHexadecimal() || !ranges.is(Kind::Array) || ranges.items().size() != 4)
        return QStringLiteral("o dicionário da assinatura não é o deste programa");
    for (const PdfObject &value : ranges.items()) {
        if (!value.is(Kind::Integer))
            return QStringLiteral("/ByteRange ilegível");
    }
    const qint64 firstStart = ranges.items().at(0).integerValue();
    const qint64 firstLength = ranges.items().at(1).integerValue();
    const qint64 secondStart = ranges.items().at(2).integerValue();
    const qint64 secondLength = ranges.items().at(3).integerValue();
    // The two ranges must leave out exactly the /Contents string with its angle brackets. The
    // first runs from byte 0 to the opening bracket, the second from just after the closing one to
    // the end of the revision, so no other byte goes unsigned.
    if (firstStart != 0 || firstLength != contents.start() || secondStart != contents.end()
        || secondStart + secondLength != revision.end)
        return QStringLiteral("a assinatura não cobre toda a revisão (/ByteRange [%1 %2 %3 %4])")
            .arg(firstStart)
            .arg(firstLength)
            .arg(secondStart)
            .arg(secondLength);
    // The digest is taken over the file from its first byte, earlier revisions included, so a
    // change to the book or to an older signature breaks this one too.
    const QByteArray digest
        = sha256Of(parser.source(), { { 0, firstLength }, { secondStart, secondLength } });
    QByteArray certificate;
    const QString problem = cmsProblem(contents.bytes(), digest, &certificate);
    if (!problem.isEmpty())
        return problem;
    // Filled only once the CMS has been accepted. A failure to read the holder's name below still
    // refuses the revision, and the caller then drops the half-filled `signature`.
    signature->certificateDer = certificate;
    signature->time = QString::fromLatin1(dictionary.value("M").bytes());
    try {
        signature->signer = CertificateHolder::read(certificate).name;
    } catch (const Error &) {
        return QStringLiteral("o certificado do signatário é ilegível");
    }
    return {};
}

// The update that signs the file, and how many pages the book has.
QByteArray signatureUpdate(PdfSource &source,
                           const SigningCredential &credential,
                           const QDateTime &at,
                           int *pages)
{
    PdfDocument document(source);
    const PdfDocument::Revision &last = document.last();
    // The update is appended at the end of the file, so the last revision has to end there;
    // otherwise the bytes between would be neither objects nor white space to the checker.
    if (last.end != source.size())
        throw Error(QStringLiteral("há bytes depois do fim do PDF (byte %1)").arg(last.end));
    const PdfObject &trailer = last.trailer;
    const int root = rootOf(trailer);
    const PdfObject &id = trailer.value("ID");
    const PdfObject &size = trailer.value("Size");
    if (root == 0 || !size.is(Kind::Integer) || !id.is(Kind::Array) || id.items().empty()
        || !id.items().front().is(Kind::String))
        throw Error(QStringLiteral("trailer sem Root, Size ou ID"));
    // New objects are numbered from the highest the table holds, whatever the trailer says; a
    // trailer that disagrees with the table is a file other readers may take otherwise.
    const int highest = document.highestObject();
    if (size.integerValue() != qint64(highest) + 1)
        throw Error(QStringLiteral("o trailer diz /Size %1, mas a tabela de referências cruzadas "
                                   "vai até o objeto %2 (/Size %3)")
                        .arg(size.integerValue())
                        .arg(highest)
                        .arg(highest + 1));
    // Besides refusing a book that cannot be shown, this sets `pages`, which the callers compare
    // with the signed file's count when reading it back.
    const QString problem = pageProblem(document, pages);
    if (!problem.isEmpty())
        throw Error(problem);
    const PdfObject catalog = document.object(root);
    const int page = firstPage(document, int(document.revisions().size()) - 1);
    const int fields = int(signatureFields(catalog).size());

    const int signature = highest + 1;
    const int widget = highest + 2;
    const int appearance = highest + 3;
    const qint64 base = source.size();
    const QByteArray lastByte = source.read(base - 1, 1);
    // Keeps "N 0 obj" from running on from the last line of a file that ends without a line break.
    // The offsets below include this byte.
    QByteArray update = lastByte == "\n" || lastByte == "\r" ? QByteArray() : QByteArray("\n");
    QMap<int, qint64> written;
    const auto object = [&](int number, const QByteArray &body) {
        // The offset is taken before the object is added, and counts from the start of the whole
        // file: with a base of 1000 and 1 byte of update so far, it is 1001.
        written.insert(number, base + update.size());
        update += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    const QByteArray placeholder = "[0 0000000000 0000000000 0000000000]";
    // Written first because the searches for "/Contents <" and for the placeholder take the first
    // match in the update. Both gaps have their final size already, so filling them later moves no
    // offset.
    object(signature,
           "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange "
               + placeholder + " /Contents <" + QByteArray(2 * SignatureRoom, '0') + "> /M ("
               + pdfDate(at) + ") >>");
    object(widget, widgetObject(fields + 1, signature, page, appearance).serialized());
    // The stream has no bytes; the empty line is the line break that belongs before "endstream",
    // and /Length stays 0.
    object(appearance, appearanceDictionary().serialized() + "\nstream\n\nendstream");
    // The catalog and the first page keep their own numbers; the new table sends readers to these
    // copies, while the old ones remain untouched in the earlier bytes.
    object(root, catalogWithField(catalog, widget).serialized());
    object(page, pageWithField(document.object(page), widget).serialized());

    // The cross-reference section of the objects written, in runs of consecutive numbers.
    const qint64 xref = base + update.size();
    QByteArray table = "xref\n";
    // Joins neighbouring numbers under one header. With the catalog at 1, the page at 3 and 40 as
    // the highest number before, the keys 1, 3, 41, 42, 43 give the headers "1 1", "3 1" and "41
    // 3".
    for (auto it = written.cbegin(); it != written.cend();) {
        auto end = it;
        int count = 0;
        while (end != written.cend() && end.key() == it.key() + count) {
            ++end;
            ++count;
        }
        table += QByteArray::number(it.key()) + ' ' + QByteArray::number(count) + '\n';
        // Each entry must be exactly 20 bytes: ten digits of offset and the ten characters after
        // them, the space before the line break included. Readers find entries by multiplying.
        for (; it != end; ++it)
            table += QByteArray::number(it.value()).rightJustified(10, '0') + " 00000 n \n";
    }
    // The end of the file and the time make the second half of /ID differ from one signature to
    // the next. MD5 only makes an identifier here and protects nothing.
    const QByteArray newId
        = QCryptographicHash::hash(
              QByteArray(source.read(std::max<qint64>(0, base - 4096), 4096) + pdfDate(at)),
              QCryptographicHash::Md5)
              .toHex();
    const PdfObject &info = trailer.value("Info");
    update += table + "trailer\n<< /Size " + QByteArray::number(appearance + 1) + " /Root "
              + referenceTo(root).serialized()
              + (info.is(Kind::Reference) ? " /Info " + info.serialized() : QByteArray()) + " /ID ["
              + id.items().front().serialized() + " <" + newId + ">] /Prev "
              + QByteArray::number(last.xref) + " >>\nstartxref\n" + QByteArray::number(xref)
              + "\n%%EOF\n";

    // The signed ranges: everything but the signature's own hexadecimal string.
    const qsizetype contents = update.indexOf("/Contents <") + 10;
    // `contents` is the index of the opening bracket, as "/Contents <" has 11 characters, and
    // `after` lies 32770 further: 32768 digits and two brackets. With a base of 1000 and
    // `contents` at 150, the ranges read [0 1150 33920 ...].
    const qsizetype after = contents + 2 * SignatureRoom + 2;
    const qint64 total = base + update.size();
    const QByteArray ranges = "[0 " + QByteArray::number(base + contents) + ' '
                              + QByteArray::number(base + after) + ' '
                              + QByteArray::number(total - base - after) + ']';
    // A longer text would push on everything behind it and make the offsets in the table wrong. A
    // shorter one is filled up with spaces after the closing bracket, which readers skip.
    if (ranges.size() > placeholder.size())
        throw Error(QStringLiteral("o PDF é grande demais para ser assinado"));
    update.replace(update.indexOf(placeholder),
                   placeholder.size(),
                   ranges.leftJustified(placeholder.size(), ' '));

    // Hashed only now because /ByteRange lies inside the signed bytes and must have its final
    // text. These are the same two ranges that signatureUpdateProblem hashes from the finished
    // file.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    source.feed(0, base, [&](const QByteArray &piece) { hash.addData(piece); });
    hash.addData(update.left(contents));
    hash.addData(update.mid(after));
    const QByteArray cms = credential.signDigest(hash.result());
    if (cms.size() > SignatureRoom)
        throw Error(QStringLiteral("a assinatura (%1 bytes) não cabe no espaço reservado (%2)")
                        .arg(cms.size())
                        .arg(SignatureRoom));
    const QByteArray hex = cms.toHex().toUpper();
    // Overwrites the digits after the bracket and leaves the other zeros as padding: a CMS of 6000
    // bytes takes 12000 digits and 20768 zeros remain. These bytes are outside the hash, so the
    // signature stays valid.
    update.replace(contents + 1, hex.size(), hex);
    return update;
}

// Why the signed file cannot stand for the book, or empty: it parses, has the pages the book had,
// each with its contents and fonts, and its last revision is a signature that verifies.
QString readBackProblem(PdfSource &source, int pages)
{
    try {
        PdfDocument document(source);
        int pagesAfter = 0;
        QString problem = pageProblem(document, &pagesAfter);
        if (problem.isEmpty() && pagesAfter != pages)
            problem = QStringLiteral("o arquivo assinado tem %1 páginas, o original %2")
                          .arg(pagesAfter)
                          .arg(pages);
        if (!problem.isEmpty())
            return problem;
    } catch (const Error &failure) {
        return failure.message();
    }
    // Outside the try block because checkedSignatures turns a koral::Error into a refusal itself.
    // The refusal is empty only if at least the newest revision is a signature that verifies.
    return checkedSignatures(source).refusal;
}

QString systemReason(int error)
{
    const QString reason = qt_error_string(error);
    return error == ENOSPC || error == EDQUOT ? QStringLiteral("%1 (disco cheio)").arg(reason)
                                              : reason;
}

// Writes all the bytes, or answers errno.
int writeAll(int fd, const char *data, qint64 length)
{
    // A write may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call is repeated; one that writes nothing is answered as EIO, since trying again
    // might never end.
    while (length > 0) {
        const ssize_t done = ::write(fd, data, size_t(length));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return done < 0 ? errno : EIO;
        data += done;
        length -= done;
    }
    return 0;
}

} // namespace

// Answers the original bytes followed by the update, so `pdf` is always an exact prefix of the
// result. An error while building the update is worded as a file that cannot be signed; one found
// on reading back has its own message.
QByteArray signedPdf(const QByteArray &pdf,
                     const SigningCredential &credential,
                     const QDateTime &at)
{
    PdfBytes source(pdf);
    int pages = 0;
    QByteArray signedFile;
    try {
        signedFile = pdf + signatureUpdate(source, credential, at, &pages);
    } catch (const Error &error) {
        throw notOurs(error.message());
    }
    PdfBytes written(signedFile);
    const QString problem = readBackProblem(written, pages);
    if (!problem.isEmpty())
        throw Error(QStringLiteral("O arquivo assinado não se lê de volta: %1.").arg(problem));
    return signedFile;
}

// Reports a koral::Error through `refusal` instead of throwing it. Signatures are listed from
// oldest to newest, and only the unbroken run at the end of the file counts.
PdfSignatures checkedSignatures(PdfSource &source)
{
    PdfSignatures result;
    try {
        PdfDocument document(source);
        result.revisions = int(document.revisions().size());
        if (document.last().end != source.size()) {
            result.refusal = QStringLiteral("há bytes depois do fim da última revisão do PDF");
            return result;
        }
        QList<PdfSignatures::Signature> found;
        int k = int(document.revisions().size()) - 1;
        // Going back from the newest, `k` stops at the first revision that is not a signature, or
        // at 0. With three revisions of which the last two are signatures it ends at 0; if only
        // the last one is, it ends at 1.
        for (; k > 0; --k) {
            PdfSignatures::Signature signature;
            QString problem;
            try {
                problem = signatureUpdateProblem(document, k, &signature);
            } catch (const Error &error) {
                problem = error.message();
            }
            if (!problem.isEmpty()) {
                // Only a newest revision that fails is a refusal. Once a signature has been found,
                // an older revision that fails is simply the document that was signed.
                if (found.isEmpty())
                    result.refusal
                        = QStringLiteral("a última revisão do PDF não é uma assinatura válida "
                                         "deste programa: %1")
                              .arg(problem);
                break;
            }
            found.prepend(signature);
        }
        if (found.isEmpty()) {
            if (result.refusal.isEmpty())
                result.refusal = QStringLiteral("o PDF não tem assinaturas");
            return result;
        }
        result.signatures = found;
        // `k` is now the revision just under the oldest signature in the run, so its end is where
        // the bytes before signing stop.
        result.unsignedLength = document.revisions().at(k).end;
    } catch (const Error &error) {
        // Clears what was gathered so far, so a refusal from here never comes with signatures or a
        // length a caller might use.
        result.refusal = error.message();
        result.signatures.clear();
        result.unsignedLength = 0;
    }
    return result;
}

// The bytes as they were before the run of signatures at the end, or an empty array when there is
// none. `signatures` may be null when the count is not wanted.
QByteArray unsignedRevision(const QByteArray &pdf, int *signatures)
{
    PdfBytes source(pdf);
    const PdfSignatures found = checkedSignatures(source);
    if (signatures)
        *signatures = int(found.signatures.size());
    return found.unsignedLength > 0 ? pdf.left(found.unsignedLength) : QByteArray();
}

void signPdfFile(const QString &path, const SigningCredential &credential, const QDateTime &at)
{
    // A link keeps pointing where it did: what it points to is signed.
    const QFileInfo info(path);
    // The rename at the end would replace the link itself, so the file behind it becomes the
    // target. For a link that leads nowhere the canonical path is empty, and `path` is used as
    // given.
    const QString target
        = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : path;
    PdfFileSource source(target);
    QByteArray update;
    int pages = 0;
    // Everything that can refuse the book, and the signing itself, comes before a temporary file
    // exists, so a failure here leaves nothing to remove.
    try {
        update = signatureUpdate(source, credential, at, &pages);
    } catch (const Error &error) {
        throw Error(QStringLiteral("%1: %2").arg(path, notOurs(error.message()).message()));
    }

    // The signed file beside the old one, without a name where the file system allows it (a
    // process killed meanwhile leaves nothing), else under a short temporary name; then in the
    // old one's place.
    const QFileInfo targetInfo(target);
    // The temporary file goes into the target's own folder because neither a rename nor a hard
    // link can cross file systems.
    const QByteArray folder = QFile::encodeName(targetInfo.absolutePath());
    const auto cannotWrite = [&](int error) {
        return Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2. O arquivo ficou "
                                    "como estava.")
                         .arg(path, systemReason(error)));
    };
    QByteArray temporary;
    // An unnamed file is read back and named through /proc, which a bare container may lack.
    int fd = QFileInfo::exists(QStringLiteral("/proc/self/fd"))
                 ? ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)
                 : -1;
    // Reached without /proc or when the unnamed file could not be opened. mkstemp writes the
    // chosen name into `temporary`, and from then on a non-empty `temporary` means there is a name
    // to remove on failure.
    if (fd < 0) {
        temporary = folder + "/.assinando.XXXXXX";
        fd = ::mkstemp(temporary.data());
    }
    if (fd < 0)
        throw cannotWrite(errno);
    // Worked out at each call, as `temporary` may get a name later; until then the open descriptor
    // is the only way to the file.
    const auto temporaryName = [&] {
        return temporary.isEmpty() ? QStringLiteral("/proc/self/fd/%1").arg(fd)
                                   : QFile::decodeName(temporary);
    };
    const auto discard = [&] {
        ::close(fd);
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
    };
    try {
        int error = 0;
        // The feed runs to its end whatever happens, so the first error is kept and the later
        // pieces are passed over.
        source.feed(0, source.size(), [&](const QByteArray &piece) {
            if (!error)
                error = writeAll(fd, piece.constData(), piece.size());
        });
        if (!error)
            error = writeAll(fd, update.constData(), update.size());
        // The data must reach the disk before the rename: after a power loss, the old name could
        // otherwise stand for a file whose contents were never written.
        if (!error && ::fsync(fd) != 0)
            error = errno;
        if (error)
            throw cannotWrite(error);

        // Read back from the disk before it takes the old one's place.
        PdfFileSource written(temporaryName());
        const QString problem = readBackProblem(written, pages);
        if (!problem.isEmpty())
            throw Error(QStringLiteral("%1: o arquivo assinado não se lê de volta (%2); o arquivo "
                                       "ficou como estava.")
                            .arg(path, problem));
        // Both ways of making the file give it mode 0600, so the old file's permission bits are
        // copied; without this, others who could read the book no longer could.
        struct stat old;
        if (::stat(QFile::encodeName(target).constData(), &old) == 0)
            ::fchmod(fd, old.st_mode & 07777);
        if (temporary.isEmpty()) {
            // Named for the instant before the rename: a link cannot replace a file.
            for (int attempt = 0; attempt < 100 && temporary.isEmpty(); ++attempt) {
                // The process number leaves room for the attempt: process 1234 tries 1234000 to
                // 1234099, which no other process number yields. A name left over from an earlier
                // run gives EEXIST and the next one is tried.
                const QByteArray name = folder + "/.assinando."
                                        + QByteArray::number(quint64(::getpid()) * 1000 + attempt);
                // The path under /proc is a symbolic link to the open file, so it has to be
                // followed for the new name to belong to the file itself.
                if (::linkat(AT_FDCWD,
                             QFile::encodeName(temporaryName()).constData(),
                             AT_FDCWD,
                             name.constData(),
                             AT_SYMLINK_FOLLOW)
                    == 0)
                    temporary = name;
                else if (errno != EEXIST)
                    throw cannotWrite(errno);
            }
            if (temporary.isEmpty())
                throw cannotWrite(EEXIST);
        }
        // Replaces the old file in one step, so whoever opens the path finds either the whole old
        // file or the whole signed one.
        if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
            throw cannotWrite(errno);
        ::close(fd);
    } catch (...) {
        // Runs for every kind of exception. It closes the descriptor and removes the temporary
        // name if there is one; an unnamed file disappears once nothing holds it open.
        discard();
        throw;
    }
}

} // namespace koral
