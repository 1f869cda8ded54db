// Signatures of the books: the ICP-Brasil holder of a certificate, who may sign a company's book,
// the PKCS#12 file, and PAdES signatures added to a PDF, read back by poppler's pdfsig and by
// PDFBox's PDF/A validator. The certificates come from a test authority made here.

#include "base/error.h"
#include "engine/page.h"
#include "engine/pdfwriter.h"
#include "forgedpdf.h"
#include "koraltest.h"
#include "signing/certificateholder.h"
#include "signing/pdfparser.h"
#include "signing/pdfsignature.h"
#include "signing/pdfsource.h"
#include "signing/signaturepolicy.h"
#include "signing/signingcredential.h"
#include "testcertificates.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <sys/statvfs.h>

using forgedpdf::lastTrailerValue;
using forgedpdf::withNewContents;
using koral::CertificateHolder;
using koral::SigningCredential;

namespace {

const QString Password = QStringLiteral("segredo de teste");
// Written with punctuation, while the test certificates carry 11222333000181: the company's row in
// whoMaySign passes only if the comparison ignores the punctuation.
const QString CompanyCnpj = QStringLiteral("11.222.333/0001-81");
const QString ResponsibleCpf = QStringLiteral("52998224725");
const QString AccountantCpf = QStringLiteral("11144477735");

// A one-page PDF as the program writes them.
QByteArray smallPdf()
{
    koral::Page page;
    page.absoluteNumber = 1;
    page.sizeMm = QSizeF(210, 297);
    koral::TextCommand text;
    text.rect = QRectF(20, 20, 100, 6);
    // Tests look for "página assinada" in the text poppler extracts, to tell whether the page
    // still shows its contents.
    text.text = QStringLiteral("Registro de Entradas – página assinada");
    page.commands.append(text);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // signedOnceThenAgain finds the title in the file by its first word, "Registro", and alters
    // it.
    koral::PdfWriter writer(
        buffer, QStringLiteral("Registro de Entradas"), QStringLiteral("Livro de Entradas"));
    writer.addPage(page);
    writer.finish();
    return buffer.data();
}

// A failed QVERIFY records the failure but returns only from this helper, so the calling test goes
// on. The file is flushed and closed when QFile goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, which fails the comparisons with the non-empty
// bytes a test wrote.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text poppler reads from the PDF.
QString pdfText(const QByteArray &pdf)
{
    QProcess process;
    // The two dashes make pdftotext read standard input and write standard output.
    process.start(QStringLiteral("pdftotext"), { QStringLiteral("-"), QStringLiteral("-") });
    process.write(pdf);
    // Without the end of input pdftotext would keep waiting for more of the file.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    // The result is also empty when the tool is missing or fails, so a test that expects text to
    // be absent must first see it present in another file.
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The signature (CMS, DER) in the PDF's last signature dictionary.
QByteArray lastSignature(const QByteArray &pdf)
{
    // "/Contents <" is 11 characters, so this is the first hexadecimal digit. The "<" tells a
    // signature's value from a page's "/Contents 5 0 R".
    const qsizetype start = pdf.lastIndexOf("/Contents <") + 11;
    return QByteArray::fromHex(pdf.mid(start, pdf.indexOf('>', start) - start));
}

// The DER of a signed attribute's only value, empty when the attribute is missing.
QByteArray attributeValue(CMS_SignerInfo *signer, int nid)
{
    const int at = CMS_signed_get_attr_by_NID(signer, nid, -1);
    if (at < 0)
        return {};
    // The attribute and its value are borrowed from the signer: only the buffer made by
    // i2d_ASN1_TYPE is freed.
    ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, at), 0);
    unsigned char *der = nullptr;
    // The encoding includes the tag and length, so callers search in it and don't compare it
    // whole.
    const int length = i2d_ASN1_TYPE(value, &der);
    const QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return bytes;
}

} // namespace

// All the tests share one authority and one temporary folder. initTestCase writes the company's
// and the accountant's PKCS#12 files, which the others only read; tests that issue further
// certificates write them under other names. Slots ending in _data fill the table whose rows the
// slot of the same name runs through.
class tst_Signing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void holderIds_data();
    void holderIds();
    void whoMaySign_data();
    void whoMaySign();
    void unusableCredentials_data();
    void unusableCredentials();
    void signedOnceThenAgain();
    void theBookUnderItsSignatures();
    void refusesWhatItDoesNotKnow_data();
    void refusesWhatItDoesNotKnow();
    void signedUnderThePolicy();
    void laterRevisionsThatAreNoSignature_data();
    void laterRevisionsThatAreNoSignature();
    void signaturesThatDoNotHold_data();
    void signaturesThatDoNotHold();
    void readsPdfObjects_data();
    void readsPdfObjects();
    void readsIndirectObjects_data();
    void readsIndirectObjects();
    void trailersThatLie_data();
    void trailersThatLie();
    void aFullDisk();

private:
    // Gives the path whether or not the file exists; the "a missing file" row relies on a name
    // that no test writes.
    QString p12(const QString &name) const { return m_dir.filePath(name + ".p12"); }
    TestAuthority m_authority;
    QTemporaryDir m_dir;
};

