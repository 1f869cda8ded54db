// Official runs of livro-entradas imprimir: the numbering recorded when the book is whole, carried
// on by the next month across a volume's end with its terms, never recorded by a run that fails
// or stops, refused for a period already printed unless reprinted with its numbers, and never
// shared by two runs at once, on both engines.

#include "bookfixture.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "processwatch.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <signal.h>

using namespace bookfixture;

namespace {

const QDate March(2026, 3, 1);
const QDate April(2026, 4, 1);

QString day(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// The recorded runs as "first..last book/page-book/page", in the order they were recorded.
QStringList recordedRuns(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec("select data_inicial, livro_inicial, folha_inicial, livro_final, folha_final "
                    "from koral.emissao_oficial_livro order by id"))
        return { QStringLiteral("failed: ") + query.lastQuery() };
    QStringList runs;
    while (query.next())
        runs.append(QStringLiteral("%1 %2/%3-%4/%5")
                        .arg(koraltest::canonicalValue(query.value(0)).left(7))
                        .arg(query.value(1).toInt())
                        .arg(query.value(2).toInt())
                        .arg(query.value(3).toInt())
                        .arg(query.value(4).toInt()));
    return runs;
}

} // namespace

class tst_Oficial : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void carriesOnAcrossTheVolumesEnd_data() { koraltest::addEngineRows(); }
    void carriesOnAcrossTheVolumesEnd();
    void failedRunRecordsNothing_data();
    void failedRunRecordsNothing();
    void recordedPeriodIsRefusedAndReprinted_data() { koraltest::addEngineRows(); }
    void recordedPeriodIsRefusedAndReprinted();
    void concurrentRunsDoNotShareAPage_data() { koraltest::addEngineRows(); }
    void concurrentRunsDoNotShareAPage();

private:
    // The month's book of company 1 to PDF, with the numbering options given.
    QStringList arguments(const QDate &month, const QString &pdf, const QStringList &numbering)
    {
        return QStringList { "imprimir",  "--db",  m_fixture->addressText(),
                             "--empresa", "1",     "--inicio",
                             day(month),  "--fim", day(month.addMonths(1).addDays(-1)),
                             "--pdf",     pdf }
               + numbering;
    }
    ToolRun print(const QDate &month, const QString &pdf, const QStringList &numbering)
    {
        return runTool(arguments(month, pdf, numbering));
    }
    QString file(const QString &name) const { return m_folder->filePath(name); }
    // Documents of company 1 in the month: twenty make a page.
    void documents(const QDate &month, int count, int firstNumber)
    {
        for (int i = 0; i < count; ++i)
            m_data->document(firstNumber + i, month.addDays(i % 28));
    }

    std::unique_ptr<koraltest::HostFixture> m_fixture;
    QSqlDatabase m_db;
    std::unique_ptr<BookData> m_data;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void tst_Oficial::init()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    koral::HostDatabaseKit::create(m_fixture->address(), false);
    m_db = m_fixture->open("fill");
    m_data = std::make_unique<BookData>(m_db);
    m_folder = std::make_unique<QTemporaryDir>();
}

void tst_Oficial::cleanup()
{
    m_data.reset();
    m_db = QSqlDatabase();
    m_fixture.reset();
    m_folder.reset();
}

