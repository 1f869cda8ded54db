// Official runs of livro-entradas imprimir: the numbering recorded when the book is whole, carried
// on by the next month across a volume's end with its terms, never recorded by a run that fails
// or stops, refused for a period already printed unless reprinted with its numbers, and never
// shared by two runs at once, on both engines.

#include "bookfixture.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "processwatch.h"
#include "testcertificates.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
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

// The confirmed runs as "first..last book/page-book/page", in the order they were recorded.
QStringList recordedRuns(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec("select data_inicial, livro_inicial, folha_inicial, livro_final, folha_final "
                    "from koral.emissao_oficial_livro where situacao = 'C' order by id"))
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

// How many runs are left pending: none, once a run that failed in the open has ended.
int pendingRuns(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec("select count(*) from koral.emissao_oficial_livro where situacao = 'P'")
        || !query.next())
        return -1;
    return query.value(0).toInt();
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
    void runsOutOfOrderAreRefused_data();
    void runsOutOfOrderAreRefused();
    void concurrentRunsDoNotShareAPage_data() { koraltest::addEngineRows(); }
    void concurrentRunsDoNotShareAPage();
    void filteredRunIsNotOfficial_data();
    void filteredRunIsNotOfficial();
    void unwritableRecordStopsBeforeThePages_data() { koraltest::addEngineRows(); }
    void unwritableRecordStopsBeforeThePages();
    void pendingRunsAreSettledByTheirFile_data() { koraltest::addEngineRows(); }
    void pendingRunsAreSettledByTheirFile();
    void officialFileIsVerified_data() { koraltest::addEngineRows(); }
    void officialFileIsVerified();
    void signedOfficialFileIsVerified_data() { koraltest::addEngineRows(); }
    void signedOfficialFileIsVerified();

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
    // Volumes of five sheets: the opening term is sheet 1, the book's pages 2 to 4, the closing
    // term sheet 5. March fills book 1, which its run closes; April opens book 2, May closes it
    // early on its sheet 4, and June opens book 3: a closed volume is never written again.
    m_data->configure(5, 2);
    m_data->termData();
    documents(March, 60, 1000);
    documents(April, 20, 2000);
    documents(QDate(2026, 5, 1), 20, 3000);
    documents(QDate(2026, 6, 1), 20, 4000);

    const ToolRun march = print(
        March, file("marco.pdf"), { "--livro", "1", "--folha", "2", "--oficial", "--termos" });
    QVERIFY2(march.exitCode == 0, qPrintable(march.err));
    QVERIFY2(march.out.contains("último livro 001, folha 004; emissão oficial nº 1 registrada"),
             qPrintable(march.out));
    QCOMPARE(
        bookOutline(file("marco.pdf")),
        QStringList(
            { "ABERTURA 5 001-005", "001/002", "001/003", "001/004", "ENCERRAMENTO 5 001-005" }));

    const ToolRun april
        = print(April, file("abril.pdf"), { "--continuar", "--oficial", "--termos" });
    QVERIFY2(april.exitCode == 0, qPrintable(april.err));
    QCOMPARE(bookOutline(file("abril.pdf")), QStringList({ "ABERTURA 5 001-005", "002/002" }));

    const ToolRun may = print(QDate(2026, 5, 1),
                              file("maio.pdf"),
                              { "--continuar", "--oficial", "--termos", "--encerrar" });
    QVERIFY2(may.exitCode == 0, qPrintable(may.err));
    QCOMPARE(bookOutline(file("maio.pdf")), QStringList({ "002/003", "ENCERRAMENTO 4 001-004" }));
    // The closing term names the period the volume holds, from April, and the run's code.
    const QString closing = pagesOf(file("maio.pdf")).last().simplified();
    QVERIFY2(closing.contains("período de 01/04/2026 a 31/05/2026"), qPrintable(closing));
    QVERIFY2(closing.contains("Emissão oficial nº 3 – código de verificação"), qPrintable(closing));

    // Book 2 was closed on its sheet 4: a run typed into it is refused, naming the closing.
    const ToolRun intoTheClosed = print(
        QDate(2026, 6, 1), file("junho.pdf"), { "--livro", "2", "--folha", "4", "--oficial" });
    QCOMPARE(intoTheClosed.exitCode, 2);
    QVERIFY2(intoTheClosed.err.contains("encerrou o livro 002 com o termo de encerramento na "
                                        "folha 004")
                 && intoTheClosed.err.contains("a próxima deve começar em 01/06/2026, no livro "
                                               "003, folha 002."),
             qPrintable(intoTheClosed.err));
    const ToolRun june
        = print(QDate(2026, 6, 1), file("junho.pdf"), { "--continuar", "--oficial" });
    QVERIFY2(june.exitCode == 0, qPrintable(june.err));
    QCOMPARE(bookOutline(file("junho.pdf")), QStringList({ "003/002" }));
    QCOMPARE(recordedRuns(m_db),
             QStringList(
                 { "2026-03 1/2-1/4", "2026-04 2/2-2/2", "2026-05 2/3-2/3", "2026-06 3/2-3/2" }));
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
    // The run that ended in the open abandoned its pending record.
    QCOMPARE(pendingRuns(m_db), 0);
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