// Qt Test runs this before the other slots and runs none of them if it fails, so they can count on
// both files.
void tst_Signing::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_authority.issue({ "Metalúrgica Teste Ltda", { TestAuthority::cnpj("11222333000181") } },
                      p12("empresa"),
                      Password);
    m_authority.issue(
        { "Contador de Teste", { TestAuthority::cpf(AccountantCpf) } }, p12("contador"), Password);
}

// Two rows for each of the three string types, six in all. Each row expects one number and leaves
// the other empty, so a number read into the wrong field fails as well.
void tst_Signing::holderIds_data()
{
    QTest::addColumn<TestAuthority::OtherName>("otherName");
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<QString>("cpf");
    for (const char *type : { "OCTET STRING", "PrintableString", "UTF8String" }) {
        QTest::addRow("an e-CNPJ in an %s", type)
            << TestAuthority::cnpj("11222333000181", type) << "11222333000181"
            << "";
        // The value begins "1505198052998224725": the first eight digits are the date and the next
        // eleven the CPF expected.
        QTest::addRow("an e-CPF in an %s: the CPF after the birth date", type)
            << TestAuthority::cpf(ResponsibleCpf, type) << "" << ResponsibleCpf;
    }
}

void tst_Signing::holderIds()
{
    QFETCH(TestAuthority::OtherName, otherName);
    // Each row writes over the same file; only the DER that issue() answers is used.
    const QByteArray der = m_authority.issue({ "Titular", { otherName } }, p12("ids"), Password);
    const CertificateHolder holder = CertificateHolder::read(der);
    QCOMPARE(holder.name, "Titular");
    // QTEST takes the expected value from the row's column of that name.
    QTEST(holder.cnpj, "cnpj");
    QTEST(holder.cpf, "cpf");
    // The holder's default validity runs from 30 days ago to 365 days ahead, so now lies well
    // inside it.
    QVERIFY(holder.notBefore < QDateTime::currentDateTimeUtc());
    QVERIFY(holder.notAfter > QDateTime::currentDateTimeUtc());
}

// The first three rows may sign: the company itself and the two people whose CPFs whoMaySign
// passes. The others differ from these in the number, in having none, or in the dates.
void tst_Signing::whoMaySign_data()
{
    QTest::addColumn<TestAuthority::Holder>("holder");
    QTest::addColumn<QString>("refusal"); // a part of the message; empty: may sign
    QTest::newRow("the company's e-CNPJ")
        << TestAuthority::Holder { "Empresa", { TestAuthority::cnpj("11222333000181") } } << "";
    QTest::newRow("the responsible person's e-CPF")
        << TestAuthority::Holder { "Responsável", { TestAuthority::cpf(ResponsibleCpf) } } << "";
    QTest::newRow("the accountant's e-CPF")
        << TestAuthority::Holder { "Contador", { TestAuthority::cpf(AccountantCpf) } } << "";
    // The message gives both numbers as bare digits, though the book's CNPJ is passed with
    // punctuation.
    QTest::newRow("another company's e-CNPJ")
        << TestAuthority::Holder { "Outra", { TestAuthority::cnpj("98765432000198") } }
        << "é do CNPJ 98765432000198, não do CNPJ da empresa do livro (11222333000181)";
    QTest::newRow("a stranger's e-CPF")
        << TestAuthority::Holder { "Estranho", { TestAuthority::cpf("12345678909") } }
        << "é do CPF 12345678909, que não é o do responsável nem o do contador";
    // Without other names, issue() adds no subjectAltName at all.
    QTest::newRow("a certificate of no ICP-Brasil holder")
        << TestAuthority::Holder { "Ninguém", {} } << "não é um e-CNPJ nem um e-CPF";
    // Valid from 400 days ago until yesterday; the number is the company's, so only the dates can
    // refuse it.
    QTest::newRow("the company's e-CNPJ, expired")
        << TestAuthority::Holder { "Empresa", { TestAuthority::cnpj("11222333000181") }, -400, -1 }
        << "venceu em";
    // Valid only from two days ahead.
    QTest::newRow("the company's e-CNPJ, not valid yet")
        << TestAuthority::Holder { "Empresa", { TestAuthority::cnpj("11222333000181") }, 2, 400 }
        << "só vale a partir de";
}

void tst_Signing::whoMaySign()
{
    QFETCH(TestAuthority::Holder, holder);
    QFETCH(QString, refusal);
    const CertificateHolder read
        = CertificateHolder::read(m_authority.issue(holder, p12("quem"), Password));
    const QString answer = koral::signingRefusal(
        read, CompanyCnpj, { ResponsibleCpf, AccountantCpf }, QDateTime::currentDateTimeUtc());
    // An empty expectation is compared exactly, because contains() with an empty string is true
    // for every answer and would let a refusal pass.
    if (refusal.isEmpty())
        QCOMPARE(answer, QString());
    else
        QVERIFY2(answer.contains(refusal), qPrintable(answer));
}