void tst_Oficial::carriesOnAcrossTheVolumesEnd()
{
    // Volumes of five pages: March fills pages 2 to 4 of book 1; April carries on at page 5,
    // closes book 1 there and goes on in book 2, each volume with its terms.
    m_data->configure(5, 2);
    m_data->termData();
    documents(March, 60, 1000);
    documents(April, 60, 2000);

    const ToolRun march = print(
        March, file("marco.pdf"), { "--livro", "1", "--folha", "2", "--oficial", "--termos" });
    QVERIFY2(march.exitCode == 0, qPrintable(march.err));
    QVERIFY2(march.out.contains("último livro 001, folha 004; emissão oficial nº 1 registrada"),
             qPrintable(march.out));
    QCOMPARE(bookOutline(file("marco.pdf")),
             QStringList({ "ABERTURA 5 001-005", "001/002", "001/003", "001/004" }));

    const ToolRun april
        = print(April, file("abril.pdf"), { "--continuar", "--oficial", "--termos" });
    QVERIFY2(april.exitCode == 0, qPrintable(april.err));
    QCOMPARE(
        bookOutline(file("abril.pdf")),
        QStringList(
            { "001/005", "ENCERRAMENTO 5 001-005", "ABERTURA 5 001-005", "002/002", "002/003" }));
    QCOMPARE(recordedRuns(m_db), QStringList({ "2026-03 1/2-1/4", "2026-04 1/5-2/3" }));

    // A month that fills its volume to the last page closes it; the next opens the next one.
    documents(QDate(2026, 5, 1), 40, 3000);
    documents(QDate(2026, 6, 1), 20, 4000);
    QCOMPARE(print(QDate(2026, 5, 1), file("maio.pdf"), { "--continuar", "--oficial", "--termos" })
                 .exitCode,
             0);
    QCOMPARE(bookOutline(file("maio.pdf")),
             QStringList({ "002/004", "002/005", "ENCERRAMENTO 5 001-005" }));
    QCOMPARE(print(QDate(2026, 6, 1), file("junho.pdf"), { "--continuar", "--oficial", "--termos" })
                 .exitCode,
             0);
    QCOMPARE(bookOutline(file("junho.pdf")), QStringList({ "ABERTURA 5 001-005", "003/002" }));
}

void tst_Oficial::failedRunRecordsNothing_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("failure");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: the disk fills up before the last page", engine) << engine << "disk";
        QTest::addRow("%s: the run is interrupted while it writes", engine)
            << engine << "interrupt";
        QTest::addRow("%s: a term's data is missing", engine) << engine << "terms";
    }
}

