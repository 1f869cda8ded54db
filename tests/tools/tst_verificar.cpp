// livro-entradas verificar and assinar on files changed by hand: a signed official book with a
// revision appended after its signature, or with its signature overwritten, is not the book that
// was recorded; a book whose trailer lies is not signed; a book is signed only for the company it
// is of, told by its record, its keywords or its title; and a book of hundreds of megabytes is
// checked in little memory. On both engines.

#include "bookfixture.h"
#include "forgedpdf.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "signing/pdfsignature.h"
#include "signing/signingcredential.h"
#include "testcertificates.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bookfixture;

namespace {

const QDate March(2026, 3, 1);
const QString Password = QStringLiteral("segredo");

QString day(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The tool's run and the most memory it held (peak resident set, in KiB): the kernel's own count
// for the child, read as it ends.
struct MeasuredRun
{
    int exitCode = -1;
    QString out;
    long peakKib = 0;
};

MeasuredRun runMeasured(const QStringList &arguments, const QString &outputFile)
{
    QList<QByteArray> words { QByteArray(LIVRO_ENTRADAS) };
    for (const QString &argument : arguments)
        words.append(argument.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QByteArray output = QFile::encodeName(outputFile);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::execv(argv.front(), argv.data());
        ::_exit(127);
    }
    MeasuredRun run;
    int status = 0;
    rusage usage {};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
        run.peakKib = usage.ru_maxrss;
    }
    run.out = QString::fromUtf8(readFile(outputFile));
    return run;
}

// The bytes with every match of the pattern overwritten by as many spaces: the cross-reference
// offsets stay right, and a dictionary entry so blanked is gone.
QByteArray blanked(QByteArray bytes, const QString &pattern)
{
    const QRegularExpression expression(pattern);
    const QString latin = QString::fromLatin1(bytes);
    for (const QRegularExpressionMatch &match : expression.globalMatch(latin))
        bytes.replace(
            match.capturedStart(), match.capturedLength(), QByteArray(match.capturedLength(), ' '));
    return bytes;
}

// A one-page PDF of about `megabytes` MB, written in pieces: its page's contents a line of text
// and then blank space, its font one of the standard ones.
void writeHugeBook(const QString &path, int megabytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QList<qint64> offsets;
    const auto object = [&](const QByteArray &text) {
        offsets.append(file.pos());
        file.write(QByteArray::number(offsets.size()) + " 0 obj\n" + text + "\nendobj\n");
    };
    file.write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << "
           "/Font << /F1 5 0 R >> >> >>");
    const QByteArray text = "BT /F1 12 Tf 72 770 Td (Livro de teste) Tj ET\n";
    const QByteArray blank(1 << 20, ' ');
    const qint64 length = text.size() + qint64(megabytes) * blank.size();
    offsets.append(file.pos());
    file.write("4 0 obj\n<< /Length " + QByteArray::number(length) + " >>\nstream\n" + text);
    for (int i = 0; i < megabytes; ++i)
        QCOMPARE(file.write(blank), blank.size());
    file.write("\nendstream\nendobj\n");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const qint64 xref = file.pos();
    file.write("xref\n0 6\n0000000000 65535 f \n");
    for (const qint64 offset : std::as_const(offsets))
        file.write(QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n");
    file.write("trailer\n<< /Size 6 /Root 1 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> "
               "<0123456789ABCDEF0123456789ABCDEF>] >>\nstartxref\n"
               + QByteArray::number(xref) + "\n%%EOF\n");
    QVERIFY(file.flush());
}

} // namespace

class tst_Verificar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void changedSignedBookIsNotTheRecordedOne_data() { koraltest::addEngineRows(); }
    void changedSignedBookIsNotTheRecordedOne();
    void signedOnlyForItsCompany_data();
    void signedOnlyForItsCompany();
    void lyingTrailerIsNotSigned_data() { koraltest::addEngineRows(); }
    void lyingTrailerIsNotSigned();
    void hugeFileInLittleMemory_data() { koraltest::addEngineRows(); }
    void hugeFileInLittleMemory();

