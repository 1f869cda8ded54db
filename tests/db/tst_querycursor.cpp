#include "base/error.h"
#include "db/database.h"
#include "db/pgcursor.h"
#include "db/query.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <functional>
#include <memory>

using koral::Database;
using koral::Query;
using koraltest::HostFixture;

namespace {

constexpr int Batch = koral::PostgresCursor::BatchRows;

// The numbers 1 to :n (none for 0), with a text beside each; ascending or descending.
QStringList numbersSql(bool descending)
{
    return { QStringLiteral("with recursive r(i) as (select 1 union all select i + 1 from r "
                            "where i < :n)"),
             QStringLiteral("select i, 'linha ' || i as texto from r where i <= :n"),
             descending ? QStringLiteral("order by i desc") : QStringLiteral("order by i") };
}

// The current row's values with their types: two reads agree only if the values and types do.
QString rowText(Query &query)
{
    const QSqlQuery &sql = query.sqlQuery();
    QStringList values;
    for (int i = 0; i < sql.record().count(); ++i) {
        const QVariant value = sql.value(i);
        values.append(QStringLiteral("%1 %2").arg(QString::fromLatin1(value.typeName()),
                                                  value.isNull() ? QStringLiteral("<null>")
                                                                 : value.toString()));
    }
    return values.join(u'|');
}

QStringList rowsToTheEnd(Query &query)
{
    QStringList rows;
    for (; !query.eof(); query.next())
        rows.append(rowText(query));
    return rows;
}

// The rows as a query that keeps them gives them.
QStringList wholeRows(const QStringList &sql, const std::function<void(Query &)> &bind)
{
    Query query;
    query.setSql(sql);
    bind(query);
    query.open();
    return rowsToTheEnd(query);
}

void exec(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        QFAIL(qPrintable(statement + QStringLiteral(": ") + query.lastError().text()));
}

} // namespace

// A query read once from its first row to its last: on PostgreSQL a server-side cursor read in
// batches, on SQLite a forward-only result. Both must give what a query that keeps its rows
// gives.
class tst_QueryCursor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { koraltest::addEngineRows(); }
    void init();
    void cleanup();

    void readInTurnsLikeWholeReads_data();
    void readInTurnsLikeWholeReads();
    void valuesKeepTheirTypes();
    void parametersAreValuesOnly_data();
    void parametersAreValuesOnly();
    void closedBeforeTheEndAndReopened();
    void failures();
    void insideTheHostsTransaction();

private:
    QSqlDatabase host() const { return QSqlDatabase::database(QStringLiteral("host"), false); }
    // The cursors open on the host's session are that many (SQLite has none to count).
    bool openCursorsAre(int count) const;

    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<Database> m_database;
};

void tst_QueryCursor::init()
{
    QFETCH_GLOBAL(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<HostFixture>(engine);
    koral::HostDatabaseKit::create(m_fixture->address(), false);
    const QSqlDatabase db = m_fixture->open(QStringLiteral("host"));
    exec(db,
         QStringLiteral("create table valores (id integer, valor numeric(15,2), dia date, "
                        "texto varchar(100))"));
    exec(db,
         QStringLiteral("insert into valores values (1, 1234.56, '2026-01-31', 'Pão ''de'' mel'), "
                        "(2, -0.5, null, 'C:\\dados\\$1; drop table valores; --'), "
                        "(3, null, '2026-02-28', null), (4, 0, '2026-03-01', '')"));
    m_database = std::make_unique<Database>();
    m_database->setDatabaseName(QStringLiteral("Data_Base"));
    m_database->adopt(QStringLiteral("host"));
}

void tst_QueryCursor::cleanup()
{
    m_database.reset();
    m_fixture.reset();
}

bool tst_QueryCursor::openCursorsAre(int count) const
{
    if (!m_fixture->isPostgres())
        return true;
    QSqlQuery query(host());
    if (!query.exec(QStringLiteral("select count(*) from pg_cursors")) || !query.next())
        return false;
    if (query.value(0).toInt() == count)
        return true;
    qWarning("%d cursors open, %d expected", query.value(0).toInt(), count);
    return false;
}

void tst_QueryCursor::readInTurnsLikeWholeReads_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("no row: the first batch is empty") << 0;
    QTest::newRow("a full batch: the end shows only in the next, empty one") << Batch;
    QTest::newRow("a full batch and one row: the second batch has one") << Batch + 1;
    QTest::newRow("two full batches and one row") << 2 * Batch + 1;
}