void tst_Oficial::failedRunRecordsNothing()
{
    QFETCH(QString, failure);
    documents(March, failure == "interrupt" ? 3000 : 60, 1000);
    const QString pdf = file("marco.pdf");
    const QStringList official { "--livro", "1", "--folha", "2", "--oficial" };
    ToolRun result;
    if (failure == "disk") {
        result = runTool(arguments(March, pdf, official), 20'000);
    } else if (failure == "terms") {
        result = print(March, pdf, official + QStringList { "--termos" });
    } else {
        // Stopped as soon as the book is being written (a file with no name yet).
        QProcess process;
        process.start(QStringLiteral(LIVRO_ENTRADAS), arguments(March, pdf, official));
        QVERIFY(process.waitForStarted());
        QVERIFY(processwatch::waitFor([&] {
            return processwatch::fileBeingWritten(process.processId(), m_folder->path()) >= 0
                   || process.waitForFinished(0);
        }));
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(120'000));
        result = { process.exitCode(),
                   QString::fromUtf8(process.readAllStandardOutput()),
                   QString::fromUtf8(process.readAllStandardError()) };
    }
    QVERIFY2(result.exitCode != 0, qPrintable(result.out));
    QVERIFY(!QFile::exists(pdf));
    QCOMPARE(recordedRuns(m_db), QStringList());
    // Nothing to carry on from.
    const ToolRun next = print(April, file("abril.pdf"), { "--continuar", "--oficial" });
    QCOMPARE(next.exitCode, 2);
    QVERIFY2(next.err.contains("não tem emissão oficial registrada de onde continuar"),
             qPrintable(next.err));
}

void tst_Oficial::recordedPeriodIsRefusedAndReprinted()
{
    documents(March, 50, 1000);
    const QStringList typed { "--livro", "3", "--folha", "40", "--oficial" };
    QCOMPARE(print(March, file("marco.pdf"), typed).exitCode, 0);
    const QStringList first = bookOutline(file("marco.pdf"));
    QCOMPARE(first, QStringList({ "003/040", "003/041", "003/042" }));

    // Printed officially again, from anywhere: refused, naming the run that printed it.
    for (const QStringList &again : { typed, QStringList { "--continuar", "--oficial" } }) {
        const ToolRun refused = print(March, file("de-novo.pdf"), again);
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains("O período de 01/03/2026 a 31/03/2026 já foi emitido "
                                      "oficialmente: emissão oficial nº 1 (01/03/2026 a "
                                      "31/03/2026, livro 003, folhas 040 a 042, registrada em"),
                 qPrintable(refused.err));
        QVERIFY(refused.err.contains("Use --reimprimir."));
        QVERIFY(!QFile::exists(file("de-novo.pdf")));
    }

    // Reprinted with the recorded numbers, recording nothing.
    const ToolRun reprint = print(March, file("segunda-via.pdf"), { "--reimprimir" });
    QVERIFY2(reprint.exitCode == 0, qPrintable(reprint.err));
    QVERIFY(reprint.out.contains("reimpressão da emissão oficial nº 1"));
    QCOMPARE(bookOutline(file("segunda-via.pdf")), first);
    QVERIFY2(reprint.err.isEmpty(), qPrintable(reprint.err));
    QCOMPARE(recordedRuns(m_db), QStringList({ "2026-03 3/40-3/42" }));

    // Entries added to the period since: the reprint says it no longer ends where the run did.
    documents(March, 20, 5000);
    const ToolRun changed = print(March, file("terceira-via.pdf"), { "--reimprimir" });
    QCOMPARE(changed.exitCode, 0);
    QVERIFY2(changed.err.contains("Atenção: a reimpressão terminou no livro 003, folha 043"),
             qPrintable(changed.err));
    QCOMPARE(recordedRuns(m_db).size(), 1);
}

void tst_Oficial::concurrentRunsDoNotShareAPage()
{
    // February recorded; March and April then start at the same moment, both carrying on. One
    // holds the group while the other is refused or waits its turn: whatever the order, the
    // pages recorded never overlap and each book prints the pages recorded for it.
    documents(QDate(2026, 2, 1), 20, 500);
    documents(March, 400, 1000);
    documents(April, 400, 2000);
    QCOMPARE(print(QDate(2026, 2, 1),
                   file("fevereiro.pdf"),
                   { "--livro", "1", "--folha", "2", "--oficial" })
                 .exitCode,
             0);

    QProcess march;
    QProcess april;
    march.start(QStringLiteral(LIVRO_ENTRADAS),
                arguments(March, file("marco.pdf"), { "--continuar", "--oficial" }));
    april.start(QStringLiteral(LIVRO_ENTRADAS),
                arguments(April, file("abril.pdf"), { "--continuar", "--oficial" }));
    QVERIFY(march.waitForFinished(120'000));
    QVERIFY(april.waitForFinished(120'000));
    int printed = 0;
    for (QProcess *process : { &march, &april }) {
        const QString err = QString::fromUtf8(process->readAllStandardError());
        if (process->exitCode() == 0)
            ++printed;
        else
            QVERIFY2(err.contains("está em andamento"), qPrintable(err));
    }
    QVERIFY(printed >= 1);

    QSqlQuery query(m_db);
    QVERIFY(query.exec("select data_inicial, livro_inicial, folha_inicial, livro_final, "
                       "folha_final from koral.emissao_oficial_livro order by livro_inicial, "
                       "folha_inicial"));
    int lastPage = 0;
    int runs = 0;
    while (query.next()) {
        ++runs;
        QVERIFY2(query.value(2).toInt() > lastPage, "two runs recorded the same page");
        lastPage = query.value(4).toInt();
        const QString month = koraltest::canonicalValue(query.value(0)).left(7);
        const QString pdf = month == "2026-02"   ? file("fevereiro.pdf")
                            : month == "2026-03" ? file("marco.pdf")
                                                 : file("abril.pdf");
        const QStringList outline = bookOutline(pdf);
        QCOMPARE(outline.first(),
                 QStringLiteral("001/%1").arg(query.value(2).toInt(), 3, 10, QChar('0')));
        QCOMPARE(outline.last(), QStringLiteral("001/%1").arg(lastPage, 3, 10, QChar('0')));
    }
    QCOMPARE(runs, 1 + printed);
}

QTEST_MAIN(tst_Oficial)
#include "tst_oficial.moc"