void tst_Oficial::runsOutOfOrderAreRefused_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QStringList>("numbering");
    QTest::addColumn<QStringList>("told"); // in the refusal; empty: printed and recorded
    // March was recorded on book 1, page 2: the next run is April from page 3.
    const QString next = "A última emissão oficial do grupo é a emissão oficial nº 1 (01/03/2026 "
                         "a 31/03/2026, livro 001, folhas 002 a 002, registrada em ";
    const QString nextStart = "a próxima deve começar em 01/04/2026, no livro 001, folha 003.";
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: February carried on after March", engine)
            << engine << QDate(2026, 2, 1) << QStringList { "--continuar" }
            << QStringList { "O período de 01/02/2026 a 28/02/2026 começa antes do fim do último "
                             "período já emitido (31/03/2026)",
                             next,
                             nextStart };
        QTest::addRow("%s: January on pages never numbered", engine)
            << engine << QDate(2026, 1, 1) << QStringList { "--livro", "1", "--folha", "40" }
            << QStringList { "começa antes do fim do último período já emitido",
                             "A emissão começaria no livro 001, folha 040, depois do livro 001, "
                             "folha 002, a última folha já numerada: as folhas 003 a 039 "
                             "ficariam sem numeração.",
                             nextStart };
        QTest::addRow("%s: May, April left out", engine)
            << engine << QDate(2026, 5, 1) << QStringList { "--continuar" }
            << QStringList { "O período de 01/05/2026 a 31/05/2026 deixaria os dias de "
                             "01/04/2026 a 30/04/2026 sem emissão oficial.",
                             nextStart };
        QTest::addRow("%s: April with a page jump", engine)
            << engine << April << QStringList { "--livro", "1", "--folha", "40" }
            << QStringList { "as folhas 003 a 039 ficariam sem numeração.", nextStart };
        QTest::addRow("%s: April in a new book, March's left open", engine)
            << engine << April << QStringList { "--livro", "2", "--folha", "2" }
            << QStringList { "mas o livro 001 não foi encerrado", nextStart };
        QTest::addRow("%s: April on the next page", engine)
            << engine << April << QStringList { "--livro", "1", "--folha", "3" } << QStringList {};
        QTest::addRow("%s: April carried on", engine)
            << engine << April << QStringList { "--continuar" } << QStringList {};
    }
}

// Once a group has an official run, the next one starts on the day after its period and on the
// page after its last page; anything else is refused before a page is printed or recorded.
void tst_Oficial::runsOutOfOrderAreRefused()
{
    QFETCH(QDate, month);
    QFETCH(QStringList, numbering);
    QFETCH(QStringList, told);
    for (const QDate &documented :
         { QDate(2026, 1, 1), QDate(2026, 2, 1), March, April, QDate(2026, 5, 1) })
        documents(documented, 5, 1000 + documented.month() * 100);
    const ToolRun march
        = print(March, file("marco.pdf"), { "--livro", "1", "--folha", "2", "--oficial" });
    QVERIFY2(march.exitCode == 0, qPrintable(march.err));

    const ToolRun run = print(month, file("outro.pdf"), numbering + QStringList { "--oficial" });
    if (told.isEmpty()) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(recordedRuns(m_db), QStringList({ "2026-03 1/2-1/2", "2026-04 1/3-1/3" }));
        return;
    }
    QCOMPARE(run.exitCode, 2);
    for (const QString &part : told)
        QVERIFY2(run.err.contains(part), qPrintable(run.err));
    QVERIFY(!run.err.contains("--reimprimir"));
    QVERIFY(!QFile::exists(file("outro.pdf")));
    QCOMPARE(recordedRuns(m_db), QStringList({ "2026-03 1/2-1/2" }));
    QCOMPARE(pendingRuns(m_db), 0);
}