private:
    QString file(const QString &name) const { return m_folder->filePath(name); }
    // March's official book of company 1, signed by the company when `signedBy` is given.
    QString officialMarch(const QString &signedBy = {})
    {
        m_data->configure(5, 2);
        m_data->termData();
        for (int i = 0; i < 20; ++i)
            m_data->document(1000 + i, March.addDays(i % 28));
        const QString pdf = file("marco.pdf");
        QStringList arguments { "imprimir",  "--db",    m_fixture->addressText(),
                                "--empresa", "1",       "--inicio",
                                day(March),  "--fim",   day(March.addMonths(1).addDays(-1)),
                                "--pdf",     pdf,       "--livro",
                                "1",         "--folha", "2",
                                "--oficial" };
        if (!signedBy.isEmpty())
            arguments << "--certificado" << signedBy;
        const ToolRun printed = runTool(arguments);
        if (printed.exitCode != 0)
            qWarning("%s", qPrintable(printed.err));
        return printed.exitCode == 0 ? pdf : QString();
    }
    // March's book of the company, official or not.
    QString marchOf(int company, bool official)
    {
        m_data->termData(QStringLiteral("Rua das Indústrias, 100"), company);
        m_data->document(2000 + company, March.addDays(4), { TaxLine() }, "N", company);
        const QString pdf = file(QStringLiteral("empresa-%1.pdf").arg(company));
        QStringList arguments { "imprimir",
                                "--db",
                                m_fixture->addressText(),
                                "--empresa",
                                QString::number(company),
                                "--inicio",
                                day(March),
                                "--fim",
                                day(March.addMonths(1).addDays(-1)),
                                "--pdf",
                                pdf,
                                "--livro",
                                "1",
                                "--folha",
                                "2" };
        if (official)
            arguments << "--oficial";
        const ToolRun printed = runTool(arguments);
        if (printed.exitCode != 0)
            qWarning("%s", qPrintable(printed.err));
        return printed.exitCode == 0 ? pdf : QString();
    }
    ToolRun verify(const QString &path)
    {
        return runTool({ "verificar", "--db", m_fixture->addressText(), path });
    }
    // The company's e-CNPJ, its password in the tool's environment.
    QString companyCertificate()
    {
        const QString path = file("empresa.p12");
        if (!QFile::exists(path))
            m_authority.issue({ "Indústria Teste Ltda", { TestAuthority::cnpj("11222333000181") } },
                              path,
                              Password);
        qputenv("LIVRO_ENTRADAS_SENHA_CERTIFICADO", Password.toUtf8());
        return path;
    }

    TestAuthority m_authority;
    std::unique_ptr<koraltest::HostFixture> m_fixture;
    QSqlDatabase m_db;
    std::unique_ptr<BookData> m_data;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void tst_Verificar::init()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    koral::HostDatabaseKit::create(m_fixture->address(), false);
    m_db = m_fixture->open("fill");
    m_data = std::make_unique<BookData>(m_db);
    m_folder = std::make_unique<QTemporaryDir>();
}

void tst_Verificar::cleanup()
{
    qunsetenv("LIVRO_ENTRADAS_SENHA_CERTIFICADO");
    m_data.reset();
    m_db = QSqlDatabase();
    m_fixture.reset();
    m_folder.reset();
}

// The signed book is the recorded one, and verificar says what it checked of the signature. A
// revision appended after the signature that shows the page without its text (each way a PDF
// may write the object's header), or the signature's value overwritten with zeros, makes the
// file no recorded book, and the answer says why.
void tst_Verificar::changedSignedBookIsNotTheRecordedOne()
{
    const QString official = officialMarch(companyCertificate());
    QVERIFY(!official.isEmpty());
    const ToolRun genuine = verify(official);
    QCOMPARE(genuine.exitCode, 0);
    QVERIFY2(genuine.out.contains("é exatamente a emissão oficial nº 1"), qPrintable(genuine.out));
    QVERIFY2(genuine.out.contains("Assinatura 1: Indústria Teste Ltda"), qPrintable(genuine.out));
    QVERIFY2(genuine.out.contains("Não é conferida aqui a cadeia do certificado"),
             qPrintable(genuine.out));

    const QByteArray book = readFile(official);
    const QList<std::pair<QByteArray, QByteArray>> forms {
        { "%1 0 obj\r\n", "\r\n" },
        { "%1 0 obj ", "\n" },
        { "%1 0 obj\n", "\n" },
        { "%1 0 obj %editado\r", "\r" },
    };
    for (const auto &[header, eol] : forms) {
        const QString changed = file("alterado.pdf");
        const QByteArray bytes = forgedpdf::withNewContents(book, header, eol);
        writeFile(changed, bytes);
        QCOMPARE(pagesOf(official).size(), pagesOf(changed).size());
        QVERIFY2(pagesOf(official).first() != pagesOf(changed).first(), "readers show the change");
        const ToolRun forged = verify(changed);
        QCOMPARE(forged.exitCode, 1);
        QVERIFY2(forged.out.contains("não corresponde a nenhuma emissão oficial registrada"),
                 qPrintable(forged.out));
        QVERIFY2(forged.out.contains("não é uma assinatura válida deste programa"),
                 qPrintable(forged.out));
    }

    const QString zeroed = file("zerada.pdf");
    writeFile(zeroed, forgedpdf::withZeroedSignature(book));
    const ToolRun unsigned_ = verify(zeroed);
    QCOMPARE(unsigned_.exitCode, 1);
    QVERIFY2(unsigned_.out.contains("não é um CMS legível"), qPrintable(unsigned_.out));
}

