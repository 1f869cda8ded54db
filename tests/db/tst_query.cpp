#include "base/error.h"
#include "db/database.h"
#include "db/pgcursor.h"
#include "db/query.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <memory>

using koral::Database;
using koral::Query;
using koraltest::HostFixture;

class tst_Query : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void typedParametersRoundTrip_data() { koraltest::addEngineRows(); }
    void typedParametersRoundTrip();
    void oneValueForEveryOccurrence_data() { koraltest::addEngineRows(); }
    void oneValueForEveryOccurrence();
    void rowsAndFields_data() { koraltest::addEngineRows(); }
    void rowsAndFields();
    void failures_data() { koraltest::addEngineRows(); }
    void failures();
    void closingTheDatabaseClosesItsQueries_data() { koraltest::addEngineRows(); }
    void closingTheDatabaseClosesItsQueries();
    void reopenedWithOtherValues_data() { koraltest::addEngineRows(); }
    void reopenedWithOtherValues();
    void uniDirectional_data() { koraltest::addEngineRows(); }
    void uniDirectional();
    void readInParts_data();
    void readInParts();
    void lostConnection_data();
    void lostConnection();

private:
    // A kit with the rows numero 1, 2, 3 in list 5, and "Data_Base" attached to it.
    void prepare();
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<Database> m_database;
    QString m_lists; // the filter lists as the connection "host" sees them
};

void tst_Query::init()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<HostFixture>(engine);
    prepare();
}

void tst_Query::cleanup()
{
    m_database.reset();
    m_fixture.reset();
}

void tst_Query::prepare()
{
    koral::HostDatabaseKit::create(m_fixture->address(), false);
    m_fixture->open(QStringLiteral("host"));
    m_database = std::make_unique<Database>();
    m_database->setObjectName(QStringLiteral("Database1"));
    m_database->setDatabaseName(QStringLiteral("Data_Base"));
    m_database->adopt(QStringLiteral("host"));
    m_lists = koraltest::filterListTable(QSqlDatabase::database(QStringLiteral("host")));
    Query insert;
    insert.setSql({ QStringLiteral("insert into %1 (chave, numero) values (5, :n)").arg(m_lists) });
    for (int n : { 1, 2, 3 }) {
        insert.paramByName(QStringLiteral("N")).setAsInteger(n);
        insert.execSql();
    }
}

void tst_Query::typedParametersRoundTrip()
{
    Query insert;
    insert.setSql({ QStringLiteral("insert into %1 (chave, numero, data, caracter)").arg(m_lists),
                    QStringLiteral("values (:chave, :numero, :data, :texto)") });
    insert.paramByName(QStringLiteral("chave")).setAsInteger(7);
    // Bound as a number: no session setting can read 1.5 as 15.
    insert.paramByName(QStringLiteral("numero")).setAsFloat(1.5);
    insert.paramByName(QStringLiteral("data")).setAsDate(QDate(2026, 2, 28));
    insert.paramByName(QStringLiteral("texto")).setAsString(QStringLiteral("São Paulo 'SP'"));
    insert.execSql();

    Query select;
    select.setDatabaseName(QStringLiteral("data_base")); // names match without regard to case
    select.setSql(
        { QStringLiteral("select numero, data, caracter from %1 where chave = :c").arg(m_lists) });
    select.paramByName(QStringLiteral("c")).setAsInteger(7);
    select.open();
    QVERIFY(!select.isEmpty());
    QCOMPARE(select.fieldByName(QStringLiteral("NUMERO")).asFloat(), 1.5);
    QCOMPARE(select.fieldByName(QStringLiteral("data")).asDateTime(),
             QDateTime(QDate(2026, 2, 28), QTime(0, 0)));
    QCOMPARE(select.fieldByName(QStringLiteral("caracter")).asString(), u"São Paulo 'SP'");

    // A date-time parameter finds the date of a date column.
    select.setSql({ QStringLiteral("select count(*) n from %1 where data between :ini and :fim")
                        .arg(m_lists) });
    select.paramByName(QStringLiteral("ini")).setAsDate(QDate(2026, 2, 1));
    select.paramByName(QStringLiteral("fim")).setAsDate(QDate(2026, 2, 28));
    select.open();
    QCOMPARE(select.fieldByName(QStringLiteral("n")).asInteger(), 1);
}