void tst_Oficial::concurrentRunsDoNotShareAPage()
{
    // February recorded; two runs of March then start at the same moment, both carrying on from
    // February's last page. One holds the group while the other is refused, or waits its turn
    // and finds March recorded: whatever the order, one run records March, the pages recorded
    // never overlap and each book prints the pages recorded for it. April carries on after.
    documents(QDate(2026, 2, 1), 20, 500);
    documents(March, 400, 1000);
    documents(April, 400, 2000);
    QCOMPARE(print(QDate(2026, 2, 1),
                   file("fevereiro.pdf"),
                   { "--livro", "1", "--folha", "2", "--oficial" })
                 .exitCode,
             0);

    QProcess march;
    QProcess again;
    march.start(QStringLiteral(LIVRO_ENTRADAS),
                arguments(March, file("marco.pdf"), { "--continuar", "--oficial" }));
    again.start(QStringLiteral(LIVRO_ENTRADAS),
                arguments(March, file("marco-2.pdf"), { "--continuar", "--oficial" }));
    QVERIFY(march.waitForFinished(120'000));
    QVERIFY(again.waitForFinished(120'000));
    int printed = 0;
    for (QProcess *process : { &march, &again }) {
        const QString err = QString::fromUtf8(process->readAllStandardError());
        if (process->exitCode() == 0)
            ++printed;
        else
            QVERIFY2(err.contains("está em andamento")
                         || err.contains("O período de 01/03/2026 a 31/03/2026 já foi emitido "
                                         "oficialmente"),
                     qPrintable(err));
    }
    QCOMPARE(printed, 1);
    // The refused run wrote nothing.
    QVERIFY(QFile::exists(file("marco.pdf")) != QFile::exists(file("marco-2.pdf")));
    const QString marchFile = march.exitCode() == 0 ? file("marco.pdf") : file("marco-2.pdf");
    QCOMPARE(print(April, file("abril.pdf"), { "--continuar", "--oficial" }).exitCode, 0);

    QSqlQuery query(m_db);
    QVERIFY(query.exec("select data_inicial, livro_inicial, folha_inicial, livro_final, "
                       "folha_final from koral.emissao_oficial_livro where situacao = 'C' "
                       "order by livro_inicial, folha_inicial"));
    int lastPage = 0;
    int runs = 0;
    while (query.next()) {
        ++runs;
        QVERIFY2(query.value(2).toInt() > lastPage, "two runs recorded the same page");
        lastPage = query.value(4).toInt();
        const QString month = koraltest::canonicalValue(query.value(0)).left(7);
        const QString pdf = month == "2026-02"   ? file("fevereiro.pdf")
                            : month == "2026-03" ? marchFile
                                                 : file("abril.pdf");
        const QStringList outline = bookOutline(pdf);
        QCOMPARE(outline.first(),
                 QStringLiteral("001/%1").arg(query.value(2).toInt(), 3, 10, QChar('0')));
        QCOMPARE(outline.last(), QStringLiteral("001/%1").arg(lastPage, 3, 10, QChar('0')));
    }
    QCOMPARE(runs, 3);
}

void tst_Oficial::filteredRunIsNotOfficial_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<QString>("named");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: a CFOP and a state", engine)
            << engine << QStringList { "--cfop", "1102", "--uf", "SP" } << "(CFOP 1102; UF SP)";
        QTest::addRow("%s: a category", engine)
            << engine << QStringList { "--categoria", "7" } << "(categoria 7)";
    }
}

void tst_Oficial::filteredRunIsNotOfficial()
{
    // An official run holds every entry of its period: a filtered book is refused before anything
    // is written or recorded.
    QFETCH(QStringList, filter);
    QFETCH(QString, named);
    documents(March, 20, 1000);
    const ToolRun refused
        = print(March,
                file("marco.pdf"),
                QStringList { "--livro", "1", "--folha", "2", "--oficial" } + filter);
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains("Uma emissão oficial contém todos os lançamentos do período")
                 && refused.err.contains(named),
             qPrintable(refused.err));
    QVERIFY(!QFile::exists(file("marco.pdf")));
    QCOMPARE(recordedRuns(m_db), QStringList());
    QCOMPARE(pendingRuns(m_db), 0);
    // The same book unofficial prints.
    QCOMPARE(
        print(March, file("marco.pdf"), QStringList { "--livro", "1", "--folha", "2" } + filter)
            .exitCode,
        0);
}

void tst_Oficial::unwritableRecordStopsBeforeThePages()
{
    // A database that refuses the run's record (here a trigger, as rights revoked or a read-only
    // file would): the run stops before its first page with the database's reason, and the file
    // that was there stays as it was.
    m_data->termData();
    documents(March, 20, 1000);
    const QString pdf = file("marco.pdf");
    {
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("antigo");
    }
    QSqlQuery query(m_db);
    if (m_fixture->isPostgres()) {
        QVERIFY2(query.exec("create function koral.recusa() returns trigger language plpgsql as "
                            "$$ begin raise exception 'registro recusado pelo banco'; end $$"),
                 qPrintable(query.lastError().text()));
        QVERIFY(query.exec("create trigger recusa before insert on koral.emissao_oficial_livro "
                           "for each row execute function koral.recusa()"));
    } else {
        QVERIFY2(query.exec("create trigger koral.recusa before insert on emissao_oficial_livro "
                            "begin select raise(abort, 'registro recusado pelo banco'); end"),
                 qPrintable(query.lastError().text()));
    }
    const ToolRun refused
        = print(March, pdf, { "--livro", "1", "--folha", "2", "--oficial", "--termos" });
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains("A emissão oficial não pode ser registrada neste banco de dados")
                 && refused.err.contains("registro recusado pelo banco")
                 && refused.err.contains("Nada foi impresso"),
             qPrintable(refused.err));
    QFile kept(pdf);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("antigo"));
}