void tst_Verificar::signedOnlyForItsCompany_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("book"); // the company whose book is signed
    QTest::addColumn<bool>("official");
    QTest::addColumn<QString>("blank"); // what is taken out of the file: "keywords", "both"
    QTest::addColumn<int>("company"); // --empresa
    QTest::addColumn<int>("holder"); // the company whose e-CNPJ signs
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // clang-format off
    const QList<std::tuple<const char *, int, bool, QString, int, int, int, QString>> rows {
        { "the company signs its own book", 1, false, "", 1, 1, 0,
          "assinado por Indústria Teste Ltda." },
        { "another company's e-CNPJ is refused for the book's company", 3, false, "", 3, 1, 2,
          "é do CNPJ 11222333000181, não do CNPJ da empresa do livro (33444555000172)" },
        { "--empresa that is not the book's company is refused, naming both", 3, false, "", 1, 1,
          2,
          "é um livro de CNPJ 33444555000172, IE 0623079040081 (pelos metadados do arquivo), não "
          "da empresa 1 (CNPJ 11222333000181, IE 110042490114)" },
        { "an official book is told by its record", 1, true, "", 3, 3, 2,
          "é um livro de CNPJ 11222333000181, IE 110042490114 (pelo registro da emissão oficial "
          "nº 1), não da empresa 3" },
        { "a book without keywords is told by its title", 1, false, "keywords", 1, 1, 0,
          "assinado por Indústria Teste Ltda." },
        { "a book whose title names another company is refused", 1, false, "keywords", 3, 3, 2,
          "é um livro de Indústria Teste Ltda (pelo título do arquivo), não da empresa 3 "
          "(Mineração Teste Ltda)" },
        { "a book that tells no company is refused", 1, false, "both", 1, 1, 2,
          "Não se sabe de que empresa é o livro do arquivo" },
    };
    // clang-format on
    for (const QString &engine : { QStringLiteral("sqlite"), QStringLiteral("postgres") }) {
        for (const auto &[name, book, official, blank, company, holder, status, message] : rows)
            QTest::addRow("%s: %s", qPrintable(engine), name)
                << engine << book << official << blank << company << holder << status << message;
    }
}

// assinar signs a book for the company it is of: --empresa must be that company, and the holder
// is checked against it. A refusal names both companies and leaves the file as it was.
void tst_Verificar::signedOnlyForItsCompany()
{
    QFETCH(int, book);
    QFETCH(bool, official);
    QFETCH(QString, blank);
    QFETCH(int, company);
    QFETCH(int, holder);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString pdf = marchOf(book, official);
    QVERIFY(!pdf.isEmpty());
    QByteArray bytes = readFile(pdf);
    if (!blank.isEmpty()) {
        bytes = blanked(bytes, QStringLiteral("/Keywords \\([^)]*\\)"));
        if (blank == u"both")
            bytes = blanked(bytes, QStringLiteral("/Title <FEFF[0-9A-F]*>"));
        QVERIFY(bytes != readFile(pdf));
        writeFile(pdf, bytes);
    }
    const QString cnpj = holder == 1 ? "11222333000181" : "33444555000172";
    const QString certificate = file(QStringLiteral("titular-%1.p12").arg(holder));
    m_authority.issue({ holder == 1 ? "Indústria Teste Ltda" : "Mineração Teste Ltda",
                        { TestAuthority::cnpj(cnpj) } },
                      certificate,
                      Password);
    qputenv("LIVRO_ENTRADAS_SENHA_CERTIFICADO", Password.toUtf8());
    const ToolRun signing = runTool({ "assinar",
                                      "--db",
                                      m_fixture->addressText(),
                                      "--empresa",
                                      QString::number(company),
                                      "--certificado",
                                      certificate,
                                      pdf });
    QCOMPARE(signing.exitCode, status);
    QVERIFY2((status == 0 ? signing.out : signing.err).contains(message),
             qPrintable(signing.out + signing.err));
    if (status != 0) {
        QCOMPARE(readFile(pdf), bytes);
        return;
    }
    const QList<QStringList> signatures = koraltest::pdfSignatures(pdf);
    QCOMPARE(signatures.size(), 1);
    QVERIFY2(signatures.at(0).contains("Signature Validation: Signature is Valid."),
             qPrintable(signatures.at(0).join('\n')));
}