void tst_Query::oneValueForEveryOccurrence()
{
    Query query;
    query.setSql({ QStringLiteral("select count(*) n from %1").arg(m_lists),
                   QStringLiteral("where chave = :k and (numero = :v or numero = :v + 1)") });
    query.paramByName(QStringLiteral("k")).setAsInteger(5);
    query.paramByName(QStringLiteral("v")).setAsInteger(2);
    QCOMPARE(query.params().size(), 2);
    query.open();
    QCOMPARE(query.fieldByName(QStringLiteral("n")).asInteger(), 2);

    // New text, same names: the values stay.
    query.setSql({ QStringLiteral("select count(*) n from %1 where chave = :k and numero >= :v")
                       .arg(m_lists) });
    query.open();
    QCOMPARE(query.fieldByName(QStringLiteral("n")).asInteger(), 2);
}

void tst_Query::rowsAndFields()
{
    Query query;
    query.setSql(
        { QStringLiteral("select numero from %1 where chave = :k order by numero").arg(m_lists) });
    query.paramByName(QStringLiteral("k")).setAsInteger(5);
    query.open();
    QStringList seen;
    for (; !query.eof(); query.next())
        seen.append(query.fieldByName(QStringLiteral("numero")).asString());
    QCOMPARE(seen, QStringList({ QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3") }));
    // Past the end the last row stays current; first goes back.
    QCOMPARE(query.fieldByName(QStringLiteral("numero")).asInteger(), 3);
    query.first();
    QVERIFY(!query.eof());
    QCOMPARE(query.fieldByName(QStringLiteral("numero")).asInteger(), 1);
    QCOMPARE(query.fieldNames().size(), 1);

    query.paramByName(QStringLiteral("k")).setAsInteger(99);
    query.open();
    QVERIFY(query.isEmpty());
    QVERIFY(query.eof());
    QVERIFY(query.fieldByName(QStringLiteral("numero")).isNull());
}

void tst_Query::failures()
{
    Query query;
    query.setObjectName(QStringLiteral("Q_Teste"));
    query.setSql({ QStringLiteral("select * from %1 where chave = :k").arg(m_lists) });
    try {
        query.open();
        QFAIL("ran without a value for its parameter");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(u"'k'"), qPrintable(error.message()));
    }
    QVERIFY_THROWS_EXCEPTION(koral::Error, query.paramByName(QStringLiteral("outro")));

    query.paramByName(QStringLiteral("k")).setAsInteger(5);
    query.open();
    try {
        query.fieldByName(QStringLiteral("nao_existe"));
        QFAIL("found a field that does not exist");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(u"nao_existe"), qPrintable(error.message()));
    }

    // The database's own text reaches the caller, and the query is closed.
    query.setSql({ QStringLiteral("select * from koral.tabela_que_nao_existe") });
    try {
        query.open();
        QFAIL("opened a missing table");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(u"tabela_que_nao_existe"), qPrintable(error.message()));
    }
    QVERIFY(!query.active());

    Query orphan;
    orphan.setDatabaseName(QStringLiteral("Outro_Banco"));
    orphan.setSql({ QStringLiteral("select 1") });
    QVERIFY_THROWS_EXCEPTION(koral::Error, orphan.open());
}

void tst_Query::closingTheDatabaseClosesItsQueries()
{
    Query first, second;
    for (Query *query : { &first, &second }) {
        query->setSql({ QStringLiteral("select numero from %1").arg(m_lists) });
        query->open();
    }
    m_database->close();
    QVERIFY(!first.active());
    QVERIFY(!second.active());
    QCOMPARE(m_database->state(), Database::State::Closed);
    // Detaching only forgot the host's connection: it is still open.
    QVERIFY(QSqlDatabase::database(QStringLiteral("host"), false).isOpen());
}

