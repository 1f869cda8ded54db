// Batches that share their books: several processes started with the same command against one
// database divide the company groups among themselves, a process that dies leaves its groups to
// the others, and lote-status shows how every book stands. On both engines.

#include "batchchecks.h"
#include "bookfixture.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "processwatch.h"
#include "toolrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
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
const QDate May(2026, 5, 1);

const QString First = QStringLiteral("11222333000181");
const QString Second = QStringLiteral("22333444000106");
const QString Third = QStringLiteral("33444555000172");

// How the lines name a process of this machine.
QString processOf(qint64 pid)
{
    return QStringLiteral("%1 (processo %2)").arg(QSysInfo::machineHostName()).arg(pid);
}

// The books a process reports it printed itself: its book lines that name no other process.
QStringList ownBooks(const QString &out)
{
    QStringList own;
    for (const QString &line : bookLines(out)) {
        if (line.contains(u"; último livro") && !line.contains(u": gravado por "))
            own.append(line.section(u':', 0, 0));
    }
    return own;
}

struct Worker
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString out;
    QString err;
    qint64 pid = 0;

    Worker() = default;
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;
    // A test that failed half way leaves no batch running.
    ~Worker()
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10'000);
        }
    }

    void start(const QStringList &arguments)
    {
        process->start(QStringLiteral(LIVRO_ENTRADAS), arguments);
        if (process->waitForStarted())
            pid = process->processId();
    }
    bool finish()
    {
        if (!process->waitForFinished(180'000))
            return false;
        out = QString::fromUtf8(process->readAllStandardOutput());
        err = QString::fromUtf8(process->readAllStandardError());
        return true;
    }
};

} // namespace

class tst_LoteCompartilhado : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { koraltest::addEngineRows(); }
    void init();
    void cleanup();
    void threeWorkersPrintEveryBookOnce_data();
    void threeWorkersPrintEveryBookOnce();
    void killedWorkerLeavesItsGroupToTheOthers();
    void failedGroupIsReportedByTheWorkerThatTriedIt();
    void statusRefusals_data();
    void statusRefusals();
    void fiveYearsOfStatus();
    void withoutTheBatchTable();

