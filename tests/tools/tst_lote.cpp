// livro-entradas imprimir --competencias end to end: the books of several company groups and
// months printed by one command into a folder, read back with pdftotext, on both engines.

#include "batchchecks.h"
#include "bookfixture.h"
#include "hostdb/hostdatabasekit.h"
#include "hostdb/rowinserter.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "processwatch.h"
#include "testcertificates.h"
#include "toolrun.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace bookfixture;

namespace {

// Bytes of a book's file being written beyond which it is the long April book: a book of a page
// or two stays well below while it is written.
constexpr qint64 AprilUnderWay = 100'000;

const QDate March(2026, 3, 1);
const QDate April(2026, 4, 1);

// The companies' file names: CNPJ digits and the month.
const QString First = QStringLiteral("11222333000181");
const QString Second = QStringLiteral("22333444000106");
const QString Third = QStringLiteral("33444555000172");

} // namespace

class tst_Lote : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { koraltest::addEngineRows(); }
    void init();
    void cleanup();
    void oneFailedBookLeavesTheOthers();
    void killedBookFailsAlone();
    void numberingCarriesOn_data();
    void numberingCarriesOn();
    void failedMonthStopsItsGroup();
    void officialBatchesCarryOn();
    void officialBatchSkipsWhatIsRecorded();
    void interruptedOfficialBatchFinishesWhenRunAgain();
    void sharedCnpjNamesFilesByRegistration();
    void refusedOptions_data();
    void refusedOptions();
    void officialBatchTakesNoFilter();
    void signedBatch();