void tst_Oficial::pendingRunsAreSettledByTheirFile()
{
    // Two runs ended between their first page and their confirmation: February's file took its
    // name (its bytes are those recorded), March's never did. The next official run confirms
    // February, abandons March and carries on from February's last page: March again, whose
    // days and pages were never emitted.
    documents(March, 20, 2000);
    const QString february = file("fevereiro.pdf");
    {
        QFile written(february);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write("%PDF-1.4 fevereiro");
    }
    const QString sha256 = QString::fromLatin1(
        QCryptographicHash::hash("%PDF-1.4 fevereiro", QCryptographicHash::Sha256).toHex());
    const auto pending = [&](int id,
                             const QString &first,
                             const QString &last,
                             int fromPage,
                             int toPage,
                             const QString &hash,
                             const QString &path) {
        QSqlQuery insert(m_db);
        insert.prepare("insert into koral.emissao_oficial_livro (id, cnpj, inscricao_estadual, "
                       "data_inicial, data_final, livro_inicial, folha_inicial, livro_final, "
                       "folha_final, emitido_em, usuario, situacao, sha256, arquivo) values (?, "
                       "'11222333000181', '110042490114', ?, ?, 1, ?, 1, ?, "
                       "'2026-04-01 10:00:00', 'maria', 'P', ?, ?)");
        for (const QVariant &value : QVariantList { id, first, last, fromPage, toPage, hash, path })
            insert.addBindValue(value);
        return insert.exec() ? QString() : insert.lastError().text();
    };
    QCOMPARE(pending(1, "2026-02-01", "2026-02-28", 2, 9, sha256, february), QString());
    QCOMPARE(pending(2, "2026-03-01", "2026-03-31", 10, 30, "00", file("marco.pdf")), QString());
    if (m_fixture->isPostgres()) {
        QSqlQuery sequence(m_db);
        QVERIFY(sequence.exec("select setval('koral.emissao_oficial_livro_seq', 2)"));
    }

    const ToolRun march = print(March, file("marco-de-novo.pdf"), { "--continuar", "--oficial" });
    QVERIFY2(march.exitCode == 0, qPrintable(march.err));
    QVERIFY2(march.err.contains("o arquivo " + february + " está completo: ela foi confirmada")
                 && march.err.contains("A emissão oficial nº 2 (01/03/2026 a 31/03/2026")
                 && march.err.contains("foi anulada"),
             qPrintable(march.err));
    QCOMPARE(bookOutline(file("marco-de-novo.pdf")), QStringList({ "001/010" }));
    QCOMPARE(recordedRuns(m_db), QStringList({ "2026-02 1/2-1/9", "2026-03 1/10-1/10" }));
    QCOMPARE(pendingRuns(m_db), 0);
}