private:
    QStringList batchArguments(const QStringList &options) const
    {
        return QStringList {
            "imprimir", "--db", m_fixture->addressText(), "--pasta", m_folder->path()
        } + options;
    }
    Run status(const QString &months) const
    {
        return run({ "lote-status",
                     "--db",
                     m_fixture->addressText(),
                     "--competencias",
                     months,
                     "--empresa",
                     "1,2" });
    }
    QString file(const QString &stem, const QString &month) const
    {
        return m_folder->filePath(stem + u'-' + month + QStringLiteral(".pdf"));
    }

    std::unique_ptr<koraltest::HostFixture> m_fixture;
    std::unique_ptr<BookData> m_data;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void tst_LoteCompartilhado::init()
{
    QFETCH_GLOBAL(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    koral::HostDatabaseKit::create(m_fixture->address(), false);
    m_data = std::make_unique<BookData>(m_fixture->open("fill"));
    m_folder = std::make_unique<QTemporaryDir>();
}

void tst_LoteCompartilhado::cleanup()
{
    m_data.reset();
    m_fixture.reset();
    m_folder.reset();
}

void tst_LoteCompartilhado::threeWorkersPrintEveryBookOnce_data()
{
    QTest::addColumn<QStringList>("numbering");
    // Each month goes on from the group's record, whoever printed the month before.
    QTest::newRow("official") << QStringList { "--livro", "1", "--folha", "2", "--oficial" };
    // Each month goes on from the last page the batch wrote of the group, whoever wrote it.
    QTest::newRow("numbers typed") << QStringList { "--livro", "1", "--folha", "2" };
}

// Three processes started at once with one command: every book is printed by exactly one of
// them, each group's pages go on without a gap, and each process reports all the books.
void tst_LoteCompartilhado::threeWorkersPrintEveryBookOnce()
{
    QFETCH(QStringList, numbering);
    for (int company : { 1, 2, 3 }) {
        for (const QDate month : { March, April, May })
            m_data->document(
                month.month() * 10 + company, month.addDays(3), { TaxLine() }, "N", company);
    }
    const QStringList arguments = batchArguments(
        QStringList { "--empresa", "todas", "--competencias", "03/2026-05/2026" } + numbering);
    Worker workers[3];
    for (Worker &worker : workers)
        worker.start(arguments);
    QStringList printed;
    int ownTotal = 0;
    for (Worker &worker : workers) {
        QVERIFY(worker.finish());
        QVERIFY2(worker.process->exitCode() == 0, qPrintable(worker.err + worker.out));
        // Every process names every book, printed by it or by another.
        QCOMPARE(bookLines(worker.out).size(), 9);
        const QStringList own = ownBooks(worker.out);
        printed += own;
        ownTotal += int(own.size());
        const QRegularExpressionMatch summary
            = QRegularExpression("Lote: (\\d+) livros? gravados?, (?:(\\d+) gravados? por outros "
                                 "processos, )?")
                  .match(worker.out);
        QVERIFY2(summary.hasMatch(), qPrintable(worker.out));
        QCOMPARE(summary.captured(1).toInt(), own.size());
        QCOMPARE(summary.captured(1).toInt() + summary.captured(2).toInt(), 9);
    }
    printed.sort();
    QCOMPARE(printed.size(), 9);
    QCOMPARE(QSet<QString>(printed.cbegin(), printed.cend()).size(), 9);
    QCOMPARE(ownTotal, 9);
    for (const QString &stem : { First, Second, Third }) {
        QCOMPARE(numbersOf(file(stem, "2026-03")), QStringList { "001/002" });
        QCOMPARE(numbersOf(file(stem, "2026-04")), QStringList { "001/003" });
        QCOMPARE(numbersOf(file(stem, "2026-05")), QStringList { "001/004" });
    }
    if (numbering.contains("--oficial")) {
        QStringList runs = recordedRuns(QSqlDatabase::database("fill"));
        runs.sort();
        QStringList expected;
        for (const QString &stem : { First, Second, Third })
            expected << stem + " 2026-03-01..2026-03-31 1/2-1/2"
                     << stem + " 2026-04-01..2026-04-30 1/3-1/3"
                     << stem + " 2026-05-01..2026-05-31 1/4-1/4";
        QCOMPARE(runs, expected);
    }
}

// A process killed while it prints a group's April: its book stops (the process that answers
// for it is gone) and records nothing, the other process takes the group on from March's record,
// and the same command run again finds every book recorded once, the pages without a gap.
// lote-status shows the batch under way and after it.
void tst_LoteCompartilhado::killedWorkerLeavesItsGroupToTheOthers()
{
    m_data->document(301, March.addDays(2));
    // Long enough (about 150 pages) to be caught while it is written.
    for (int i = 0; i < 3000; ++i)
        m_data->document(4000 + i, April.addDays(i % 28));
    m_data->document(501, May.addDays(2));
    for (const QDate month : { March, April, May })
        m_data->document(month.month() * 10 + 2, month.addDays(3), { TaxLine() }, "N", 2);
    const QStringList arguments = batchArguments({ "--empresa",
                                                   "1,2",
                                                   "--competencias",
                                                   "03/2026-05/2026",
                                                   "--livro",
                                                   "1",
                                                   "--folha",
                                                   "2",
                                                   "--oficial" });

    Worker killed;
    killed.start(arguments);
    const qint64 killedPid = killed.pid;
    QVERIFY(killedPid > 0);
    // Once its April book is being written, that book is held still.
    pid_t aprilBook = 0;
    QVERIFY(processwatch::waitFor([&] {
        for (const pid_t child : processwatch::childrenOf(killedPid)) {
            // The batch's process prints its books one after another: April's is the one
            // that grows past what a book of a page or two ever is.
            if (processwatch::fileBeingWritten(child, m_folder->path()) > AprilUnderWay) {
                ::kill(child, SIGSTOP);
                aprilBook = child;
                return true;
            }
        }
        return killed.process->state() == QProcess::NotRunning;
    }));
    if (!aprilBook)
        QFAIL("the batch ended before its April book was caught");

    const Run underWay = status("03/2026-05/2026");
    QCOMPARE(underWay.exitCode, 1);
    QVERIFY2(
        underWay.out.contains(QRegularExpression(
            "^11\\.222\\.333/0001-81 03/2026: registrado: emissão oficial nº 1 \\(01/03/2026 a "
            "31/03/2026, livro 001, folhas 002 a 002, registrada em [^)]*\\)\\.$",
            QRegularExpression::MultilineOption)),
        qPrintable(underWay.out));
    QVERIFY2(underWay.out.contains(u"11.222.333/0001-81 04/2026: em impressão por "
                                   + processOf(killedPid) + u" desde "),
             qPrintable(underWay.out));
    QVERIFY2(underWay.out.contains("11.222.333/0001-81 05/2026: a imprimir.\n"),
             qPrintable(underWay.out));
    QVERIFY2(underWay.out.contains("22.333.444/0001-06 03/2026: a imprimir.\n"),
             qPrintable(underWay.out));
    QVERIFY2(underWay.out.endsWith("Total: 6 livros: 1 registrado, 0 gravados sem emissão "
                                   "oficial, 1 em impressão, 0 com falha, 0 não impressos, 4 a "
                                   "imprimir.\n"),
             qPrintable(underWay.out));

    Worker survivor;
    survivor.start(arguments);
    QVERIFY(survivor.pid > 0);
    // The survivor prints company 2's group while company 1's is held by the other process.
    if (!processwatch::waitFor([&] { return QFile::exists(file(Second, "2026-05")); }, 60'000)) {
        ::kill(aprilBook, SIGCONT);
        survivor.process->kill();
        survivor.finish();
        QFAIL(qPrintable(survivor.out + survivor.err));
    }
    ::kill(pid_t(killedPid), SIGKILL);
    QVERIFY(killed.finish());
    // The book learns that its batch is gone, and stops once let go on.
    QVERIFY(processwatch::waitFor([&] { return processwatch::signalPending(aprilBook, SIGTERM); },
                                  30'000));
    ::kill(aprilBook, SIGCONT);

    QVERIFY(survivor.finish());
    QVERIFY2(survivor.process->exitCode() == 0, qPrintable(survivor.err + survivor.out));
    QVERIFY2(survivor.out.contains(u"11.222.333/0001-81 03/2026: gravado por "
                                   + processOf(killedPid)
                                   + u": 1 página; último livro 001, "
                                     u"folha 002 — "
                                   + file(First, "2026-03")),
             qPrintable(survivor.out));
    QVERIFY2(survivor.out.contains(QRegularExpression(
                 "^11\\.222\\.333/0001-81 04/2026: \\d+ páginas; último livro 001, folha",
                 QRegularExpression::MultilineOption)),
             qPrintable(survivor.out));
    QVERIFY2(survivor.out.endsWith("Lote: 5 livros gravados, 1 gravado por outros processos, 0 "
                                   "já registrados, 0 com falha, 0 não impressos.\n"),
             qPrintable(survivor.out));

    const Run again = run(arguments);
    QVERIFY2(again.exitCode == 0, qPrintable(again.err + again.out));
    QVERIFY2(again.out.endsWith(
                 "Lote: 0 livros gravados, 6 já registrados, 0 com falha, 0 não impressos.\n"),
             qPrintable(again.out));

    const QStringList april = numbersOf(file(First, "2026-04"));
    QCOMPARE(april.first(), "001/003");
    const int aprilLast = april.last().section(u'/', 1).remove(u'.').toInt();
    QCOMPARE(april.size(), aprilLast - 2);
    QCOMPARE(numbersOf(file(First, "2026-05")),
             QStringList { QStringLiteral("001/%1").arg(aprilLast + 1, 3, 10, QChar(u'0')) });
    QStringList runs = recordedRuns(QSqlDatabase::database("fill"));
    runs.sort();
    QCOMPARE(runs,
             (QStringList {
                 First + " 2026-03-01..2026-03-31 1/2-1/2",
                 First + QStringLiteral(" 2026-04-01..2026-04-30 1/3-1/%1").arg(aprilLast),
                 First + QStringLiteral(" 2026-05-01..2026-05-31 1/%1-1/%1").arg(aprilLast + 1),
                 Second + " 2026-03-01..2026-03-31 1/2-1/2",
                 Second + " 2026-04-01..2026-04-30 1/3-1/3",
                 Second + " 2026-05-01..2026-05-31 1/4-1/4" }));
    // Nothing half-written stays in the folder.
    QCOMPARE(QDir(m_folder->path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                 .size(),
             6);

    const Run after = status("03/2026-05/2026");
    QVERIFY2(after.exitCode == 0, qPrintable(after.out));
    QVERIFY2(after.out.endsWith("Total: 6 livros: 6 registrados, 0 gravados sem emissão oficial, "
                                "0 em impressão, 0 com falha, 0 não impressos, 0 a imprimir.\n"),
             qPrintable(after.out));
}

// Company 1 has no term data: its March fails in whichever process takes the group first, which
// says why; the other process does not try it again and names the one that did; company 2's
// books are printed once all the same. lote-status keeps the reason.
void tst_LoteCompartilhado::failedGroupIsReportedByTheWorkerThatTriedIt()
{
    m_data->termData(QStringLiteral("Rua do Comércio, 20"), 2);
    for (int company : { 1, 2 }) {
        m_data->document(100 * company + 1, March.addDays(2), { TaxLine() }, "N", company);
        m_data->document(100 * company + 2, April.addDays(5), { TaxLine() }, "N", company);
    }
    const QStringList arguments = batchArguments({ "--empresa",
                                                   "1,2",
                                                   "--competencias",
                                                   "03/2026-04/2026",
                                                   "--livro",
                                                   "1",
                                                   "--folha",
                                                   "2",
                                                   "--oficial",
                                                   "--termos" });
    Worker workers[2];
    for (Worker &worker : workers)
        worker.start(arguments);
    for (Worker &worker : workers) {
        QVERIFY(worker.finish());
        QCOMPARE(worker.process->exitCode(), 1);
    }
    const QString failure = QStringLiteral("Faltam dados dos termos da empresa 1");
    const int tried
        = workers[0].out.contains(u"11.222.333/0001-81 03/2026: falhou: " + failure) ? 0 : 1;
    const Worker &triedIt = workers[tried];
    const Worker &other = workers[1 - tried];
    QVERIFY2(triedIt.out.contains(u"11.222.333/0001-81 03/2026: falhou: " + failure),
             qPrintable(triedIt.out + other.out));
    QVERIFY2(other.out.contains(u"11.222.333/0001-81 03/2026: falhou em " + processOf(triedIt.pid)
                                + u": " + failure),
             qPrintable(other.out));
    for (const Worker *worker : { &triedIt, &other }) {
        QVERIFY2(worker->out.contains(
                     "11.222.333/0001-81 04/2026: não impresso: o livro de 03/2026 falhou.\n"),
                 qPrintable(worker->out));
        QVERIFY2(worker->out.contains(QRegularExpression("1 com falha, 1 não impresso\\.\\n$")),
                 qPrintable(worker->out));
    }
    QVERIFY(!QFile::exists(file(First, "2026-03")));
    QStringList runs = recordedRuns(QSqlDatabase::database("fill"));
    QCOMPARE(runs,
             (QStringList { Second + " 2026-03-01..2026-03-31 1/2-1/2",
                            Second + " 2026-04-01..2026-04-30 1/3-1/3" }));

    const Run after = status("03/2026-04/2026");
    QCOMPARE(after.exitCode, 1);
    QVERIFY2(after.out.contains(u"11.222.333/0001-81 03/2026: falhou em " + processOf(triedIt.pid)
                                + u" em "),
             qPrintable(after.out));
    QVERIFY2(after.out.contains(failure), qPrintable(after.out));
    QVERIFY2(after.out.contains(
                 "11.222.333/0001-81 04/2026: não impresso: o livro de 03/2026 falhou.\n"),
             qPrintable(after.out));
    QVERIFY2(after.out.endsWith("Total: 4 livros: 2 registrados, 0 gravados sem emissão oficial, "
                                "0 em impressão, 1 com falha, 1 não impresso, 0 a imprimir.\n"),
             qPrintable(after.out));
}

void tst_LoteCompartilhado::statusRefusals_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("error");
    QTest::newRow("no months") << QStringList {} << "uso: livro-entradas lote-status --db";
    QTest::newRow("a month that does not exist")
        << QStringList { "--competencias", "13/2026" }
        << "--competencias: '13/2026' não é uma competência MM/AAAA";
    QTest::newRow("more months than a batch covers")
        << QStringList { "--competencias", "01/2026-12/9999" }
        << "--competencias: o intervalo de 01/2026 a 12/9999 tem 95688 meses; um lote cobre no "
           "máximo 60 meses.";
    QTest::newRow("a company code that is none")
        << QStringList { "--competencias", "03/2026", "--empresa", "1,x" }
        << "--empresa: 'x' não é um código de empresa";
    QTest::newRow("an option of the batch")
        << QStringList { "--competencias", "03/2026", "--pasta", "/tmp" } << "--pasta";
}

void tst_LoteCompartilhado::statusRefusals()
{
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    const Run result
        = run(QStringList { "lote-status", "--db", m_fixture->addressText() } + options);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(error), qPrintable(result.err));
    QVERIFY2(result.out.isEmpty(), qPrintable(result.out));
}

// Five years, the most a batch covers, are shown: every month of every group still to print.
void tst_LoteCompartilhado::fiveYearsOfStatus()
{
    const Run result = status("01/2026-12/2030");
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.out.contains("11.222.333/0001-81 12/2030: a imprimir.\n"),
             qPrintable(result.out.right(300)));
    QVERIFY2(result.out.contains("Total: 120 livros:"), qPrintable(result.out.right(300)));
}

// A database made before the batches' table: lote-status and an official batch say what to do; a
// batch that records nothing prints all the same, on its own, and says it shares nothing.
void tst_LoteCompartilhado::withoutTheBatchTable()
{
    m_data->document(301, March.addDays(2));
    QVERIFY(QSqlQuery(QSqlDatabase::database("fill")).exec("drop table koral.lote_livro"));
    const QString update
        = QStringLiteral(" não tem os objetos do livro: use atualizar-db para criá-los.\n");

    const Run refused = status("03/2026");
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.endsWith(update), qPrintable(refused.err));

    const QStringList batch = batchArguments(
        { "--empresa", "1", "--competencias", "03/2026", "--livro", "1", "--folha", "2" });
    const Run official = run(batch + QStringList { "--oficial" });
    QCOMPARE(official.exitCode, 2);
    QVERIFY2(official.err.endsWith(update), qPrintable(official.err));
    QVERIFY(!QFile::exists(file(First, "2026-03")));

    const Run alone = run(batch);
    QVERIFY2(alone.exitCode == 0, qPrintable(alone.err + alone.out));
    QVERIFY2(alone.err.contains("não tem os objetos do livro: este lote não se divide com outros "
                                "processos (use atualizar-db para criá-los)."),
             qPrintable(alone.err));
    QCOMPARE(numbersOf(file(First, "2026-03")), QStringList { "001/002" });
}

QTEST_GUILESS_MAIN(tst_LoteCompartilhado)
#include "tst_lotecompartilhado.moc"