private:
    // A batch into the test's folder, numbered from book 1 page 2 unless the options say how.
    Run batch(const QStringList &options) const { return run(batchArguments(options)); }
    QStringList batchArguments(const QStringList &options) const;
    QString file(const QString &stem, const QString &month) const
    {
        return m_folder->filePath(stem + u'-' + month + QStringLiteral(".pdf"));
    }
    // A document of companies 1 and 2 in each of March, April and May: a page a month.
    void documentsOfBothGroups()
    {
        for (int company : { 1, 2 }) {
            for (const QDate month : { March, April, March.addMonths(2) })
                m_data->document(
                    month.month() * 10 + company, month.addDays(3), { TaxLine() }, "N", company);
        }
    }

    std::unique_ptr<koraltest::HostFixture> m_fixture;
    std::unique_ptr<BookData> m_data;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void tst_Lote::init()
{
    QFETCH_GLOBAL(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    koral::HostDatabaseKit::create(m_fixture->address(), false);
    m_data = std::make_unique<BookData>(m_fixture->open("fill"));
    m_folder = std::make_unique<QTemporaryDir>();
}

void tst_Lote::cleanup()
{
    qunsetenv("LIVRO_ENTRADAS_SENHA_CERTIFICADO");
    m_data.reset();
    m_fixture.reset();
    m_folder.reset();
}

QStringList tst_Lote::batchArguments(const QStringList &options) const
{
    QStringList arguments {
        "imprimir", "--db", m_fixture->addressText(), "--pasta", m_folder->path()
    };
    arguments += options;
    if (!options.contains("--continuar") && !options.contains("--reimprimir")
        && !options.contains("--livro"))
        arguments += QStringList { "--livro", "1", "--folha", "2" };
    return arguments;
}

void tst_Lote::oneFailedBookLeavesTheOthers()
{
    for (int company : { 1, 2, 3 }) {
        m_data->document(100 * company + 1, March.addDays(2), { TaxLine() }, "N", company);
        m_data->document(100 * company + 2, April.addDays(5), { TaxLine() }, "N", company);
    }
    // A folder where the second company's April book would go: that file cannot be written.
    QVERIFY(QDir(m_folder->path()).mkdir(QFileInfo(file(Second, "2026-04")).fileName()));
    // 9 is not the user's to see; 2 given twice is one group.
    const Run result = batch(
        { "--empresa", "1,2,3,9,2", "--competencias", "03/2026-04/2026", "--paralelo", "2" });
    QCOMPARE(result.exitCode, 1);
    const QStringList lines = bookLines(result.out);
    QCOMPARE(lines.size(), 7);
    QVERIFY2(lines.contains("Empresa 9 não cadastrada."), qPrintable(result.out));
    QVERIFY2(result.out.contains(u"22.333.444/0001-06 04/2026: falhou: Não é possível gravar em "
                                 + file(Second, "2026-04")),
             qPrintable(result.out));
    QVERIFY2(result.out.endsWith("Lote: 5 livros gravados, 2 com falha, 0 não impressos.\n"),
             qPrintable(result.out));
    // The other five are whole books, each with the line that names its file.
    for (const QString &stem : { First, Second, Third }) {
        for (const QString &month : { QStringLiteral("2026-03"), QStringLiteral("2026-04") }) {
            if (stem == Second && month == u"2026-04")
                continue;
            QCOMPARE(pagesOf(file(stem, month)).size(), 1);
            const QString page = month == u"2026-03" ? "002" : "003";
            QVERIFY2(result.out.contains(u"página; último livro 001, folha " + page + u" — "
                                         + file(stem, month) + u'\n'),
                     qPrintable(result.out));
        }
    }
}

// The batch prints its books one after another in a process of its own: when that process is
// killed in the middle of a book, that book fails alone, nothing of it stays, the group's later
// month is not printed, and the other groups' books are printed once each by a process started
// in its place.
void tst_Lote::killedBookFailsAlone()
{
    for (int company : { 1, 2, 3 }) {
        m_data->document(100 * company + 1, March.addDays(2), { TaxLine() }, "N", company);
        m_data->document(100 * company + 2, April.addDays(5), { TaxLine() }, "N", company);
    }
    for (int i = 0; i < 3000; ++i)
        m_data->document(4000 + i, March.addDays(i % 28), { TaxLine() }, "N", 2);
    QProcess batchProcess;
    batchProcess.start(QStringLiteral(LIVRO_ENTRADAS),
                       batchArguments({ "--empresa", "1,2,3", "--competencias", "03/2026-04/2026" }));
    QVERIFY(batchProcess.waitForStarted());
    pid_t killed = 0;
    QVERIFY(processwatch::waitFor([&] {
        for (const pid_t child : processwatch::childrenOf(batchProcess.processId())) {
            if (processwatch::fileBeingWritten(child, m_folder->path()) > AprilUnderWay) {
                ::kill(child, SIGKILL);
                killed = child;
                return true;
            }
        }
        return batchProcess.waitForFinished(0);
    }));
    if (!killed)
        QFAIL("the batch ended before the long book was caught");
    QVERIFY(batchProcess.waitForFinished(120'000));
    QCOMPARE(batchProcess.exitCode(), 1);
    const QString out = QString::fromUtf8(batchProcess.readAllStandardOutput());
    QVERIFY2(out.contains("22.333.444/0001-06 03/2026: falhou: o processo do livro terminou de "
                          "forma anormal."),
             qPrintable(out));
    QVERIFY2(out.contains("22.333.444/0001-06 04/2026: não impresso: o livro de 03/2026 falhou."),
             qPrintable(out));
    QVERIFY2(out.endsWith("Lote: 4 livros gravados, 1 com falha, 1 não impresso.\n"),
             qPrintable(out));
    QStringList expected;
    for (const QString &stem : { First, Third })
        expected << QFileInfo(file(stem, "2026-03")).fileName()
                 << QFileInfo(file(stem, "2026-04")).fileName();
    expected.sort();
    QCOMPARE(QDir(m_folder->path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             expected);
    for (const QString &name : expected)
        QCOMPARE(pagesOf(m_folder->filePath(name)).size(), 1);
}

void tst_Lote::numberingCarriesOn_data()
{
    QTest::addColumn<QString>("parallel");
    QTest::newRow("one book at a time") << "1";
    // The groups side by side, each one's months still in order: the same numbers.
    QTest::newRow("two groups at once") << "2";
}

void tst_Lote::numberingCarriesOn()
{
    QFETCH(QString, parallel);
    // Books of three pages from page 2: pages 2 and 3, then the next book.
    m_data->configure(3, 2);
    // Company 1: two pages in March, one in April, none in May (the no-movement page).
    for (int i = 0; i < 30; ++i)
        m_data->document(3000 + i, March.addDays(i % 28));
    m_data->document(4000, April.addDays(3));
    // Company 2 has no entries: a numbered page a month all the same.
    const Run result = batch(
        { "--empresa", "1,2", "--competencias", "03/2026-05/2026", "--paralelo", parallel });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err + result.out));
    QCOMPARE(bookLines(result.out).size(), 6);
    QVERIFY(result.out.endsWith("Lote: 6 livros gravados, 0 com falha, 0 não impressos.\n"));
    // April opens after March's last page 001/003, past the book's end: the next book's page 2.
    QCOMPARE(numbersOf(file(First, "2026-03")), (QStringList { "001/002", "001/003" }));
    QCOMPARE(numbersOf(file(First, "2026-04")), (QStringList { "002/002" }));
    QCOMPARE(numbersOf(file(First, "2026-05")), (QStringList { "002/003" }));
    QCOMPARE(numbersOf(file(Second, "2026-03")), (QStringList { "001/002" }));
    QCOMPARE(numbersOf(file(Second, "2026-04")), (QStringList { "001/003" }));
    QCOMPARE(numbersOf(file(Second, "2026-05")), (QStringList { "002/002" }));
    QVERIFY(result.out.contains(u"11.222.333/0001-81 03/2026: 2 páginas; último livro 001, folha "
                                u"003 — "
                                + file(First, "2026-03")));
}

void tst_Lote::failedMonthStopsItsGroup()
{
    // Company 1 has no term data: its March book stops before any page; 2 has its data.
    m_data->termData(QStringLiteral("Rua do Comércio, 20"), 2);
    for (int company : { 1, 2 }) {
        m_data->document(100 * company + 1, March.addDays(2), { TaxLine() }, "N", company);
        m_data->document(100 * company + 2, April.addDays(5), { TaxLine() }, "N", company);
    }
    const Run result = batch({ "--empresa",
                               "todas",
                               "--competencias",
                               "03/2026-04/2026",
                               "--termos",
                               "--encerrar",
                               "--paralelo",
                               "3" });
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.out.contains("11.222.333/0001-81 03/2026: falhou: Faltam dados dos termos da "
                                 "empresa 1"),
             qPrintable(result.out));
    // A book after it would leave a gap in the numbering.
    QVERIFY2(result.out.contains(
                 "11.222.333/0001-81 04/2026: não impresso: o livro de 03/2026 falhou.\n"),
             qPrintable(result.out));
    QVERIFY(!QFile::exists(file(First, "2026-03")));
    QVERIFY(!QFile::exists(file(First, "2026-04")));
    // Company 2's March opens its volume at page 2; only the batch's last month closes it.
    QVERIFY2(result.out.contains(u"22.333.444/0001-06 03/2026: 1 página e 1 termo; último livro "
                                 u"001, folha 002 — "
                                 + file(Second, "2026-03")),
             qPrintable(result.out));
    QVERIFY2(result.out.contains(u"22.333.444/0001-06 04/2026: 1 página e 1 termo; último livro "
                                 u"001, folha 003 — "
                                 + file(Second, "2026-04")),
             qPrintable(result.out));
    // Company 3 (no entries, no term data) fails on its own and stops only its own months.
    QVERIFY(result.out.contains("33.444.555/0001-72 04/2026: não impresso"));
    QVERIFY2(result.out.endsWith("Lote: 2 livros gravados, 2 com falha, 2 não impressos.\n"),
             qPrintable(result.out));
}

void tst_Lote::officialBatchesCarryOn()
{
    documentsOfBothGroups();
    // March and April recorded; May's batch goes on from April's record.
    Run result = batch({ "--empresa", "1,2", "--competencias", "03/2026-04/2026", "--oficial" });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err + result.out));
    result = batch({ "--empresa",
                     "1,2",
                     "--competencias",
                     "05/2026",
                     "--continuar",
                     "--oficial",
                     "--paralelo",
                     "2" });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err + result.out));
    for (const QString &stem : { First, Second }) {
        QCOMPARE(numbersOf(file(stem, "2026-04")), (QStringList { "001/003" }));
        QCOMPARE(numbersOf(file(stem, "2026-05")), (QStringList { "001/004" }));
    }
    // A reprint gives each month its recorded numbers, whatever came before it in the batch.
    QVERIFY(QFile::remove(file(First, "2026-04")));
    result = batch({ "--empresa", "1", "--competencias", "04/2026-05/2026", "--reimprimir" });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err + result.out));
    QCOMPARE(numbersOf(file(First, "2026-04")), (QStringList { "001/003" }));
    QCOMPARE(numbersOf(file(First, "2026-05")), (QStringList { "001/004" }));
}