void tst_Oficial::officialFileIsVerified()
{
    m_data->configure(5, 2);
    m_data->termData();
    documents(March, 20, 1000);
    const QString official = file("marco.pdf");
    const ToolRun march = print(
        March, official, { "--livro", "1", "--folha", "2", "--oficial", "--termos", "--encerrar" });
    QVERIFY2(march.exitCode == 0, qPrintable(march.err));
    const auto verify = [&](const QStringList &what) {
        return runTool(QStringList { "verificar", "--db", m_fixture->addressText() } + what);
    };

    const ToolRun exact = verify({ official });
    QCOMPARE(exact.exitCode, 0);
    QVERIFY2(exact.out.contains("é exatamente a emissão oficial nº 1 (01/03/2026 a 31/03/2026, "
                                "livro 001, folhas 002 a 002, registrada em")
                 && exact.out.contains("CNPJ 11222333000181"),
             qPrintable(exact.out));

    // The printed volume: the code on its closing term finds the same record.
    const QRegularExpression code("código de verificação ([0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{4})");
    const QRegularExpressionMatch printed = code.match(pagesOf(official).last().simplified());
    QVERIFY(printed.hasMatch());
    QVERIFY(march.out.contains(printed.captured(1)));
    const ToolRun byCode = verify({ "--codigo", printed.captured(1).toLower().remove('-') });
    QCOMPARE(byCode.exitCode, 0);
    QVERIFY2(byCode.out.contains("emissão oficial nº 1"), qPrintable(byCode.out));

    // A copy changed by one byte, and a book printed without the official run, match nothing.
    const QString changed = file("alterado.pdf");
    QVERIFY(QFile::copy(official, changed));
    {
        QFile file(changed);
        QVERIFY(file.open(QIODevice::Append));
        file.write("\n");
    }
    const QString unofficial = file("nao-oficial.pdf");
    QCOMPARE(print(March, unofficial, { "--livro", "1", "--folha", "2" }).exitCode, 0);
    for (const QString &other : { changed, unofficial }) {
        const ToolRun none = verify({ other });
        QCOMPARE(none.exitCode, 1);
        QVERIFY2(none.out.contains("não corresponde a nenhuma emissão oficial registrada"),
                 qPrintable(none.out));
    }
    const ToolRun unknownCode = verify({ "--codigo", "ABCD-EFGH-JKMN" });
    QCOMPARE(unknownCode.exitCode, 1);
}

// An official run signed as it is printed, then by the accountant: verificar finds the
// record under the signatures, and only under signatures.
void tst_Oficial::signedOfficialFileIsVerified()
{
    m_data->configure(5, 2);
    m_data->termData();
    documents(March, 20, 1000);
    TestAuthority authority;
    const QString company = file("empresa.p12");
    authority.issue(
        { "Empresa Oficial", { TestAuthority::cnpj("11222333000181") } }, company, "segredo");
    QString cpf;
    {
        // Read, then let go: on SQLite an open read would hold the file against the tool's write.
        QSqlQuery query(m_fixture->open("read-cpf"));
        QVERIFY(query.exec(
            "select cpf_contador from koral.dados_termo_livro where codigo_empresa = 1"));
        QVERIFY(query.next());
        cpf = query.value(0).toString().trimmed();
    }
    const QString accountant = file("contador.p12");
    authority.issue({ "Contador Oficial", { TestAuthority::cpf(cpf) } }, accountant, "segredo");
    qputenv("LIVRO_ENTRADAS_SENHA_CERTIFICADO", "segredo");
    const auto unset = qScopeGuard([] { qunsetenv("LIVRO_ENTRADAS_SENHA_CERTIFICADO"); });

    const QString official = file("marco.pdf");
    const ToolRun march = print(
        March, official, { "--livro", "1", "--folha", "2", "--oficial", "--certificado", company });
    QVERIFY2(march.exitCode == 0, qPrintable(march.err));
    const auto verify = [&](const QString &path) {
        return runTool({ "verificar", "--db", m_fixture->addressText(), path });
    };
    ToolRun verified = verify(official);
    QCOMPARE(verified.exitCode, 0);
    QVERIFY2(
        verified.out.contains(", sem as 1 assinatura(s) acrescentada(s) depois, é exatamente a "
                              "emissão oficial nº 1"),
        qPrintable(verified.out));

    const ToolRun signedAgain = runTool({ "assinar",
                                          "--db",
                                          m_fixture->addressText(),
                                          "--empresa",
                                          "1",
                                          "--certificado",
                                          accountant,
                                          official });
    QVERIFY2(signedAgain.exitCode == 0, qPrintable(signedAgain.err));
    verified = verify(official);
    QCOMPARE(verified.exitCode, 0);
    QVERIFY2(verified.out.contains("sem as 2 assinatura(s)"), qPrintable(verified.out));

    // Anything added after the signatures that is not one hides the record.
    const QString changed = file("alterado.pdf");
    QVERIFY(QFile::copy(official, changed));
    {
        QFile appended(changed);
        QVERIFY(appended.open(QIODevice::Append));
        appended.write("% nada\n");
    }
    QCOMPARE(verify(changed).exitCode, 1);
}

QTEST_MAIN(tst_Oficial)
#include "tst_oficial.moc"