void tst_QueryCursor::readInTurnsLikeWholeReads()
{
    QFETCH(int, rows);
    const auto bind = [rows](Query &query) {
        query.paramByName(QStringLiteral("n")).setAsInteger(rows);
    };
    const QStringList ascending = wholeRows(numbersSql(false), bind);
    const QStringList descending = wholeRows(numbersSql(true), bind);
    QCOMPARE(ascending.size(), rows);

    // Two at once on one connection, a row of each in turn: neither loses its rows.
    Query up, down;
    up.setSql(numbersSql(false));
    down.setSql(numbersSql(true));
    for (Query *query : { &up, &down }) {
        query->setUniDirectional(true);
        bind(*query);
        query->open();
        QCOMPARE(query->isEmpty(), rows == 0);
    }
    QStringList upRows, downRows;
    while (!up.eof() || !down.eof()) {
        for (Query *query : { &up, &down }) {
            if (!query->eof()) {
                (query == &up ? upRows : downRows).append(rowText(*query));
                query->next();
            }
        }
    }
    QCOMPARE(upRows, ascending);
    QCOMPARE(downRows, descending);
    // Past the end no row is current, and nothing stays open on the server.
    QVERIFY(up.fieldByName(QStringLiteral("i")).isNull());
    QCOMPARE(up.fieldNames(), QStringList({ QStringLiteral("i"), QStringLiteral("texto") }));
    QVERIFY(openCursorsAre(0));
}

void tst_QueryCursor::valuesKeepTheirTypes()
{
    // Numbers, dates, nulls, empty texts and texts with quotes and backslashes, each bound and
    // read back as a query that keeps its rows binds and reads them.
    const QStringList sql { QStringLiteral(
        "select id, valor, dia, texto, cast(:numero as numeric(15,2)) as numero from valores "
        "where id >= :id and (valor >= :valor or valor is null) and (dia <= :dia or dia is null) "
        "and (texto <> :nada or cast(:nada as varchar(100)) is null) order by id") };
    const auto bind = [](Query &query) {
        query.paramByName(QStringLiteral("numero")).setAsFloat(2.5);
        query.paramByName(QStringLiteral("id")).setAsInteger(1);
        query.paramByName(QStringLiteral("valor")).setAsFloat(-1.25);
        query.paramByName(QStringLiteral("dia")).setAsDate(QDate(2026, 2, 28));
        query.paramByName(QStringLiteral("nada")).clear();
    };
    const QStringList whole = wholeRows(sql, bind);
    QCOMPARE(whole.size(), 3);
    Query query;
    query.setUniDirectional(true);
    query.setSql(sql);
    bind(query);
    query.open();
    QCOMPARE(rowsToTheEnd(query), whole);

    query.open();
    QCOMPARE(query.fieldByName(QStringLiteral("texto")).asString(), u"Pão 'de' mel");
    QCOMPARE(query.fieldByName(QStringLiteral("valor")).asFloat(), 1234.56);
    QCOMPARE(query.fieldByName(QStringLiteral("dia")).asDateTime(),
             QDateTime(QDate(2026, 1, 31), QTime(0, 0)));
    query.next();
    QCOMPARE(query.fieldByName(QStringLiteral("texto")).asString(),
             u"C:\\dados\\$1; drop table valores; --");
    QVERIFY(query.fieldByName(QStringLiteral("dia")).isNull());
}

void tst_QueryCursor::parametersAreValuesOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ids");
    QTest::newRow("quotes are part of the text") << QStringLiteral("Pão 'de' mel") << "1";
    QTest::newRow("backslashes, a parameter marker and a second statement are part of the text")
        << QStringLiteral("C:\\dados\\$1; drop table valores; --") << "2";
    QTest::newRow("a quote that would close the literal finds nothing")
        << QStringLiteral("x' or '1' = '1") << "";
    QTest::newRow("an empty text is not null") << QString("") << "4";
}

void tst_QueryCursor::parametersAreValuesOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, ids);
    Query query;
    query.setUniDirectional(true);
    query.setSql({ QStringLiteral("select id, cast(:t as varchar(100)) as eco from valores"),
                   QStringLiteral("where texto = :t -- :t ? in a comment"),
                   QStringLiteral("and '?:t' <> :t order by id") });
    query.paramByName(QStringLiteral("t")).setAsString(text);
    query.open();
    QStringList found;
    for (; !query.eof(); query.next()) {
        QCOMPARE(query.fieldByName(QStringLiteral("eco")).asString(), text);
        found.append(query.fieldByName(QStringLiteral("id")).asString());
    }
    QCOMPARE(found.join(u','), ids);
    QCOMPARE(
        koraltest::canonicalRows(host(), QStringLiteral("select count(*) from valores")).join(""),
        "4");
}