// The first column is the base name that p12() completes. Two of the files are written by the test
// itself, "empresa" by initTestCase, and "inexistente" by nobody.
void tst_Signing::unusableCredentials_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("a wrong password") << "empresa"
                                      << "errada"
                                      << "Senha do certificado";
    QTest::newRow("not a PKCS#12 file") << "texto" << Password << "não é um arquivo PKCS#12";
    QTest::newRow("a certificate without its private key")
        << "semchave" << Password << "não traz a chave privada";
    QTest::newRow("a missing file") << "inexistente" << Password << "Não foi possível ler";
}

void tst_Signing::unusableCredentials()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(QString, message);
    // Both files are written again for every row, whichever of them the row reads.
    writeFile(p12("texto"), "não é um certificado");
    TestAuthority::Holder keyless { "Sem chave", { TestAuthority::cnpj("11222333000181") } };
    // The key is still generated and the certificate made for it, but PKCS12_create is given no
    // key.
    keyless.withKey = false;
    m_authority.issue(keyless, p12("semchave"), Password);
    try {
        SigningCredential::load(p12(file), password);
        // Reached only when load() returns without throwing; QFAIL then ends the test.
        QFAIL("the credential was read");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
}

// The company signs the book, then the accountant: each signature is valid, the first covers the
// book as printed and the second the whole file, the bytes signed first stay as they were, the
// file stays PDF/A-1b, and a byte changed in the book makes the signatures invalid.
void tst_Signing::signedOnceThenAgain()
{
    const QString path = m_dir.filePath("livro.pdf");
    const QByteArray book = smallPdf();
    writeFile(path, book);
    // A fixed time, so the signing date doesn't depend on when the test runs; the second signature
    // is dated an hour later.
    const QDateTime at(QDate(2026, 12, 18), QTime(10, 0), Qt::UTC);
    koral::signPdfFile(path, SigningCredential::load(p12("empresa"), Password), at);
    const QByteArray once = readFile(path);
    // The signature is appended after the book. If the book were rewritten, the second signing
    // would break the first one's digest.
    QVERIFY(once.startsWith(book));
    QList<QStringList> signatures = koraltest::pdfSignatures(path);
    QCOMPARE(signatures.size(), 1);
    QVERIFY2(signatures.at(0).contains("Signature Validation: Signature is Valid."),
             qPrintable(signatures.at(0).join('\n')));
    // This looks for a whole line in the list, not a part of one, so "Not total document signed"
    // doesn't satisfy it.
    QVERIFY2(signatures.at(0).contains("Total document signed"),
             qPrintable(signatures.at(0).join('\n')));
    QVERIFY(signatures.at(0).contains("Signature Type: ETSI.CAdES.detached"));
    QVERIFY(signatures.at(0).contains("Signing Hash Algorithm: SHA-256"));
    QVERIFY(signatures.at(0).contains("Signer Certificate Common Name: Metalúrgica Teste Ltda"));

    koral::signPdfFile(path, SigningCredential::load(p12("contador"), Password), at.addSecs(3600));
    const QByteArray twice = readFile(path);
    QVERIFY(twice.startsWith(once));
    signatures = koraltest::pdfSignatures(path);
    QCOMPARE(signatures.size(), 2);
    for (const QStringList &signature : std::as_const(signatures))
        QVERIFY2(signature.contains("Signature Validation: Signature is Valid."),
                 qPrintable(signature.join('\n')));
    // The second signature added bytes after the range the first one covers, so only the last can
    // reach the end of the file.
    QVERIFY2(signatures.at(0).contains("Not total document signed"),
             qPrintable(signatures.at(0).join(u'\n')));
    QVERIFY(signatures.at(1).contains("Total document signed"));
    QVERIFY(signatures.at(1).contains("Signer Certificate Common Name: Contador de Teste"));

    // A changed byte of the book: no signature holds.
    QByteArray changed = twice;
    const qsizetype title = changed.indexOf("/Title (Registro");
    QVERIFY(title > 0);
    // "/Title (" is 8 characters, so this is the "R" of "Registro". The length stays the same and
    // the cross-reference offsets remain right: the file still opens and only the digests differ.
    changed[title + 8] = 'r';
    const QString tampered = m_dir.filePath("alterado.pdf");
    writeFile(tampered, changed);
    for (const QStringList &signature : koraltest::pdfSignatures(tampered))
        QVERIFY2(!signature.contains("Signature Validation: Signature is Valid."),
                 qPrintable(signature.join('\n')));

    KORAL_REQUIRE_PDFA_VALIDATOR();
    // An empty text means that the validator found no problem.
    QCOMPARE(koraltest::pdfaProblems(path), QString());
}

