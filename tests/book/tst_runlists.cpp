// The filter lists of a book run on each engine: written for the run's queries, gone when the run
// ends whatever way it ends, and on PostgreSQL the session's own, under the library's role too.

#include "base/error.h"
#include "book/bookrun.h"
#include "bookfixture.h"
#include "data/tdatamodule_library.h"
#include "db/database.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace koral;

Q_DECLARE_METATYPE(koral::BookRequest)
Q_DECLARE_METATYPE(koral::BookOutput)

namespace {

// March 2026, company 10's group (10 and 11), book 1 from page 2.
BookRequest marchOfAlfa()
{
    BookRequest request;
    request.codigoEmpresa = "10";
    request.empresasAgrupadas = "10,11";
    request.dataInicial = QDate(2026, 3, 1);
    request.dataFinal = QDate(2026, 3, 31);
    request.livroText = "1";
    request.livro = 1;
    request.folhaText = "2";
    request.folha = 2;
    return request;
}

// The group's documents and voided ranges in March, when nothing filters them.
const QStringList EveryDocumentOfAlfa { "1001", "1002", "1003", "1004", "2001 a 2003", "2010" };

void exec(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        throw Error(statement + QStringLiteral(": ") + query.lastError().text());
}

QStringList lists(const QSqlDatabase &db)
{
    return koraltest::canonicalRows(db,
                                    "select chave, numero from " + koraltest::filterListTable(db));
}

// A run whose layout notes the documents it reads and the lists its queries could read then.
struct RecordingRun
{
    BookRun run;
    QStringList documents;
    QStringList listsWhilePrinting;

    explicit RecordingRun(const QSqlDatabase &session)
    {
        run.printBook = [this, session](BookRun &book, BookOutput) {
            listsWhilePrinting = lists(session);
            for (; !book.Q_Relatorio.eof(); book.Q_Relatorio.next())
                documents.append(book.Q_Relatorio.fieldByName("DOCUMENTO").asString());
        };
        run.printNoMovement = [this, session](BookRun &, BookOutput) {
            listsWhilePrinting = lists(session);
        };
    }
};

} // namespace

class tst_RunLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void listsGoWhenTheRunEnds_data();
    void listsGoWhenTheRunEnds();
    void spaceOfTheListsIsUsedAgain_data() { koraltest::addEngineRows(); }
    void spaceOfTheListsIsUsedAgain();
    void bookOnTheLibrarysOwnConnection_data() { koraltest::addEngineRows(); }
    void bookOnTheLibrarysOwnConnection();
    void bookOnAHostSessionUnderTheLibrarysRole();
    void anotherSessionsListsStayApart_data() { koraltest::addEngineRows(); }
    void anotherSessionsListsStayApart();

private:
    // The fixture's book cases, with the library's "Data_Base" attached to a connection of it.
    QSqlDatabase start(const QString &engine);

    std::unique_ptr<koraltest::HostFixture> m_fixture;
};

void tst_RunLists::initTestCase()
{
    // The data module must not pick up a developer's own settings.
    qunsetenv("KORAL_SETTINGS");
    qputenv("HOME", QDir::tempPath().toUtf8() + "/koral-sem-configuracao");
}

void tst_RunLists::cleanup()
{
    m_fixture.reset();
}

QSqlDatabase tst_RunLists::start(const QString &engine)
{
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
    const QSqlDatabase db = QSqlDatabase::database("fixture-data-base");
    koraltest::fillBookCases(db);
    return db;
}