void tst_QueryCursor::closedBeforeTheEndAndReopened()
{
    const int rows = 2 * Batch + 1;
    Query query;
    query.setUniDirectional(true);
    query.setSql(numbersSql(false));
    query.paramByName(QStringLiteral("n")).setAsInteger(rows);
    query.open();
    for (int i = 0; i < 3; ++i)
        query.next();
    QCOMPARE(query.fieldByName(QStringLiteral("i")).asInteger(), 4);
    QVERIFY(openCursorsAre(1));
    query.close();
    QVERIFY(openCursorsAre(0));

    // Open again, and opened while open: from the first row, one cursor.
    query.open();
    query.open();
    QVERIFY(openCursorsAre(1));
    QCOMPARE(query.fieldByName(QStringLiteral("i")).asInteger(), 1);
    // Back to the first row after moving on: the statement runs again.
    for (int i = 0; i < Batch + 5; ++i)
        query.next();
    QCOMPARE(query.fieldByName(QStringLiteral("i")).asInteger(), Batch + 6);
    query.first();
    QCOMPARE(query.fieldByName(QStringLiteral("i")).asInteger(), 1);
    QCOMPARE(rowsToTheEnd(query).size(), rows);

    // Closing the database closes what is open on it; so does destroying the query.
    query.open();
    m_database->close();
    QVERIFY(!query.active());
    QVERIFY(openCursorsAre(0));
    m_database->adopt(QStringLiteral("host"));
    {
        Query other;
        other.setUniDirectional(true);
        other.setSql(numbersSql(false));
        other.paramByName(QStringLiteral("n")).setAsInteger(rows);
        other.open();
        QVERIFY(openCursorsAre(1));
    }
    QVERIFY(openCursorsAre(0));

    // The host closed its connection under an open query: closing it later is quiet.
    query.open();
    QSqlDatabase(host()).close();
    query.close();
    QVERIFY(!query.active());
}

void tst_QueryCursor::failures()
{
    Query query;
    query.setObjectName(QStringLiteral("Q_Teste"));
    query.setUniDirectional(true);
    query.setSql({ QStringLiteral("select * from tabela_que_nao_existe where id = :id") });
    query.paramByName(QStringLiteral("id")).setAsInteger(1);
    try {
        query.open();
        QFAIL("opened a missing table");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().startsWith(u"Q_Teste: "), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"tabela_que_nao_existe"), qPrintable(error.message()));
    }
    QVERIFY(!query.active());
    QVERIFY(openCursorsAre(0));

    // The connection goes on serving.
    query.setSql(numbersSql(false));
    query.paramByName(QStringLiteral("n")).setAsInteger(2);
    query.open();
    QCOMPARE(rowsToTheEnd(query).size(), 2);

    if (!m_fixture->isPostgres())
        return;
    // In a transaction the cursor computes its rows as they are fetched: a row that fails past
    // the first batch fails the next() that reaches it, and the query closes.
    QVERIFY(host().transaction());
    query.setSql({ QStringLiteral("with recursive r(i) as (select 1 union all select i + 1 from r "
                                  "where i < :n)"),
                   QStringLiteral("select i, 1 / (:n - i) as inverso from r") });
    query.paramByName(QStringLiteral("n")).setAsInteger(Batch + 10);
    query.open();
    try {
        for (int i = 0; i < Batch + 10; ++i)
            query.next();
        QFAIL("read past a row that fails");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().startsWith(u"Q_Teste: "), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"division by zero"), qPrintable(error.message()));
    }
    QVERIFY(!query.active());
    QVERIFY(host().rollback());
    QVERIFY(openCursorsAre(0));
}

void tst_QueryCursor::insideTheHostsTransaction()
{
    // The library reads inside the host's transaction and never ends it.
    QVERIFY(host().transaction());
    exec(host(), QStringLiteral("insert into valores (id, texto) values (5, 'da transação')"));
    Query numbers, values;
    numbers.setSql(numbersSql(false));
    numbers.paramByName(QStringLiteral("n")).setAsInteger(Batch + 1);
    values.setSql({ QStringLiteral("select id, texto from valores where id >= :id order by id") });
    values.paramByName(QStringLiteral("id")).setAsInteger(4);
    for (Query *query : { &numbers, &values }) {
        query->setUniDirectional(true);
        query->open();
    }
    QStringList texts;
    int count = 0;
    for (; !numbers.eof(); numbers.next(), ++count) {
        if (!values.eof()) {
            texts.append(values.fieldByName(QStringLiteral("texto")).asString());
            values.next();
        }
    }
    QCOMPARE(count, Batch + 1);
    numbers.close();
    values.close();
    QCOMPARE(texts, QStringList({ QString(), QStringLiteral("da transação") }));
    QVERIFY(host().rollback());
    QCOMPARE(
        koraltest::canonicalRows(host(), QStringLiteral("select count(*) from valores")).join(""),
        "4");

    // Opened in the host's transaction, read on after the host commits.
    QVERIFY(host().transaction());
    numbers.open();
    numbers.next();
    QVERIFY(host().commit());
    QCOMPARE(rowsToTheEnd(numbers).size(), Batch);

    // Its cursor gone with the host's rollback, the query closes without failing the host's next
    // transaction.
    QVERIFY(host().transaction());
    numbers.open();
    QVERIFY(host().rollback());
    QVERIFY(host().transaction());
    numbers.close();
    exec(host(), QStringLiteral("insert into valores (id) values (6)"));
    QVERIFY(host().commit());
    QVERIFY(openCursorsAre(0));
}

QTEST_GUILESS_MAIN(tst_QueryCursor)
#include "tst_querycursor.moc"