// The book as printed is found under the signatures added to it, and only under signatures: an
// update that changes anything else hides it.
void tst_Signing::theBookUnderItsSignatures()
{
    const QByteArray book = smallPdf();
    const SigningCredential company = SigningCredential::load(p12("empresa"), Password);
    const SigningCredential accountant = SigningCredential::load(p12("contador"), Password);
    const QDateTime at = QDateTime::currentDateTimeUtc();
    // Starts at -1 so that the 0 expected below shows that the count was written.
    int signatures = -1;
    // A file with no signatures yields no revision, not the file itself.
    QCOMPARE(koral::unsignedRevision(book, &signatures), QByteArray());
    QCOMPARE(signatures, 0);
    const QByteArray once = koral::signedPdf(book, company, at);
    QCOMPARE(koral::unsignedRevision(once, &signatures), book);
    QCOMPARE(signatures, 1);
    const QByteArray twice = koral::signedPdf(once, accountant, at);
    // Both signatures are peeled off in one call, back to the very bytes that were printed.
    QCOMPARE(koral::unsignedRevision(twice, &signatures), book);
    QCOMPARE(signatures, 2);

    // The signature's update points the first page at other contents, its length kept.
    QByteArray moved = once;
    // The search starts at the end of the book, so it finds the page rewritten by the signature's
    // update and not the original one. Latin-1 gives one character per byte, which makes positions
    // in the string valid in the bytes.
    const QRegularExpression contents("/Contents (\\d+) 0 R");
    const qsizetype updateStart = book.size();
    const QRegularExpressionMatch match = contents.match(QString::fromLatin1(moved), updateStart);
    QVERIFY(match.hasMatch());
    const QByteArray other = QByteArray::number(match.captured(1).toInt() + 1);
    // With 7 the next number is 8 and the length holds; 9 would become 10 and move every byte
    // after it, so the fixture is checked.
    QCOMPARE(other.size(), match.captured(1).size());
    moved.replace(match.capturedStart(1), other.size(), other);
    QCOMPARE(koral::unsignedRevision(moved), QByteArray());
    // Bytes after the last signature are no signature.
    QCOMPARE(koral::unsignedRevision(twice + "% mais\n"), QByteArray());
}

void tst_Signing::refusesWhatItDoesNotKnow_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a PDF") << QByteArray("texto qualquer") << "não começa como um PDF";
    // The first 2000 bytes leave out the end of the file, where startxref stands.
    QTest::newRow("a PDF without its end") << smallPdf().left(2000) << "sem startxref";
    QByteArray streamed = smallPdf();
    // The zero after the line end tells the table from the "startxref" line. The keyword keeps its
    // length, so startxref still points to it but no longer finds "xref".
    streamed.replace(streamed.lastIndexOf("xref\n0 "), 4, "XREF");
    QTest::newRow("cross references it does not know") << streamed << "referências cruzadas";
    QByteArray xrefStream = smallPdf();
    // "startxref\n" is 10 characters, so this is the first digit of the offset.
    const qsizetype pointer = xrefStream.lastIndexOf("startxref\n") + 10;
    // Points startxref at the file's first object, whose one-digit number stands just before " 0
    // obj". An object where the table should be is how a cross-reference stream begins.
    xrefStream.replace(pointer,
                       xrefStream.indexOf('\n', pointer) - pointer,
                       QByteArray::number(xrefStream.indexOf(" 0 obj") - 1));
    QTest::newRow("a cross-reference stream") << xrefStream << "referências cruzadas em fluxo";
    QByteArray lostFont = smallPdf();
    const QRegularExpressionMatch font
        = QRegularExpression("/F1 (\\d+) 0 R").match(QString::fromLatin1(lostFont));
    // The catalog in the font's place, written as long as the font's number (leading zeros).
    const QByteArray catalog = lastTrailerValue(lostFont, "/Root (\\d+) 0 R")
                                   .rightJustified(font.capturedLength(1), '0');
    // The length is kept, so the offsets still hold. /F1 now leads to an object that exists and is
    // a dictionary, but not a font.
    lostFont.replace(font.capturedStart(1), catalog.size(), catalog);
    QTest::newRow("a font that is not one")
        << lostFont << "a fonte /F1 da página 1 não é uma fonte";
}

void tst_Signing::refusesWhatItDoesNotKnow()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = m_dir.filePath("estranho.pdf");
    writeFile(path, bytes);
    try {
        koral::signPdfFile(path,
                           SigningCredential::load(p12("empresa"), Password),
                           QDateTime::currentDateTimeUtc());
        QFAIL("the file was signed");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        // The message begins with the file's path, so the user can tell which file was refused.
        QVERIFY2(error.message().startsWith(path), qPrintable(error.message()));
    }
    // Nothing written.
    QCOMPARE(readFile(path), bytes);
}