// A copy of the book whose trailer's /Size disagrees with its cross-reference table: assinar
// refuses it, naming the file and the disagreement, and leaves it as it was.
void tst_Verificar::lyingTrailerIsNotSigned()
{
    const QString official = officialMarch();
    QVERIFY(!official.isEmpty());
    const QString certificate = companyCertificate();
    const QByteArray book = readFile(official);
    const QByteArray size = forgedpdf::lastTrailerValue(book, "/Size (\\d+)");
    for (const QByteArray lie : { QByteArray("99999999937"), QByteArray("5") }) {
        QByteArray copy = book;
        copy.replace(copy.lastIndexOf(QByteArray("/Size " + size)),
                     6 + size.size(),
                     QByteArray("/Size " + lie));
        const QString path = file("copia.pdf");
        writeFile(path, copy);
        QVERIFY2(pagesOf(path).size() == pagesOf(official).size(), "poppler reads the copy");
        const ToolRun signing = runTool({ "assinar",
                                          "--db",
                                          m_fixture->addressText(),
                                          "--empresa",
                                          "1",
                                          "--certificado",
                                          certificate,
                                          path });
        QVERIFY2(signing.exitCode != 0, qPrintable(signing.out));
        QVERIFY2(!signing.out.contains("assinado por"), qPrintable(signing.out));
        QVERIFY2(signing.err.contains(path)
                     && signing.err.contains(QString::fromLatin1("o trailer diz /Size " + lie)),
                 qPrintable(signing.err));
        QCOMPARE(readFile(path), copy);
    }
}

// A signed book of hundreds of megabytes, and the same with a revision appended: verificar reads
// each through without holding it, its peak memory a small part of the file's size.
void tst_Verificar::hugeFileInLittleMemory()
{
    constexpr int Megabytes = 200;
    const QString huge = file("enorme.pdf");
    writeHugeBook(huge, Megabytes);
    koral::signPdfFile(huge,
                       koral::SigningCredential::load(companyCertificate(), Password),
                       QDateTime::currentDateTimeUtc());
    // Less than a third of the file: reading it whole would take all of it.
    constexpr long Limit = Megabytes * 1024L / 3;

    const MeasuredRun genuine
        = runMeasured({ "verificar", "--db", m_fixture->addressText(), huge }, file("saida.txt"));
    qInfo("peak memory of verificar on a %d MB file: %ld KiB", Megabytes, genuine.peakKib);
    QCOMPARE(genuine.exitCode, 1); // a book never recorded
    QVERIFY2(genuine.out.contains("não corresponde a nenhuma emissão oficial registrada"),
             qPrintable(genuine.out));
    QVERIFY2(!genuine.out.contains("não é só assinaturas válidas"), qPrintable(genuine.out));
    QVERIFY2(genuine.peakKib > 0 && genuine.peakKib < Limit,
             qPrintable(QString::number(genuine.peakKib)));

    {
        QFile file(huge);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() - 4096));
        const QByteArray tail = file.read(4096);
        file.write(forgedpdf::newContentsRevision(tail, file.size(), "4", "%1 0 obj\r\n", "\r\n"));
    }
    const MeasuredRun forged
        = runMeasured({ "verificar", "--db", m_fixture->addressText(), huge }, file("saida.txt"));
    QCOMPARE(forged.exitCode, 1);
    QVERIFY2(forged.out.contains("não é uma assinatura válida deste programa"),
             qPrintable(forged.out));
    QVERIFY2(forged.peakKib > 0 && forged.peakKib < Limit,
             qPrintable(QString::number(forged.peakKib)));
}

QTEST_MAIN(tst_Verificar)
#include "tst_verificar.moc"
