// Signatures of the books: the ICP-Brasil holder of a certificate, who may sign a company's book,
// the PKCS#12 file, and PAdES signatures added to a PDF, read back by poppler's pdfsig and by
// PDFBox's PDF/A validator. The certificates come from a test authority made here.

#include "base/error.h"
#include "engine/page.h"
#include "engine/pdfwriter.h"
#include "koraltest.h"
#include "signing/certificateholder.h"
#include "signing/pdfsignature.h"
#include "signing/signingcredential.h"
#include "testcertificates.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using koral::CertificateHolder;
using koral::SigningCredential;

namespace {

const QString Password = QStringLiteral("segredo de teste");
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
    text.text = QStringLiteral("Registro de Entradas – página assinada");
    page.commands.append(text);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    koral::PdfWriter writer(
        buffer, QStringLiteral("Registro de Entradas"), QStringLiteral("Livro de Entradas"));
    writer.addPage(page);
    writer.finish();
    return buffer.data();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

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

private:
    QString p12(const QString &name) const { return m_dir.filePath(name + ".p12"); }
    TestAuthority m_authority;
    QTemporaryDir m_dir;
};

void tst_Signing::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_authority.issue({ "Metalúrgica Teste Ltda", { TestAuthority::cnpj("11222333000181") } },
                      p12("empresa"),
                      Password);
    m_authority.issue(
        { "Contador de Teste", { TestAuthority::cpf(AccountantCpf) } }, p12("contador"), Password);
}

void tst_Signing::holderIds_data()
{
    QTest::addColumn<TestAuthority::OtherName>("otherName");
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<QString>("cpf");
    for (const char *type : { "OCTET STRING", "PrintableString", "UTF8String" }) {
        QTest::addRow("an e-CNPJ in an %s", type)
            << TestAuthority::cnpj("11222333000181", type) << "11222333000181"
            << "";
        QTest::addRow("an e-CPF in an %s: the CPF after the birth date", type)
            << TestAuthority::cpf(ResponsibleCpf, type) << "" << ResponsibleCpf;
    }
}

void tst_Signing::holderIds()
{
    QFETCH(TestAuthority::OtherName, otherName);
    const QByteArray der = m_authority.issue({ "Titular", { otherName } }, p12("ids"), Password);
    const CertificateHolder holder = CertificateHolder::read(der);
    QCOMPARE(holder.name, "Titular");
    QTEST(holder.cnpj, "cnpj");
    QTEST(holder.cpf, "cpf");
    QVERIFY(holder.notBefore < QDateTime::currentDateTimeUtc());
    QVERIFY(holder.notAfter > QDateTime::currentDateTimeUtc());
}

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
    QTest::newRow("another company's e-CNPJ")
        << TestAuthority::Holder { "Outra", { TestAuthority::cnpj("98765432000198") } }
        << "é do CNPJ 98765432000198, não do CNPJ da empresa do livro (11222333000181)";
    QTest::newRow("a stranger's e-CPF")
        << TestAuthority::Holder { "Estranho", { TestAuthority::cpf("12345678909") } }
        << "é do CPF 12345678909, que não é o do responsável nem o do contador";
    QTest::newRow("a certificate of no ICP-Brasil holder")
        << TestAuthority::Holder { "Ninguém", {} } << "não é um e-CNPJ nem um e-CPF";
    QTest::newRow("the company's e-CNPJ, expired")
        << TestAuthority::Holder { "Empresa", { TestAuthority::cnpj("11222333000181") }, -400, -1 }
        << "venceu em";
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
    if (refusal.isEmpty())
        QCOMPARE(answer, QString());
    else
        QVERIFY2(answer.contains(refusal), qPrintable(answer));
}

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
    writeFile(p12("texto"), "não é um certificado");
    TestAuthority::Holder keyless { "Sem chave", { TestAuthority::cnpj("11222333000181") } };
    keyless.withKey = false;
    m_authority.issue(keyless, p12("semchave"), Password);
    try {
        SigningCredential::load(p12(file), password);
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
    const QDateTime at(QDate(2026, 12, 18), QTime(10, 0), Qt::UTC);
    koral::signPdfFile(path, SigningCredential::load(p12("empresa"), Password), at);
    const QByteArray once = readFile(path);
    QVERIFY(once.startsWith(book));
    QList<QStringList> signatures = koraltest::pdfSignatures(path);
    QCOMPARE(signatures.size(), 1);
    QVERIFY2(signatures.at(0).contains("Signature Validation: Signature is Valid."),
             qPrintable(signatures.at(0).join('\n')));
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
    QVERIFY2(signatures.at(0).contains("Not total document signed"),
             qPrintable(signatures.at(0).join(u'\n')));
    QVERIFY(signatures.at(1).contains("Total document signed"));
    QVERIFY(signatures.at(1).contains("Signer Certificate Common Name: Contador de Teste"));

    // A changed byte of the book: no signature holds.
    QByteArray changed = twice;
    const qsizetype title = changed.indexOf("/Title (Registro");
    QVERIFY(title > 0);
    changed[title + 8] = 'r';
    const QString tampered = m_dir.filePath("alterado.pdf");
    writeFile(tampered, changed);
    for (const QStringList &signature : koraltest::pdfSignatures(tampered))
        QVERIFY2(!signature.contains("Signature Validation: Signature is Valid."),
                 qPrintable(signature.join('\n')));

    KORAL_REQUIRE_PDFA_VALIDATOR();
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
    int signatures = -1;
    QCOMPARE(koral::unsignedRevision(book, &signatures), QByteArray());
    QCOMPARE(signatures, 0);
    const QByteArray once = koral::signedPdf(book, company, at);
    QCOMPARE(koral::unsignedRevision(once, &signatures), book);
    QCOMPARE(signatures, 1);
    const QByteArray twice = koral::signedPdf(once, accountant, at);
    QCOMPARE(koral::unsignedRevision(twice, &signatures), book);
    QCOMPARE(signatures, 2);

    // The signature's update points the first page at other contents, its length kept.
    QByteArray moved = once;
    const QRegularExpression contents("/Contents (\\d+) 0 R");
    const qsizetype updateStart = book.size();
    const QRegularExpressionMatch match = contents.match(QString::fromLatin1(moved), updateStart);
    QVERIFY(match.hasMatch());
    const QByteArray other = QByteArray::number(match.captured(1).toInt() + 1);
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
    QTest::newRow("a PDF without its end") << smallPdf().left(2000) << "sem startxref";
    QByteArray streamed = smallPdf();
    streamed.replace(streamed.lastIndexOf("xref\n0 "), 4, "XREF");
    QTest::newRow("cross references it does not know") << streamed << "referências cruzadas";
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
        QVERIFY2(error.message().startsWith(path), qPrintable(error.message()));
    }
    // Nothing written.
    QCOMPARE(readFile(path), bytes);
}

QTEST_MAIN(tst_Signing)
#include "tst_signing.moc"