// The signed attributes a Brazilian validator looks for under the AD-RB policy: content type,
// message digest, signing-certificate-v2 with the SHA-256 of the signer's certificate, the
// policy's identifier with its hash and URI; and no signing time. Poppler still finds the
// signature valid.
void tst_Signing::signedUnderThePolicy()
{
    const QString path = m_dir.filePath("politica.pdf");
    writeFile(path, smallPdf());
    const SigningCredential company = SigningCredential::load(p12("empresa"), Password);
    koral::signPdfFile(path, company, QDateTime::currentDateTimeUtc());
    const QList<QStringList> signatures = koraltest::pdfSignatures(path);
    QCOMPARE(signatures.size(), 1);
    QVERIFY2(signatures.at(0).contains("Signature Validation: Signature is Valid."),
             qPrintable(signatures.at(0).join('\n')));

    const QByteArray der = lastSignature(readFile(path));
    // d2i_CMS_ContentInfo moves this pointer forward, so it is a separate variable. It reads one
    // structure and ignores whatever bytes follow it.
    const unsigned char *at = reinterpret_cast<const unsigned char *>(der.constData());
    CMS_ContentInfo *cms = d2i_CMS_ContentInfo(nullptr, &at, long(der.size()));
    QVERIFY(cms);
    // A failed check returns from the test at once; the guard frees the structure on that path
    // too. The signer and its attributes belong to it and are not freed on their own.
    const auto free = qScopeGuard([&] { CMS_ContentInfo_free(cms); });
    QCOMPARE(sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms)), 1);
    CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);

    // -1 means that the attribute is absent. The time is in the signature dictionary's /M entry
    // instead.
    QCOMPARE(CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1), -1);
    QVERIFY(!attributeValue(signer, NID_pkcs9_contentType).isEmpty());
    QVERIFY(!attributeValue(signer, NID_pkcs9_messageDigest).isEmpty());

    const QByteArray certificateHash
        = QCryptographicHash::hash(company.certificateDer(), QCryptographicHash::Sha256);
    const QByteArray signingCertificate
        = attributeValue(signer, NID_id_smime_aa_signingCertificateV2);
    // The digest is looked for as 32 raw bytes anywhere in the attribute, not at a fixed position.
    QVERIFY2(signingCertificate.contains(certificateHash), signingCertificate.toHex().constData());
    // With issuerSerial: the issuer's name is in it.
    QVERIFY(signingCertificate.contains("Teste"));

    const int policyAt = CMS_signed_get_attr_by_OBJ(
        signer, OBJ_txt2obj(koral::signaturepolicy::PolicyIdentifierAttributeOid, 1), -1);
    QVERIFY(policyAt >= 0);
    ASN1_TYPE *policy = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, policyAt), 0);
    QCOMPARE(ASN1_TYPE_get(policy), V_ASN1_SEQUENCE);
    // SEQUENCE { policy OID, SEQUENCE { SEQUENCE { SHA-256 }, hash }, SEQUENCE { SEQUENCE {
    // sp-uri, IA5String } } }
    const QByteArray value(reinterpret_cast<const char *>(policy->value.sequence->data),
                           policy->value.sequence->length);
    // The sequence's bytes include its own header. Skipping three bytes assumes a tag and a
    // two-byte length, the DER form for contents of 128 to 255 bytes.
    QVERIFY2(value.mid(3).startsWith(QByteArray::fromHex("0608604c0107010b0103")),
             value.toHex().constData());
    QVERIFY(value.contains(QByteArray::fromHex("0609608648016503040201")));
    // The prefix is the tag of an OCTET STRING and its length, 0x20 = 32 bytes, the size of a
    // SHA-256 digest.
    const QByteArray hash
        = QByteArray::fromHex("0420") + QByteArray::fromHex(koral::signaturepolicy::Hash);
    QVERIFY(value.contains(hash));
    // The address follows its length in a single byte, a form that DER allows up to 127
    // characters.
    const QByteArray uri = QByteArray::fromHex("060b2a864886f70d010910050116")
                           + char(qstrlen(koral::signaturepolicy::Uri))
                           + koral::signaturepolicy::Uri;
    QVERIFY(value.contains(uri));
}

// Every row writes the same new object in another spelling that PDF syntax accepts: tokens may be
// parted by different white space or a comment. A search for one fixed text would find only some
// of them.
void tst_Signing::laterRevisionsThatAreNoSignature_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("eol");
    QTest::newRow("the header on its own line, ended by CR LF")
        << QByteArray("%1 0 obj\r\n") << QByteArray("\r\n");
    QTest::newRow("the dictionary on the header's line")
        << QByteArray("%1 0 obj ") << QByteArray("\n");
    QTest::newRow("the header on its own line, ended by LF")
        << QByteArray("%1 0 obj\n") << QByteArray("\n");
    QTest::newRow("the header ended by CR, a comment after it")
        << QByteArray("%1 0 obj %editado\r") << QByteArray("\r");
    QTest::newRow("tab and form feed in the header")
        << QByteArray("%1\t0\fobj\r\n") << QByteArray("\r\n");
}

// A revision after the signatures that changes the book (readers show the page without its text)
// hides the book, however its objects are written.
void tst_Signing::laterRevisionsThatAreNoSignature()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, eol);
    const QByteArray book = smallPdf();
    const QByteArray once = koral::signedPdf(
        book, SigningCredential::load(p12("empresa"), Password), QDateTime::currentDateTimeUtc());
    // Shows that pdftotext works and that the page had its text; otherwise the check after the
    // change would pass on empty output.
    QVERIFY(pdfText(once).contains("página assinada"));
    // The added revision reuses the number of the first contents object found in the file, so
    // readers take the new version over the old.
    const QByteArray forged = withNewContents(once, header, eol);
    QVERIFY2(!pdfText(forged).contains("página assinada"), "the fixture changes nothing");

    int signatures = -1;
    QCOMPARE(koral::unsignedRevision(forged, &signatures), QByteArray());
    // The company's signature is still in the file, but it isn't counted: what comes last is not a
    // signature.
    QCOMPARE(signatures, 0);
    koral::PdfBytes source(forged);
    const koral::PdfSignatures found = koral::checkedSignatures(source);
    QVERIFY2(found.refusal.contains("não é uma assinatura válida"), qPrintable(found.refusal));
    // No length of an unsigned book is offered along with a refusal.
    QCOMPARE(found.unsignedLength, 0);

    // And signed again on top: the signature covers the change but the change is still there.
    const QByteArray signedOver
        = koral::signedPdf(forged,
                           SigningCredential::load(p12("contador"), Password),
                           QDateTime::currentDateTimeUtc());
    // Only the accountant's signature is peeled off, and what lies beneath is the changed file.
    // The search stops there and doesn't go on to the company's signature and the book.
    QCOMPARE(koral::unsignedRevision(signedOver, &signatures), forged);
    QCOMPARE(signatures, 1);
    QVERIFY(koral::unsignedRevision(signedOver) != book);
}