// An official batch run again over a longer span prints only what no run recorded: the months
// recorded are named and passed over, and the group's next month carries on from its last record
// whatever numbers were typed; a month that shares only some days with a record is refused.
void tst_Lote::officialBatchSkipsWhatIsRecorded()
{
    documentsOfBothGroups();
    Run result = batch({ "--empresa", "1,2", "--competencias", "03/2026-04/2026", "--oficial" });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err + result.out));
    QVERIFY2(result.out.endsWith(
                 "Lote: 4 livros gravados, 0 já registrados, 0 com falha, 0 não impressos.\n"),
             qPrintable(result.out));
    // The first half of company 2's May printed on its own.
    const Run half = run({ "imprimir",
                           "--db",
                           m_fixture->addressText(),
                           "--empresa",
                           "2",
                           "--inicio",
                           "01/05/2026",
                           "--fim",
                           "15/05/2026",
                           "--continuar",
                           "--oficial",
                           "--pdf",
                           m_folder->filePath("quinzena.pdf") });
    QVERIFY2(half.exitCode == 0, qPrintable(half.err));
    QVERIFY(QFile::remove(file(First, "2026-03")));

    result = batch({ "--empresa",
                     "1,2",
                     "--competencias",
                     "03/2026-05/2026",
                     "--oficial",
                     "--paralelo",
                     "2" });
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.out.contains("11.222.333/0001-81 03/2026: já registrado: emissão oficial nº 1 "
                                 "(01/03/2026 a 31/03/2026, livro 001, folhas 002 a 002, "
                                 "registrada em "),
             qPrintable(result.out));
    QVERIFY2(result.out.contains(QRegularExpression(
                 "^22\\.333\\.444/0001-06 04/2026: já registrado: emissão oficial nº 4 "
                 "\\(01/04/2026 a 30/04/2026, livro 001, folhas 003 a 003, registrada em "
                 "[^\\n]*\\) — não reimpresso\\.$",
                 QRegularExpression::MultilineOption)),
             qPrintable(result.out));
    // Not printed again: the file removed stays away.
    QVERIFY(!QFile::exists(file(First, "2026-03")));
    // Typed book 1 page 2, but the group has records: May carries on after April's page 3.
    QVERIFY2(result.out.contains(u"11.222.333/0001-81 05/2026: 1 página; último livro 001, folha "
                                 u"004 — "
                                 + file(First, "2026-05")),
             qPrintable(result.out));
    QCOMPARE(numbersOf(file(First, "2026-05")), (QStringList { "001/004" }));
    QVERIFY2(result.out.contains("22.333.444/0001-06 05/2026: falhou: O período de 01/05/2026 a "
                                 "31/05/2026 tem dias em comum com a emissão oficial nº 5 "
                                 "(01/05/2026 a 15/05/2026"),
             qPrintable(result.out));
    QVERIFY(!QFile::exists(file(Second, "2026-05")));
    QVERIFY2(result.out.endsWith(
                 "Lote: 1 livro gravado, 4 já registrados, 1 com falha, 0 não impressos.\n"),
             qPrintable(result.out));
    QCOMPARE(recordedRuns(QSqlDatabase::database("fill")),
             (QStringList { First + " 2026-03-01..2026-03-31 1/2-1/2",
                            First + " 2026-04-01..2026-04-30 1/3-1/3",
                            Second + " 2026-03-01..2026-03-31 1/2-1/2",
                            Second + " 2026-04-01..2026-04-30 1/3-1/3",
                            Second + " 2026-05-01..2026-05-15 1/4-1/4",
                            First + " 2026-05-01..2026-05-31 1/4-1/4" }));
}