void tst_RunLists::listsGoWhenTheRunEnds_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<BookRequest>("request");
    QTest::addColumn<BookOutput>("output");
    QTest::addColumn<bool>("layoutFails");
    // What the run's queries could read while the book was laid out ("" when it never was).
    QTest::addColumn<QStringList>("listsWhilePrinting");
    QTest::addColumn<QString>("failure");

    BookRequest filtered = marchOfAlfa();
    filtered.memoCfop = "1102\n2102";
    filtered.memoCategorias = "2";
    const QStringList filteredLists { "1|1102", "1|2102", "2|2", "9|10", "9|11" };
    BookRequest quiet = marchOfAlfa();
    quiet.dataInicial = QDate(2026, 6, 1);
    quiet.dataFinal = QDate(2026, 6, 30);
    // The lists are checked before the run; a group's codes come from the database.
    BookRequest badCode = filtered;
    badCode.empresasAgrupadas = "10, 1O";

    for (const char *engine : { "sqlite", "postgres" }) {
        const QString e(engine);
        QTest::addRow("%s: a printed book", engine)
            << e << filtered << BookOutput::Print << false << filteredLists << QString();
        QTest::addRow("%s: a preview", engine)
            << e << filtered << BookOutput::Preview << false << filteredLists << QString();
        QTest::addRow("%s: the page of a period without movement", engine)
            << e << quiet << BookOutput::Print << false
            << QStringList { "1|0", "2|0", "9|10", "9|11" } << QString();
        QTest::addRow("%s: a layout that fails, its failure told, not the deleting", engine)
            << e << filtered << BookOutput::Print << true << filteredLists
            << "falha no meio do livro";
        QTest::addRow("%s: a code that is no number, after the lists before it", engine)
            << e << badCode << BookOutput::Print << false << QStringList() << "'1O'";
    }
}

void tst_RunLists::listsGoWhenTheRunEnds()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    QFETCH(BookRequest, request);
    QFETCH(BookOutput, output);
    QFETCH(bool, layoutFails);
    QFETCH(QString, failure);
    const QSqlDatabase db = start(engine);
    // A list the book does not use is not the run's to delete.
    exec(db, "insert into " + koraltest::filterListTable(db) + " (chave, numero) values (5, 55)");

    RecordingRun recording(db);
    if (layoutFails) {
        const BookRun::HandOver print = recording.run.printBook;
        recording.run.printBook = [print](BookRun &book, BookOutput out) {
            print(book, out);
            throw Error("falha no meio do livro");
        };
    }
    try {
        QVERIFY(!recording.run.run(request, output));
        QVERIFY2(failure.isEmpty(), "the run did not fail");
    } catch (const Error &error) {
        QVERIFY2(!failure.isEmpty() && error.message().contains(failure),
                 qPrintable(error.message()));
    }
    QFETCH(QStringList, listsWhilePrinting);
    if (!listsWhilePrinting.isEmpty()) {
        listsWhilePrinting.append("5|55");
        listsWhilePrinting.sort();
    }
    QCOMPARE(recording.listsWhilePrinting, listsWhilePrinting);
    QCOMPARE(lists(db), QStringList { "5|55" });
}

// A long list takes room in the database while a run reads it; the next run's list goes into the
// room the last one left, so that printing again and again does not grow the database. On SQLite
// the lists are the connection's own, outside the koral file: the file stays as it was.
void tst_RunLists::spaceOfTheListsIsUsedAgain()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    const QSqlDatabase db = start(engine);
    BookRequest request = marchOfAlfa();
    QStringList codes;
    for (int code = 1000; code < 1400; ++code)
        codes.append(QString::number(code));
    request.memoCfop = codes.join(u'\n');
    const QString file = m_fixture->isPostgres()
                             ? QString()
                             : QDir(m_fixture->address().folder).filePath("koral.db");
    const qint64 before = file.isEmpty() ? 0 : QFileInfo(file).size();

    for (int run = 0; run < 2; ++run) {
        RecordingRun recording(db);
        QVERIFY(!recording.run.run(request, BookOutput::Print));
        QVERIFY(!recording.documents.isEmpty());
        QCOMPARE(recording.listsWhilePrinting.size(), 400 + 1 + 2);
        QVERIFY(lists(db).isEmpty());
        if (!file.isEmpty())
            QCOMPARE(QFileInfo(file).size(), before);
    }
}