void tst_Signing::signaturesThatDoNotHold_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // Signed once; each row then damages its own copy in one way.
    const QByteArray once = koral::signedPdf(smallPdf(),
                                             SigningCredential::load(p12("empresa"), Password),
                                             QDateTime(QDate(2026, 12, 18), QTime(10, 0), Qt::UTC));
    const qsizetype contents = once.lastIndexOf("/Contents <") + 11;

    QTest::newRow("a signature of zeros")
        << forgedpdf::withZeroedSignature(once) << "não é um CMS legível";

    QByteArray corrupt = once;
    // Changes one hexadecimal digit, half a byte, to another that is surely different: "A" becomes
    // "B" and anything else becomes "A". The text is still hexadecimal. The row gives no reason,
    // so any refusal that isn't empty will do.
    corrupt[contents + 300] = corrupt[contents + 300] == 'A' ? 'B' : 'A';
    QTest::newRow("a signature with a byte changed") << corrupt << "";

    QByteArray redated = once;
    const qsizetype date = redated.lastIndexOf("/M (D:2026");
    // Position 7 is the year's second digit: 2026 becomes 2526. The date lies inside the signed
    // byte range, so the CMS is still readable but its digest no longer matches.
    redated[date + 7] = '5';
    QTest::newRow("the signed time changed") << redated << "o resumo assinado não é o dos bytes";

    // The signature's own revision carries a new version of the page's contents too.
    const QByteArray number = QRegularExpression("/Contents (\\d+) 0 R")
                                  .match(QString::fromLatin1(once))
                                  .captured(1)
                                  .toLatin1();
    QByteArray carried = once;
    // The line end before "xref" keeps "startxref" from matching; adding 1 skips it, leaving the
    // offset of the table itself.
    const qsizetype xref = carried.lastIndexOf("\nxref\n") + 1;
    const QByteArray newContents
        = number + " 0 obj\n<< /Length 5 >>\nstream\nBT ET\nendstream\nendobj\n";
    // The object goes in where the table began, so its offset is the table's old one, and the
    // table moves down by the object's length.
    carried.insert(xref, newContents);
    // The 5 skips "xref\n", making this the table's first subsection. Its entry has the fixed 20
    // bytes: ten digits, a space, five digits, a space, "n", a space and the line end.
    carried.insert(xref + newContents.size() + 5,
                   number + " 1\n" + QByteArray::number(xref).rightJustified(10, '0')
                       + " 00000 n \n");
    const qsizetype pointer = carried.lastIndexOf("startxref\n") + 10;
    // startxref follows the table to its new place; otherwise the file would be refused for its
    // structure before its objects were looked at.
    carried.replace(pointer,
                    carried.indexOf('\n', pointer) - pointer,
                    QByteArray::number(xref + newContents.size()));
    // The inserted bytes upset the byte range too, yet the refusal expected is the one about the
    // object.
    QTest::newRow("a signature's revision that changes the page's contents too")
        << carried << "que não é o catálogo nem a primeira página";

    QByteArray shortRange = once;
    const QRegularExpressionMatch range = QRegularExpression("/ByteRange \\[0 \\d+ \\d+ (\\d+)")
                                              .match(QString::fromLatin1(shortRange));
    // Takes 20 bytes off the last length and pads it with zeros to the same width, as 1000 would
    // become 0980, so nothing else in the file moves.
    const QByteArray less = QByteArray::number(range.captured(1).toLongLong() - 20)
                                .rightJustified(range.capturedLength(1), '0');
    shortRange.replace(range.capturedStart(1), less.size(), less);
    QTest::newRow("a byte range that leaves the end out")
        << shortRange << "não cobre toda a revisão";
}

// A signature is accepted only when its CMS verifies over the whole revision.
void tst_Signing::signaturesThatDoNotHold()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QCOMPARE(koral::unsignedRevision(bytes), QByteArray());
    koral::PdfBytes source(bytes);
    const koral::PdfSignatures found = koral::checkedSignatures(source);
    QVERIFY(found.signatures.isEmpty());
    // The refusal must not be empty, whatever the row says: with an empty reason, contains() alone
    // would accept a missing refusal.
    QVERIFY2(!found.refusal.isEmpty() && found.refusal.contains(reason), qPrintable(found.refusal));
}