// SIGTERM to the batch's process alone, while a book prints: the book stops as a single run
// stops (its file discarded, nothing recorded), no other starts, and the batch says so. The same
// official batch run again passes over what was recorded and finishes the rest.
void tst_Lote::interruptedOfficialBatchFinishesWhenRunAgain()
{
    // April is long enough (about 150 pages) to be stopped while it is written.
    m_data->document(301, March.addDays(2));
    for (int i = 0; i < 3000; ++i)
        m_data->document(4000 + i, April.addDays(i % 28));
    m_data->document(501, March.addMonths(2).addDays(2));
    const QStringList arguments
        = batchArguments({ "--empresa", "1", "--competencias", "03/2026-05/2026", "--oficial" });

    QProcess batchProcess;
    batchProcess.start(QStringLiteral(LIVRO_ENTRADAS), arguments);
    QVERIFY(batchProcess.waitForStarted());
    const qint64 batchPid = batchProcess.processId();
    // Once April's book is being written, its process is held still, so that it is surely
    // mid-book when the batch passes the signal on.
    pid_t aprilBook = 0;
    QVERIFY(processwatch::waitFor([&] {
        for (const pid_t child : processwatch::childrenOf(batchPid)) {
            // The batch's process prints its books one after another: April's is the one
            // that grows past what a book of a page or two ever is.
            if (processwatch::fileBeingWritten(child, m_folder->path()) > AprilUnderWay) {
                ::kill(child, SIGSTOP);
                aprilBook = child;
                return true;
            }
        }
        return batchProcess.waitForFinished(0);
    }));
    if (!aprilBook)
        QFAIL(qPrintable(u"the batch ended before it was interrupted: "
                         + QString::fromUtf8(batchProcess.readAllStandardOutput())));
    ::kill(pid_t(batchPid), SIGTERM);
    // The batch passes the signal on to the book it runs, which takes it once let go on.
    const bool passedOn
        = processwatch::waitFor([&] { return processwatch::signalPending(aprilBook, SIGTERM); });
    ::kill(aprilBook, SIGCONT);
    QVERIFY(passedOn);
    QVERIFY(batchProcess.waitForFinished(120'000));
    QCOMPARE(batchProcess.exitStatus(), QProcess::NormalExit);
    QVERIFY(batchProcess.exitCode() != 0);
    const QString out = QString::fromUtf8(batchProcess.readAllStandardOutput());
    QVERIFY2(out.contains(u"11.222.333/0001-81 03/2026: 1 página; último livro 001, folha 002 — "
                          + file(First, "2026-03")),
             qPrintable(out));
    QVERIFY2(out.contains(u"11.222.333/0001-81 04/2026: interrompido. Nenhum arquivo foi gravado "
                          u"em "
                          + file(First, "2026-04")),
             qPrintable(out));
    QVERIFY2(out.endsWith("Lote interrompido: 1 livro interrompido, 1 livro não foi impresso.\n"
                          "Lote: 1 livro gravado, 0 já registrados, 0 com falha, 2 não "
                          "impressos.\n"),
             qPrintable(out));
    QCOMPARE(recordedRuns(QSqlDatabase::database("fill")),
             QStringList { First + " 2026-03-01..2026-03-31 1/2-1/2" });
    QCOMPARE(QDir(m_folder->path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList { QFileInfo(file(First, "2026-03")).fileName() });

    const Run again = run(arguments);
    QVERIFY2(again.exitCode == 0, qPrintable(again.err + again.out));
    QVERIFY2(again.out.contains("11.222.333/0001-81 03/2026: já registrado: emissão oficial nº 1 "),
             qPrintable(again.out));
    QVERIFY2(again.out.endsWith(
                 "Lote: 2 livros gravados, 1 já registrado, 0 com falha, 0 não impressos.\n"),
             qPrintable(again.out));
    const QStringList april = numbersOf(file(First, "2026-04"));
    QCOMPARE(april.first(), "001/003");
    const QString last = april.last();
    const int lastPage = last.section(u'/', 1).remove(u'.').toInt();
    QCOMPARE(numbersOf(file(First, "2026-05")),
             QStringList { QStringLiteral("001/%1").arg(lastPage + 1, 3, 10, QChar(u'0')) });
    QCOMPARE(recordedRuns(QSqlDatabase::database("fill")).size(), 3);
}

void tst_Lote::sharedCnpjNamesFilesByRegistration()
{
    // A second establishment of company 1's CNPJ with a state registration of its own: a group
    // of its own, whose files must not take company 1's names.
    {
        QSqlDatabase db = m_fixture->open("branch");
        koral::RowInserter company(db,
                                   "koral_fis.empresa",
                                   { "codigo_empresa",
                                     "razao_social",
                                     "cgc",
                                     "inscricao_estadual",
                                     "uf",
                                     "tipo_pessoa",
                                     "incide_ipi" });
        company.add(
            { 4, "Indústria Teste Filial", "11222333000181", "110042490122", "SP", "J", "1" });
        company.flush();
        koral::RowInserter permitted(db, "koral.empresas_permitidas", { "codigo_empresa" });
        permitted.add({ 4 });
        permitted.flush();
        koral::RowInserter parameters(db,
                                      "koral_ven.parametros",
                                      { "codigo_empresa",
                                        "serie_materia_prima",
                                        "serie_devolucao_saida",
                                        "serie_nota_frete",
                                        "serie_devolucao_entrada",
                                        "serie_dev_materia_prima" });
        parameters.add({ 4, "1", "2", "3", "4", "5" });
        parameters.flush();
    }
    m_data->document(1001, March.addDays(2));
    const Run result = batch({ "--empresa", "1,4,2", "--competencias", "03/2026" });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err + result.out));
    QDir folder(m_folder->path());
    QCOMPARE(folder.entryList(QDir::Files, QDir::Name),
             (QStringList { "11222333000181-110042490114-2026-03.pdf",
                            "11222333000181-110042490122-2026-03.pdf",
                            "22333444000106-2026-03.pdf" }));
}

void tst_Lote::refusedOptions_data()
{
    QTest::addColumn<QStringList>("options"); // FOLDER stands for the test's folder
    QTest::addColumn<QString>("message");

    const QStringList march { "--empresa", "todas", "--competencias", "03/2026" };
    const QStringList into = march + QStringList { "--pasta", "FOLDER" };
    const QStringList numbered = into + QStringList { "--livro", "1", "--folha", "2" };
    QTest::newRow("no folder: where the files go is not said")
        << march + QStringList { "--livro", "1", "--folha", "2" } << "uso: livro-entradas imprimir";
    QTest::newRow("a folder that does not exist")
        << march + QStringList { "--pasta", "FOLDER/lote", "--continuar" }
        << "--pasta: a pasta \"FOLDER/lote\" não existe";
    QTest::newRow("a file for a folder")
        << march + QStringList { "--pasta", "FOLDER/antes/arquivo", "--continuar" }
        << "não é uma pasta";
    QTest::newRow("a month that does not exist")
        << QStringList { "--empresa", "1",      "--competencias", "13/2026",
                         "--pasta",   "FOLDER", "--continuar" }
        << "--competencias: '13/2026' não é uma competência MM/AAAA";
    QTest::newRow("a day instead of a month")
        << QStringList { "--empresa", "1",      "--competencias", "01/03/2026",
                         "--pasta",   "FOLDER", "--continuar" }
        << "--competencias: '01/03/2026' não é uma competência";
    QTest::newRow("a range that ends before it starts")
        << QStringList { "--empresa", "1",      "--competencias", "05/2026-03/2026",
                         "--pasta",   "FOLDER", "--continuar" }
        << "a competência final (03/2026) é anterior à inicial (05/2026)";
    // Each month is a book of every group: a slip in the last year would queue thousands.
    QTest::newRow("eight thousand years of months")
        << QStringList { "--empresa", "1",      "--competencias", "01/2026-12/9999",
                         "--pasta",   "FOLDER", "--continuar" }
        << "--competencias: o intervalo de 01/2026 a 12/9999 tem 95688 meses; um lote cobre no "
           "máximo 60 meses.";
    QTest::newRow("one month past five years")
        << QStringList { "--empresa", "1",      "--competencias", "01/2026-01/2031",
                         "--pasta",   "FOLDER", "--continuar" }
        << "o intervalo de 01/2026 a 01/2031 tem 61 meses";
    QTest::newRow("no books at once")
        << numbered + QStringList { "--paralelo", "0" } << "Valor inválido para --paralelo: \"0\"";
    QTest::newRow("more children than allowed")
        << numbered + QStringList { "--paralelo", "17" } << "Valor inválido para --paralelo";
    QTest::newRow("no numbering: where the first book starts is not said")
        << into << "uso: livro-entradas imprimir";
    QTest::newRow("two numberings: continue and a typed page")
        << numbered + QStringList { "--continuar" } << "uso: livro-entradas imprimir";
    QTest::newRow("two numberings: continue and reprint")
        << into + QStringList { "--continuar", "--reimprimir" } << "uso: livro-entradas imprimir";
    QTest::newRow("a book without its page")
        << into + QStringList { "--livro", "1" } << "uso: livro-entradas imprimir";
    QTest::newRow("terms are pages: none in a text file")
        << numbered + QStringList { "--texto", "--termos" } << "uso: livro-entradas imprimir";
    QTest::newRow("a single book's file among a batch's")
        << numbered + QStringList { "--pdf", "livro.pdf" } << "--pdf não se usa com --competencias";
    QTest::newRow("a signed text file")
        << numbered + QStringList { "--texto", "--certificado", "FOLDER/antes/arquivo" }
        << "uso: livro-entradas imprimir";
    QTest::newRow("a certificate that does not exist")
        << numbered + QStringList { "--certificado", "FOLDER/nada.p12" }
        << "O certificado FOLDER/nada.p12 não existe";
    QTest::newRow("a certificate without its password")
        << numbered + QStringList { "--certificado", "FOLDER/antes/arquivo" }
        << "Informe a senha do certificado FOLDER/antes/arquivo em "
           "LIVRO_ENTRADAS_SENHA_CERTIFICADO";
    QTest::newRow("a company code that is no number")
        << QStringList { "--empresa", "1,x",    "--competencias", "03/2026",
                         "--pasta",   "FOLDER", "--continuar" }
        << "--empresa: 'x' não é um código";
}

void tst_Lote::refusedOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    QVERIFY(QDir(m_folder->path()).mkdir("antes"));
    QFile inside(m_folder->filePath("antes/arquivo"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.close();
    options.replaceInStrings("FOLDER", m_folder->path());
    message.replace("FOLDER", m_folder->path());
    const Run result = run(QStringList { "imprimir", "--db", m_fixture->addressText() } + options);
    // The error names what is wrong, and nothing is written.
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY2(result.out.isEmpty(), qPrintable(result.out));
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList { "antes" });
}

void tst_Lote::officialBatchTakesNoFilter()
{
    // An official run holds every entry of its period: a filtered official batch is refused once,
    // before any book is printed or recorded.
    const Run result = run({ "imprimir",
                             "--db",
                             m_fixture->addressText(),
                             "--empresa",
                             "todas",
                             "--competencias",
                             "03/2026",
                             "--pasta",
                             m_folder->path(),
                             "--livro",
                             "1",
                             "--folha",
                             "2",
                             "--oficial",
                             "--cfop",
                             "1102,2102" });
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains("Uma emissão oficial contém todos os lançamentos do período")
                 && result.err.contains("(CFOP 1102, 2102)"),
             qPrintable(result.err));
    QVERIFY(QDir(m_folder->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// A signing batch: the password, asked once, reaches each book's process through a pipe. The
// accountant that the term data of companies 1 and 2 name signs each of their books with an
// e-CPF; company 3's term data names no one, so its group fails alone before its first page and
// nothing of it is written. lote-status says which books are signed. A wrong password stops the
// batch before any book.
void tst_Lote::signedBatch()
{
    for (int company : { 1, 2, 3 }) {
        for (const QDate month : { March, April })
            m_data->document(
                month.month() * 10 + company, month.addDays(3), { TaxLine() }, "N", company);
    }
    m_data->termData(QStringLiteral("Rua das Indústrias, 100"), 1);
    m_data->termData(QStringLiteral("Rua do Comércio, 5"), 2);
    QTemporaryDir certificates;
    const QString certificate = certificates.filePath("contador.p12");
    TestAuthority authority;
    authority.issue(
        { "Carlos Lima", { TestAuthority::cpf("11144477735") } }, certificate, "segredo");
    const QStringList options { "--empresa",       "1,2,3",         "--competencias",
                                "03/2026-04/2026", "--certificado", certificate };

    qputenv("LIVRO_ENTRADAS_SENHA_CERTIFICADO", "errada");
    Run result = batch(options);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("Senha do certificado " + certificate + " incorreta."),
             qPrintable(result.err));
    QVERIFY(QDir(m_folder->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    qputenv("LIVRO_ENTRADAS_SENHA_CERTIFICADO", "segredo");
    result = batch(options);
    QCOMPARE(result.exitCode, 1);
    QVERIFY(!result.out.contains("segredo") && !result.err.contains("segredo"));
    for (const QString &stem : { First, Second }) {
        for (const QString month : { "2026-03", "2026-04" }) {
            const QString pdf = file(stem, month);
            QVERIFY2(result.out.contains(u", assinado por Carlos Lima — " + pdf + u'\n'),
                     qPrintable(result.out));
            const QList<QStringList> signatures = koraltest::pdfSignatures(pdf);
            QCOMPARE(signatures.size(), 1);
            QVERIFY2(signatures.at(0).contains("Signature Validation: Signature is Valid."),
                     qPrintable(signatures.at(0).join('\n')));
        }
    }
    QVERIFY2(result.out.contains("33.444.555/0001-72 03/2026: falhou: O certificado de Carlos Lima "
                                 "é do CPF 11144477735, que não é o do responsável nem o do "
                                 "contador nos dados dos termos da empresa.\n"
                                 "33.444.555/0001-72 04/2026: não impresso: o livro de 03/2026 "
                                 "falhou.\n"),
             qPrintable(result.out));
    QCOMPARE(QDir(m_folder->path()).entryList({ Third + u'*' }, QDir::AllEntries | QDir::Hidden),
             QStringList());

    const Run status = run(
        { "lote-status", "--db", m_fixture->addressText(), "--competencias", "03/2026-04/2026" });
    for (const QString &label : { "11.222.333/0001-81", "22.333.444/0001-06" }) {
        for (const QString month : { "03/2026", "04/2026" }) {
            const QRegularExpression line(QRegularExpression::escape(label + u' ' + month)
                                          + ": gravado por .*, assinado por Carlos Lima — ");
            QVERIFY2(line.match(status.out).hasMatch(), qPrintable(status.out));
        }
    }
    QVERIFY2(status.out.contains("33.444.555/0001-72 03/2026: falhou em "), qPrintable(status.out));

    // An unsigned batch's books say so.
    m_data->document(51, March.addMonths(2).addDays(3));
    const Run unsigned_ = batch({ "--empresa", "1", "--competencias", "05/2026" });
    QVERIFY2(unsigned_.exitCode == 0, qPrintable(unsigned_.err));
    const Run unsignedStatus
        = run({ "lote-status", "--db", m_fixture->addressText(), "--competencias", "05/2026" });
    QVERIFY2(unsignedStatus.out.contains(", sem assinatura — " + file(First, "2026-05") + u'\n'),
             qPrintable(unsignedStatus.out));
}

QTEST_GUILESS_MAIN(tst_Lote)

#include "tst_lote.moc"