void tst_Query::reopenedWithOtherValues()
{
    // A query opened once per row of another keeps its statement: every open answers for its
    // own values, also after the text changed and after the connection was handed back.
    Query query;
    query.setSql({ QStringLiteral("select numero from %1 where chave = 5 "
                                  "and numero >= :n order by numero")
                       .arg(m_lists) });
    auto numbers = [&query](int from) {
        query.paramByName(QStringLiteral("n")).setAsInteger(from);
        query.open();
        QStringList values;
        for (; !query.eof(); query.next())
            values.append(query.fieldByName(QStringLiteral("numero")).asString());
        return values.join(u',');
    };
    QCOMPARE(numbers(1), "1,2,3");
    QCOMPARE(numbers(3), "3");
    QCOMPARE(numbers(4), "");
    QVERIFY(query.isEmpty());
    QCOMPARE(numbers(2), "2,3");
    query.setSql({ QStringLiteral("select numero from %1 where chave = 5 "
                                  "and numero <= :n order by numero")
                       .arg(m_lists) });
    QCOMPARE(numbers(2), "1,2");
    m_database->close();
    m_database->adopt(QStringLiteral("host"));
    QCOMPARE(numbers(1), "1");
}

void tst_Query::uniDirectional()
{
    // Read once to the end, then from the first row again.
    Query query;
    query.setUniDirectional(true);
    query.setSql({ QStringLiteral("select numero from %1 where chave = 5 "
                                  "and numero >= :n order by numero")
                       .arg(m_lists) });
    query.paramByName(QStringLiteral("n")).setAsInteger(2);
    query.open();
    auto rows = [&query] {
        QStringList values;
        for (query.first(); !query.eof(); query.next())
            values.append(query.fieldByName(QStringLiteral("numero")).asString());
        return values.join(u',');
    };
    QCOMPARE(rows(), "2,3");
    QCOMPARE(rows(), "2,3");
    query.paramByName(QStringLiteral("n")).setAsInteger(1);
    query.open();
    QCOMPARE(rows(), "1,2,3");
    QVERIFY(!query.isEmpty());
}

void tst_Query::readInParts_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QList<QPoint>>("parts"); // the numbers each part reads, from x to y
    QTest::addColumn<QString>("rows");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: one part", engine) << engine << QList<QPoint> { { 1, 3 } } << "1,2,3";
        QTest::addRow("%s: empty parts first, between and last", engine)
            << engine
            << QList<QPoint> { { 0, 0 }, { -5, -1 }, { 1, 1 }, { 2, 1 }, { 2, 3 }, { 4, 9 } }
            << "1,2,3";
        QTest::addRow("%s: a row in every part", engine)
            << engine << QList<QPoint> { { 1, 1 }, { 2, 2 }, { 3, 3 } } << "1,2,3";
        QTest::addRow("%s: every part empty", engine)
            << engine << QList<QPoint> { { 4, 5 }, { 6, 9 } } << "";
    }
}