void tst_Signing::readsPdfObjects_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("written"); // as written back, or "error: " and the reason
    // Nested parentheses come back escaped, \101 is octal for "A", \n is written as \012, and the
    // backslash before the line end joins the two lines, leaving nothing.
    QTest::newRow("a literal string with escapes, nesting and a continued line")
        << QByteArray("(a\\(b\\)c (nested) \\101\\n\\\r\nd)")
        << QByteArray("(a\\(b\\)c \\(nested\\) A\\012d)");
    // CR LF counts as one line end and CR alone as another, so two line feeds come out.
    QTest::newRow("a line end inside a string is a line feed")
        << QByteArray("(x\r\ny\rz)") << QByteArray("(x\\012y\\012z)");
    // The last digit, "6", has no pair and is read as 60.
    QTest::newRow("a hexadecimal string with spaces and an odd last digit")
        << QByteArray("<48 65 6C6c\n6>") << QByteArray("<48656C6C60>");
    QTest::newRow("a name with #xx") << QByteArray("/A#20B") << QByteArray("/A#20B");
    // "1 0 R" is one reference, while the 2 after it is a plain number: the parser has to look
    // ahead to tell them apart. Numbers are written back in short form, 3.50 as 3.5 and -0.0 as 0.
    QTest::newRow("an array of every kind, without spaces between")
        << QByteArray("[1 0 R 2(x)/N 3.50 -0.0 true null<01>[]]")
        << QByteArray("[1 0 R 2 (x) /N 3.5 0 true null <01> []]");
    // The NUL is appended as a character of its own because a QByteArray made from a literal would
    // end at it.
    QTest::newRow("a dictionary with NUL, tab, form feed, CR and comments between tokens")
        << QByteArray("<<\r\n/Type\t/Page%comentário\r/Kids[3\n0\rR]\f/N") + '\0' + " 1>>"
        << QByteArray("<< /Type /Page /Kids [3 0 R] /N 1 >>");
    // A repeated key is refused, since readers could differ on which value counts.
    QTest::newRow("a key twice") << QByteArray("<< /A 1 /A 2 >>") << QByteArray("error: repetida");
    QTest::newRow("a bad #xx") << QByteArray("/A#2G") << QByteArray("error: nome com # inválido");
    // The first closing parenthesis ends only the inner pair.
    QTest::newRow("a string without its end")
        << QByteArray("(sem (fim)") << QByteArray("error: texto sem fim");
    // The brackets are balanced, so what refuses them is the limit on nesting.
    QTest::newRow("arrays nested a hundred deep")
        << QByteArray(100, '[') + QByteArray(100, ']') << QByteArray("error: fundo demais");
    QTest::newRow("a keyword where an object goes")
        << QByteArray("<< /A obj >>") << QByteArray("error: 'obj' onde se esperava um objeto");
    // Twenty nines; the largest signed 64-bit number, 9223372036854775807, has 19 digits.
    QTest::newRow("a number past 64 bits")
        << QByteArray("99999999999999999999") << QByteArray("error: grande demais");
}

// The objects are read as the format writes them, and what is not an object is refused with
// where and why (never a crash, however deep).
void tst_Signing::readsPdfObjects()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, written);
    koral::PdfBytes source(bytes);
    koral::PdfParser parser(source);
    try {
        qint64 end = 0;
        const koral::PdfObject object = parser.object(0, &end);
        QCOMPARE(object.serialized(), written);
        // The end is the offset just past the object, so the whole input must have been read.
        QCOMPARE(end, bytes.size());
    } catch (const koral::Error &error) {
        // "error: " is 7 characters; the rest is the reason. A valid row that throws fails on the
        // prefix, and an error row that is read without throwing fails on the comparison above.
        QVERIFY2(written.startsWith("error: ")
                     && error.message().contains(QString::fromUtf8(written.mid(7))),
                 qPrintable(error.message()));
    }
}

void tst_Signing::readsIndirectObjects_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("data"); // the stream's data, or "error: " and the reason
    QTest::newRow("CR LF line ends, a direct length")
        << QByteArray("7 0 obj\r\n<< /Length 3 >>\r\nstream\r\nabc\r\nendstream\r\nendobj")
        << QByteArray("abc");
    QTest::newRow("no spaces, an indirect length (3)")
        << QByteArray("7 0 obj<</Length 8 0 R>>stream\nabc\nendstream endobj") << QByteArray("abc");
    // Five bytes from "abc" run over the line end and into the keyword, so "endstream" is not
    // found after them.
    QTest::newRow("a length past the data")
        << QByteArray("7 0 obj << /Length 5 >> stream\nabc\nendstream\nendobj")
        << QByteArray("error: endstream");
    // The format asks for CR LF or LF after the keyword; a CR alone could be taken for part of the
    // data.
    QTest::newRow("'stream' followed by CR alone")
        << QByteArray("7 0 obj << /Length 3 >> stream\rabc\nendstream\nendobj")
        << QByteArray("error: sem fim de linha");
    // After the dictionary comes the header of another object.
    QTest::newRow("an object without endobj")
        << QByteArray("7 0 obj << /A 1 >> 8 0 obj") << QByteArray("error: endobj");
}