// Without the host's connection the library logs on by itself and takes its role first: the book
// and its lists work the same under that role.
void tst_RunLists::bookOnTheLibrarysOwnConnection()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    koraltest::HostFixture fixture(engine);
    HostDatabaseKit::create(fixture.address(), false);
    koraltest::fillBookCases(fixture.open());

    TDataModule_Library module;
    QStringList params = module.Database1->params();
    for (QString &line : params) {
        if (line.startsWith("SERVER NAME="))
            line = "SERVER NAME=" + fixture.addressText();
    }
    module.Database1->setParams(params);
    BookRun run;
    QStringList documents;
    QString role;
    QStringList listsWhilePrinting;
    run.printBook = [&](BookRun &book, BookOutput) {
        Query rows;
        rows.setSql({ "select chave, numero from "
                      + koraltest::filterListTable(module.Database1->connection()) });
        rows.open();
        for (; !rows.eof(); rows.next())
            listsWhilePrinting.append(rows.fieldByName("chave").asString() + u'|'
                                      + rows.fieldByName("numero").asString());
        for (; !book.Q_Relatorio.eof(); book.Q_Relatorio.next())
            documents.append(book.Q_Relatorio.fieldByName("DOCUMENTO").asString());
    };
    QVERIFY(!run.run(marchOfAlfa(), BookOutput::Print));
    QCOMPARE(module.Database1->state(), Database::State::Open);
    QCOMPARE(documents, EveryDocumentOfAlfa);
    listsWhilePrinting.sort();
    QCOMPARE(listsWhilePrinting, QStringList({ "1|0", "2|0", "9|10", "9|11" }));
    Query after;
    after.setSql({ (fixture.isPostgres() ? "select current_user papel, count(*) listas from "
                                         : "select count(*) listas from ")
                   + koraltest::filterListTable(module.Database1->connection()) });
    after.open();
    QCOMPARE(after.fieldByName("listas").asInteger(), 0);
    if (fixture.isPostgres())
        QCOMPARE(after.fieldByName("papel").asString(), "koral_user");
}

// A host whose session took the library's role before handing it over.
void tst_RunLists::bookOnAHostSessionUnderTheLibrarysRole()
{
    KORAL_REQUIRE_POSTGRES();
    const QSqlDatabase db = start("postgres");
    exec(db, "set role koral_user");
    RecordingRun recording(db);
    QVERIFY(!recording.run.run(marchOfAlfa(), BookOutput::Print));
    QCOMPARE(recording.documents, EveryDocumentOfAlfa);
    QCOMPARE(recording.listsWhilePrinting, QStringList({ "1|0", "2|0", "9|10", "9|11" }));
    QVERIFY(lists(db).isEmpty());
}

// Another session's lists under the same keys, written before the run and changed while it
// prints: the run neither reads nor deletes them, nor they its own. On SQLite the other session
// is another connection to the same file.
void tst_RunLists::anotherSessionsListsStayApart()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    const QSqlDatabase db = start(engine);
    const QSqlDatabase other = m_fixture->open();
    if (m_fixture->isPostgres()) {
        for (const QSqlDatabase &session : { db, other })
            exec(session, "set role koral_user");
    }
    const QString othersLists = koraltest::filterListTable(other);
    exec(other,
         "insert into " + othersLists
             + " (chave, numero) values (1, 9999), (2, 7), (9, 20), (9, 21)");

    RecordingRun recording(db);
    const BookRun::HandOver print = recording.run.printBook;
    recording.run.printBook = [&](BookRun &book, BookOutput output) {
        exec(other, "delete from " + othersLists + " where chave = 9");
        exec(other, "insert into " + othersLists + " (chave, numero) values (9, 12)");
        print(book, output);
    };
    QVERIFY(!recording.run.run(marchOfAlfa(), BookOutput::Print));
    QCOMPARE(recording.documents, EveryDocumentOfAlfa);
    QCOMPARE(recording.listsWhilePrinting, QStringList({ "1|0", "2|0", "9|10", "9|11" }));
    QVERIFY(lists(db).isEmpty());
    QCOMPARE(lists(other), QStringList({ "1|9999", "2|7", "9|12" }));
}

QTEST_MAIN(tst_RunLists)
#include "tst_runlists.moc"