// A statement read in parts is one stream of rows: opened once, the parts' rows one after the
// other, empty parts skipped, and read again from the first part.
void tst_Query::readInParts()
{
    QFETCH(QList<QPoint>, parts);
    QFETCH(QString, rows);
    Query query;
    query.setUniDirectional(true);
    query.setSql({ QStringLiteral("select numero from %1 where chave = 5 "
                                  "and numero between :de and :ate order by numero")
                       .arg(m_lists) });
    QList<int> asked;
    query.setParts([&](Query &q, int part) {
        asked.append(part);
        if (part >= parts.size())
            return false;
        q.paramByName(QStringLiteral("de")).setAsInteger(parts.at(part).x());
        q.paramByName(QStringLiteral("ate")).setAsInteger(parts.at(part).y());
        return true;
    });
    int opens = 0;
    int scrolls = 0;
    connect(&query, &Query::afterOpen, this, [&] { ++opens; });
    connect(&query, &Query::afterScroll, this, [&] { ++scrolls; });
    query.open();
    QCOMPARE(query.isEmpty(), rows.isEmpty());
    const auto read = [&query] {
        QStringList values;
        for (query.first(); !query.eof(); query.next())
            values.append(query.fieldByName(QStringLiteral("numero")).asString());
        return values.join(u',');
    };
    QCOMPARE(read(), rows);
    QCOMPARE(opens, 1);
    // A row of any part is a move of the current row (open, first, then each next).
    QCOMPARE(scrolls, rows.isEmpty() ? 2 : int(rows.split(u',').size()) + 1);
    QCOMPARE(asked.first(), 0);
    QCOMPARE(asked.last(), int(parts.size())); // asked past the last part
    // From the first part again.
    asked.clear();
    QCOMPARE(read(), rows);
    if (!rows.isEmpty())
        QCOMPARE(asked.first(), 0);

    // A part that fails ends the stream with its error, and the query is closed.
    query.setParts([&](Query &q, int part) {
        if (part > 0)
            throw koral::Error(QStringLiteral("a parte %1 falhou").arg(part));
        q.paramByName(QStringLiteral("de")).setAsInteger(1);
        q.paramByName(QStringLiteral("ate")).setAsInteger(1);
        return true;
    });
    query.open();
    QCOMPARE(query.fieldByName(QStringLiteral("numero")).asString(), "1");
    QVERIFY_THROWS_EXCEPTION(koral::Error, query.next());
    QVERIFY(!query.active());
}

void tst_Query::lostConnection_data()
{
    QTest::addColumn<QString>("engine");
    // A SQLite file has no session that another could end.
    QTest::newRow("postgres") << "postgres";
}

// The server ends the session under queries that hold a statement, read a cursor or are about to
// run: each failure says the connection was closed and why, Qt is never asked to run on it, and
// letting go of the statements afterwards tries nothing on the server.
void tst_Query::lostConnection()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    Query kept;
    kept.setSql({ QStringLiteral("select numero from %1 where chave = :k").arg(m_lists) });
    kept.paramByName(QStringLiteral("k")).setAsInteger(5);
    kept.open();
    kept.close();
    Query cursor;
    cursor.setUniDirectional(true);
    cursor.setSql({ QStringLiteral("select n from generate_series(1, :last) n") });
    cursor.paramByName(QStringLiteral("last")).setAsInteger(3 * koral::PostgresCursor::BatchRows);
    cursor.open();
    Query session;
    session.setSql({ QStringLiteral("select pg_backend_pid() as pid") });
    session.open();
    const int pid = session.fieldByName(QStringLiteral("pid")).asInteger();
    session.close();

    QSqlQuery terminate(m_fixture->open(QStringLiteral("admin")));
    // With a timeout the server answers once the session's process has ended.
    QVERIFY2(terminate.exec(QStringLiteral("select pg_terminate_backend(%1, 60000)").arg(pid)),
             qPrintable(terminate.lastError().text()));

    const QString closed = QStringLiteral("A conexão com o banco de dados foi encerrada: "
                                          "terminating connection due to administrator command.");
    const auto failure = [](const std::function<void()> &step) -> QString {
        try {
            step();
        } catch (const koral::ConnectionLost &lost) {
            return lost.message();
        } catch (const koral::Error &other) {
            return QStringLiteral("not a lost connection: ") + other.message();
        }
        return QStringLiteral("no failure");
    };
    QCOMPARE(failure([&] {
                 while (!cursor.eof())
                     cursor.next();
             }),
             closed);
    QVERIFY(!cursor.active());
    QCOMPARE(failure([&] { kept.open(); }), closed);
    QCOMPARE(failure([&] { session.open(); }), closed);
    QCOMPARE(
        failure([&] {
            Query insert;
            insert.setSql(
                { QStringLiteral("insert into %1 (chave, numero) values (6, 1)").arg(m_lists) });
            insert.execSql();
        }),
        closed);
    // The statements are let go of and the connection closed here, while warnings fail the test.
    m_database.reset();
    m_fixture.reset();
}

QTEST_GUILESS_MAIN(tst_Query)
#include "tst_query.moc"