void tst_Signing::readsIndirectObjects()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, data);
    koral::PdfBytes source(bytes);
    koral::PdfParser parser(source);
    try {
        int number = 0;
        // The parser asks this function for a length given as a reference. Only object 8 is known,
        // with the value 3; another number would get -1.
        const koral::PdfObject object = parser.indirectObject(
            0, &number, nullptr, nullptr, [](const koral::PdfObject &reference) {
                return reference.referenceNumber() == 8 ? 3 : -1;
            });
        QCOMPARE(number, 7);
        QVERIFY(object.is(koral::PdfObject::Kind::Stream));
        // The object gives the data as an offset and a length in the source, so they are cut from
        // the input here.
        QCOMPARE(bytes.mid(object.streamOffset(), object.streamLength()), data);
        // The end lies after "endobj", not after the data.
        QCOMPARE(object.end(), bytes.size());
    } catch (const koral::Error &error) {
        QVERIFY2(data.startsWith("error: ")
                     && error.message().contains(QString::fromUtf8(data.mid(7))),
                 qPrintable(error.message()));
    }
}

void tst_Signing::trailersThatLie_data()
{
    QTest::addColumn<QByteArray>("size");
    QTest::newRow("a size past any number (read as 0 by a 32-bit reader)")
        << QByteArray("99999999937");
    QTest::newRow("a size below the objects the table holds") << QByteArray("5");
}

// A trailer whose /Size disagrees with the cross-reference table: other readers open the file,
// but new objects numbered from /Size would replace the catalog or the fonts. It is refused, the
// file as it was.
void tst_Signing::trailersThatLie()
{
    QFETCH(QByteArray, size);
    QByteArray book = smallPdf();
    // "/Size " is 6 characters, so this is the number's first digit.
    const qsizetype trailer = book.lastIndexOf("/Size ") + 6;
    const QByteArray actual = lastTrailerValue(book, "/Size (\\d+)");
    // The new number may be longer or shorter than the old. Only bytes after the cross-reference
    // table move, so the offsets in it and in startxref stay right.
    book.replace(trailer, actual.size(), size);
    // Shows that another reader still opens the file: the refusal below is about the size and not
    // about a file broken beyond reading.
    QVERIFY2(pdfText(book).contains("página assinada"), "poppler does not read the fixture");
    const QString path = m_dir.filePath("trailer.pdf");
    writeFile(path, book);
    try {
        koral::signPdfFile(path,
                           SigningCredential::load(p12("empresa"), Password),
                           QDateTime::currentDateTimeUtc());
        QFAIL("the file was signed");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().startsWith(path), qPrintable(error.message()));
        // /Size is one more than the highest object number, so a true size of 12 would be reported
        // as a table that goes up to object 11.
        QVERIFY2(error.message().contains(QStringLiteral("o trailer diz /Size %1, mas a tabela de "
                                                         "referências cruzadas vai até o objeto %2")
                                              .arg(QString::fromLatin1(size))
                                              .arg(actual.toInt() - 1)),
                 qPrintable(error.message()));
    }
    QCOMPARE(readFile(path), book);
}

// A disk with a few kilobytes free: the signed file does not fit, the message names the cause,
// and the file and its folder are as they were. A small tmpfs is the full disk (mounting needs
// root).
void tst_Signing::aFullDisk()
{
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    // A result other than 0 also covers a mount command that cannot be started.
    if (QProcess::execute("mount", { "-t", "tmpfs", "-o", "size=64k", "none", mountPoint.path() })
        != 0) {
        // On CI a failed mount counts as a failure, so the test can't be skipped there unnoticed.
        if (koraltest::runningOnCi())
            QFAIL("a small tmpfs could not be mounted (the tests run as root on CI)");
        QSKIP("a small tmpfs cannot be mounted here (not root)");
    }
    // Declared after the temporary folder, so it runs before that folder is removed: the disk is
    // unmounted first, on failed checks as well.
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", { mountPoint.path() }); });
    const QString path = mountPoint.filePath("livro.pdf");
    const QByteArray book = smallPdf();
    writeFile(path, book);
    struct statvfs disk
    {
    };
    QCOMPARE(statvfs(QFile::encodeName(mountPoint.path()).constData(), &disk), 0);
    const qint64 leftFree = 12 * 1024;
    // Measured after the book was written, so the filler takes what remains except 12 KiB: 40960
    // bytes free would give a filler of 28672.
    const qint64 filler = qint64(disk.f_bavail) * qint64(disk.f_frsize) - leftFree;
    // The second condition holds for a book of up to 20479 bytes; a larger one stops the test here
    // and not with a misleading failure later.
    QVERIFY2(filler > 0 && book.size() + leftFree < 2 * 16384, "the book does not fit the disk");
    writeFile(mountPoint.filePath("outro.bin"), QByteArray(filler, 'x'));

    try {
        koral::signPdfFile(path,
                           SigningCredential::load(p12("empresa"), Password),
                           QDateTime::currentDateTimeUtc());
        QFAIL("the file was signed");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().startsWith(
                     QStringLiteral("Não foi possível gravar o arquivo %1: ").arg(path)),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains("disco cheio"), qPrintable(error.message()));
    }
    QCOMPARE(readFile(path), book);
    // Hidden files are listed too, so a temporary file left behind by the failed write would show
    // up. The list comes sorted by name.
    QCOMPARE(QDir(mountPoint.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({ "livro.pdf", "outro.bin" }));
}

QTEST_MAIN(tst_Signing)
#include "tst_signing.moc"
