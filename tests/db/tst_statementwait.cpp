#include "base/error.h"
#include "db/database.h"
#include "db/query.h"
#include "db/statementwait.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <memory>

using koral::Database;
using koral::Query;
using koral::StatementCancelled;
using koral::StatementWait;
using koral::UnwatchedStatements;
using koraltest::HostFixture;

namespace {

// The numbers 1 to :n that leave 1 divided by :step: with a step of 1 every number, with a large
// step a first row at once and the next only after the engine counted through the step.
const QStringList SpacedNumbers {
    QStringLiteral("with recursive r(i) as (select 1 union all select i + 1 from r "
                   "where i < :n)"),
    QStringLiteral("select i from r where i % :step = 1"),
};

// How many numbers 1 to :n there are: one row, at the end of the count.
const QStringList Count {
    QStringLiteral("with recursive r(i) as (select 1 union all select i + 1 from r "
                   "where i < :n)"),
    QStringLiteral("select count(*) as total from r"),
};

} // namespace

// A statement that runs long keeps the caller's event loop turning and stops when the caller
// cancels, on both engines, as the book's queries are read: once, from the first row to the last.
class tst_StatementWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { koraltest::addEngineRows(); }
    void init();
    void cleanup();

    void aCancelStopsTheStatement_data();
    void aCancelStopsTheStatement();
    void aStatementDuringAPollIsRefused();
    void rowsAreWholeWhenNotCancelled_data();
    void rowsAreWholeWhenNotCancelled();

private:
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<Database> m_database;
};

void tst_StatementWait::init()
{
    QFETCH_GLOBAL(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<HostFixture>(engine);
    koral::HostDatabaseKit::create(m_fixture->address(), false);
    m_fixture->open(QStringLiteral("host"));
    m_database = std::make_unique<Database>();
    m_database->setDatabaseName(QStringLiteral("Data_Base"));
    m_database->adopt(QStringLiteral("host"));
}

void tst_StatementWait::cleanup()
{
    m_database.reset();
    m_fixture.reset();
}

void tst_StatementWait::aCancelStopsTheStatement_data()
{
    QTest::addColumn<bool>("readOnce");
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<qint64>("step");
    for (const bool readOnce : { true, false }) {
        const char *rows = readOnce ? "read once" : "rows kept";
        // Left alone, each takes minutes: only the cancel ends them.
        QTest::addRow("%s, slow before its first row", rows) << readOnce << Count << qint64(0);
        // On SQLite the rows after the first are computed as they are read: a stopped step is no
        // end of the rows, or the book would end short as if complete.
        QTest::addRow("%s, slow between two rows", rows)
            << readOnce << SpacedNumbers << qint64(1000000000);
    }
}

void tst_StatementWait::aCancelStopsTheStatement()
{
    QFETCH(bool, readOnce);
    QFETCH(QStringList, sql);
    QFETCH(qint64, step);
    Query query;
    query.setUniDirectional(readOnce);
    query.setSql(sql);
    query.paramByName(QStringLiteral("n")).setAsInteger(2000000000);
    if (step > 0)
        query.paramByName(QStringLiteral("step")).setAsInteger(step);

    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(1);
    int polls = 0;
    int rows = 0;
    {
        StatementWait wait([&] {
            QCoreApplication::processEvents();
            return ++polls < 3;
        });
        try {
            for (query.open(); !query.eof(); query.next())
                ++rows;
            QFAIL("the statement ran to its end");
        } catch (const StatementCancelled &) { }
        // The loop turned while the statement ran, and the third poll's "no" was the last poll.
        QVERIFY(ticks > 0);
        QCOMPARE(polls, 3);
        QVERIFY(!query.active());
        // A cursor held past its transaction is computed whole when it is declared: PostgreSQL
        // stops before the first row.
        QCOMPARE(rows, step > 0 && !m_fixture->isPostgres() ? 1 : 0);

        // The run stops at its next statement, but its clean-up runs.
        Query next;
        next.setSql({ QStringLiteral("select 1 as um") });
        QVERIFY_THROWS_EXCEPTION(StatementCancelled, next.open());
        const UnwatchedStatements cleanUp;
        next.open();
        QCOMPARE(next.fieldByName(QStringLiteral("um")).asInteger(), 1);
    }
    // The connection is free and holds nothing of the stopped statement.
    QSqlQuery check(QSqlDatabase::database(QStringLiteral("host")));
    QVERIFY(check.exec(m_fixture->isPostgres() ? QStringLiteral("select count(*) from pg_cursors")
                                               : QStringLiteral("select 0")));
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toInt(), 0);
}

// What the poll lets happen (a timer of the host) may reach for the same connection while its
// statement is in the middle of a step: refused with a message, never run inside the step.
void tst_StatementWait::aStatementDuringAPollIsRefused()
{
    Query slow;
    slow.setUniDirectional(true);
    slow.setSql(Count);
    slow.paramByName(QStringLiteral("n")).setAsInteger(2000000000);
    QString refusal;
    {
        StatementWait wait([&] {
            Query nested;
            nested.setSql({ QStringLiteral("select 1 as um") });
            try {
                nested.open();
                refusal = QStringLiteral("ran");
            } catch (const koral::Error &error) {
                refusal = error.message();
            }
            return false;
        });
        QVERIFY_THROWS_EXCEPTION(StatementCancelled, slow.open());
    }
    QVERIFY(!refusal.isEmpty());
    QVERIFY2(refusal != u"ran", "a statement ran inside another's step");
    Query after;
    after.setSql({ QStringLiteral("select 2 as dois") });
    after.open();
    QCOMPARE(after.fieldByName(QStringLiteral("dois")).asInteger(), 2);
}

void tst_StatementWait::rowsAreWholeWhenNotCancelled_data()
{
    QTest::addColumn<bool>("readOnce");
    QTest::newRow("read once") << true;
    QTest::newRow("rows kept") << false;
}

void tst_StatementWait::rowsAreWholeWhenNotCancelled()
{
    QFETCH(bool, readOnce);
    Query query;
    query.setUniDirectional(readOnce);
    query.setSql(SpacedNumbers);
    query.paramByName(QStringLiteral("n")).setAsInteger(3000000);
    query.paramByName(QStringLiteral("step")).setAsInteger(1000000);
    StatementWait wait([] {
        QCoreApplication::processEvents();
        return true;
    });
    QList<qint64> numbers;
    for (query.open(); !query.eof(); query.next())
        numbers.append(query.fieldByName(QStringLiteral("i")).asFloat());
    QCOMPARE(numbers, (QList<qint64> { 1, 1000001, 2000001 }));
    // Kept rows are there to read again.
    query.first();
    QVERIFY(!query.eof());
    QCOMPARE(query.fieldByName(QStringLiteral("i")).asInteger(), 1);
}

QTEST_GUILESS_MAIN(tst_StatementWait)
#include "tst_statementwait.moc"
