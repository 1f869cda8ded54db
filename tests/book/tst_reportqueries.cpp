// The book's statements on the demo database: the same rows on both engines, and what the
// company list and the company check answer.

#include "db/database.h"
#include "db/query.h"
#include "hostdb/demodata.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace koral;

namespace {

// Runs a statement of the library on the connection and answers its rows, comparable across
// engines.
QStringList rowsOf(const QSqlDatabase &connection,
                   const QString &statement,
                   const QVariantMap &parameters)
{
    // The query finds this adopted connection through the database name both objects are given, so
    // the two names have to match.
    Database database;
    database.setDatabaseName("Consulta_Teste");
    database.adopt(connection.connectionName());
    Query query;
    query.setDatabaseName("Consulta_Teste");
    query.loadSql(statement);
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        // Validity is tested first: an invalid QVariant would otherwise reach the last branch,
        // where toInt() gives 0, and the statement would get the number 0 in place of a null.
        if (!it.value().isValid())
            query.paramByName(it.key()).clear();
        else if (it.value().typeId() == QMetaType::QDate)
            query.paramByName(it.key()).setAsDate(it.value().toDate());
        else if (it.value().typeId() == QMetaType::QString)
            query.paramByName(it.key()).setAsString(it.value().toString());
        else
            query.paramByName(it.key()).setAsInteger(it.value().toInt());
    }
    query.open();
    QStringList rows;
    for (; !query.eof(); query.next()) {
        QStringList values;
        // SQLite keeps dates as ISO text: the other engine's dates are compared in that form.
        for (const QString &name : query.fieldNames()) {
            const Field field = query.fieldByName(name);
            values.append(field.value().typeId() == QMetaType::QDate
                              ? field.value().toDate().toString(Qt::ISODate)
                              : field.asString());
        }
        // The values stand in the order of fieldNames(), and the tests pick columns by position
        // after splitting at the bar, so a statement that reorders its columns breaks them. Rows
        // keep the order the statement gave them.
        rows.append(values.join(u'|'));
    }
    return rows;
}

// Every CFOP and category, the group of codes 1 and 2 (lists are private to a connection).
void writeLists(const QSqlDatabase &connection)
{
    // Key 1 holds CFOP codes and key 2 categories, each with the single number 0 for "every one";
    // key 9 holds the company codes of the group.
    QSqlQuery insert(connection);
    for (const char *row : { "(1, 0)", "(2, 0)", "(9, 1)", "(9, 2)" })
        QVERIFY(insert.exec(QStringLiteral("insert into %1 (chave, numero) values %2")
                                .arg(koraltest::filterListTable(connection), QLatin1String(row))));
}

// Replaces list 1 (CFOP codes) on the connection.
void writeCfopList(const QSqlDatabase &connection, const QList<int> &codes)
{
    QSqlQuery write(connection);
    const QString table = koraltest::filterListTable(connection);
    // The old codes go first, as the list stays on the connection between calls: adding 1101
    // beside a leftover 0 would still let every CFOP through. Passing { 0 } lifts the filter
    // again.
    QVERIFY(write.exec(QStringLiteral("delete from %1 where chave = 1").arg(table)));
    for (int code : codes)
        QVERIFY(write.exec(
            QStringLiteral("insert into %1 (chave, numero) values (1, %2)").arg(table).arg(code)));
}

// A figure as the fields give it as text ("6788,47"), in cents; blank is zero.
qint64 cents(QString value)
{
    bool ok = true;
    // The dot goes as thousands separator before the comma becomes the decimal point: "1.234,56"
    // turns into 1234.56 and then 123456 cents. The other order would remove the decimal point
    // too.
    const double number
        = value.isEmpty() ? 0 : value.remove(u'.').replace(u',', u'.').toDouble(&ok);
    if (!ok)
        qWarning("not a figure: %s", qPrintable(value));
    // Rounding is needed because a product such as 6788.47 * 100 need not be a whole number in
    // binary. As whole cents, sums of lines can be compared exactly with a document's figure. A
    // text that is no number counts as 0 after the warning.
    return qRound64(number * 100);
}

} // namespace

// Both databases are built once and shared by all the test functions, and so are the filter lists
// on their connections. A test that changes a list has to put it back, or the tests after it read
// other rows.
class tst_ReportQueries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void sameRowsOnBothEngines_data();
    void sameRowsOnBothEngines();
    void companyList();
    void companyCheck();
    void taxLines();
    void cfopListKeepsOnlyItsLines_data();
    void cfopListKeepsOnlyItsLines();

private:
    std::unique_ptr<koraltest::HostFixture> m_sqlite;
    std::unique_ptr<koraltest::HostFixture> m_postgres;
    QSqlDatabase m_sqliteConnection;
    QSqlDatabase m_postgresConnection;
};

void tst_ReportQueries::initTestCase()
{
    m_sqlite = std::make_unique<koraltest::HostFixture>("sqlite");
    // The demo data is written while the database is created; the lists can only follow once the
    // connection that will run the statements is open, since another connection would not see
    // them. Both engines are filled by the same call, which is what makes their rows comparable.
    HostDatabaseKit::create(
        m_sqlite->address(), false, [](QSqlDatabase &db) { DemoData::fill(db, {}); });
    m_sqliteConnection = m_sqlite->open("sqlite");
    writeLists(m_sqliteConnection);
    // With no PostgreSQL address the fixture stays null and the connection invalid, so a test that
    // uses them needs its KORAL_REQUIRE line first.
    if (!koraltest::postgresAddress().isEmpty()) {
        m_postgres = std::make_unique<koraltest::HostFixture>("postgres");
        HostDatabaseKit::create(
            m_postgres->address(), false, [](QSqlDatabase &db) { DemoData::fill(db, {}); });
        m_postgresConnection = m_postgres->open("postgres");
        writeLists(m_postgresConnection);
    }
}

void tst_ReportQueries::cleanupTestCase()
{
    // The connection handles are emptied before the fixtures they came from are destroyed, because
    // Qt wants no copy of a QSqlDatabase left when its connection is removed.
    m_sqliteConnection = QSqlDatabase();
    m_postgresConnection = QSqlDatabase();
    m_sqlite.reset();
    m_postgres.reset();
}

void tst_ReportQueries::sameRowsOnBothEngines_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariantMap>("parameters");
    QTest::newRow("company list") << "qry_empresa" << QVariantMap {};
    // Company 6 is one that q_empresa gives no row for, so here the engines have to agree on an
    // empty answer.
    for (int company : { 1, 2, 3, 5, 6 })
        QTest::addRow("company check of %d", company)
            << "q_empresa" << QVariantMap { { "codigo_empresa", company } };
    for (int company : { 1, 4, 5 })
        QTest::addRow("no-movement company data of %d", company)
            << "q_sem_movimentacao" << QVariantMap { { "codigo_empresa", company } };
    const QVariantMap period { { "DATA_INICIAL", QDate(2026, 1, 1) },
                               { "DATA_FINAL", QDate(2026, 3, 31) },
                               { "UF", QString() } };
    // The book's documents are read in parts of the period: the whole of it, and a part of it.
    QVariantMap whole = period;
    // The part runs from DESDE up to, but not including, ANTES_DE: the whole quarter ends with 1
    // April, while DATA_FINAL is its last day, 31 March. February below is likewise 1 February to
    // 1 March, with the period's own dates unchanged.
    whole["DESDE"] = QDate(2026, 1, 1);
    whole["ANTES_DE"] = QDate(2026, 4, 1);
    QTest::newRow("the book's documents, every state") << "q_relatorio" << whole;
    QVariantMap february = whole;
    february["DESDE"] = QDate(2026, 2, 1);
    february["ANTES_DE"] = QDate(2026, 3, 1);
    QTest::newRow("the book's documents of February") << "q_relatorio" << february;
    QVariantMap sp = period;
    sp["UF"] = QStringLiteral("SP");
    QVariantMap wholeSp = whole;
    wholeSp["UF"] = QStringLiteral("SP");
    QTest::newRow("the book's documents of SP") << "q_relatorio" << wholeSp;
    // The summaries cover the period in one go, so they get the maps without DESDE and ANTES_DE.
    for (const char *summary : { "q_cfop", "q_uf", "q_subst" }) {
        QTest::addRow("%s, every state", summary) << summary << period;
        QTest::addRow("%s of SP", summary) << summary << sp;
    }
    // Document 53 is the cancelled one that taxLines() looks at. The invalid QVariant makes
    // rowsOf() clear the parameter, as a document's lines belong to no voided range.
    for (int document : { 1, 2, 3, 53, 97, 106, 159 })
        QTest::addRow("tax lines of document %d", document)
            << "q_relatorio_detalhe"
            << QVariantMap { { "ID_NOTA_FISCAL", document },
                             { "ID_INUTILIZACAO_NFE", QVariant() } };
    QTest::newRow("the line of a voided range")
        << "q_relatorio_detalhe"
        << QVariantMap { { "ID_NOTA_FISCAL", 0 }, { "ID_INUTILIZACAO_NFE", 1 } };
}

void tst_ReportQueries::sameRowsOnBothEngines()
{
    KORAL_REQUIRE_POSTGRES();
    QFETCH(QString, statement);
    QFETCH(QVariantMap, parameters);
    // Comparing the string lists also compares the order of the rows, so a statement whose sorting
    // differs between the engines fails even when the rows are the same.
    QCOMPARE(rowsOf(m_sqliteConnection, statement, parameters),
             rowsOf(m_postgresConnection, statement, parameters));
}

void tst_ReportQueries::companyList()
{
    const QStringList rows = rowsOf(m_sqliteConnection, "qry_empresa", {});
    // Codes 1 and 2 share CNPJ, registration, person type and state: one entry under code 1;
    // code 6 is not the user's to see.
    QCOMPARE(rows.size(), 4);
    // The size check above has already returned if the list is empty, so first() has a row. The
    // group has to be the first entry of the list, and the positions below follow the statement's
    // column order.
    const QStringList group = rows.first().split(u'|');
    QCOMPARE(group.at(0), "1");
    QVERIFY2(group.at(1).startsWith("( 01) Metalúrgica Paulista Ltda"), qPrintable(group.at(1)));
    QVERIFY2(group.at(2).startsWith("(CNPJ: ") && group.at(2).contains(", IE: ")
                 && group.at(2).endsWith(") Metalúrgica Paulista Ltda"),
             qPrintable(group.at(2)));
    QCOMPARE(group.at(8), "2"); // qtde_cgc
    QCOMPARE(group.at(9), "1,2"); // empresas_agrupadas
    QCOMPARE(group.at(5), "1"); // the highest incide_ipi of the group
    // value(0) gives an empty string when no row matches, so a missing producer fails the check
    // below instead of reading past the list.
    const QString producer = rows.filter("José Carlos Bortolini").value(0);
    QVERIFY2(producer.contains("(CPF: "), qPrintable(producer));
    QVERIFY(rows.filter("Holding Restrita").isEmpty());
}

void tst_ReportQueries::companyCheck()
{
    QCOMPARE(rowsOf(m_sqliteConnection, "q_empresa", { { "codigo_empresa", 6 } }), QStringList {});
    const QStringList company
        = rowsOf(m_sqliteConnection, "q_empresa", { { "codigo_empresa", 4 } });
    QCOMPARE(company, QStringList { "4|Distribuidora Carioca de Bebidas Ltda|RJ|0" });
    const QStringList page
        = rowsOf(m_sqliteConnection, "q_sem_movimentacao", { { "codigo_empresa", 3 } });
    // Checked before first() is used. The pattern below is anchored at the end of the row, so the
    // registration has to stay the last column.
    QCOMPARE(page.size(), 1);
    // The GO registration as that state writes it.
    QVERIFY2(page.first().contains(QRegularExpression("\\|\\d{2}\\.\\d{3}\\.\\d{3}-\\d$")),
             qPrintable(page.first()));
}

void tst_ReportQueries::taxLines()
{
    // A voided range prints one empty line; a cancelled document's lines carry no CFOP and no
    // figure.
    QCOMPARE(rowsOf(m_sqliteConnection,
                    "q_relatorio_detalhe",
                    { { "ID_NOTA_FISCAL", 0 }, { "ID_INUTILIZACAO_NFE", 1 } }),
             QStringList { "||||||" });
    const QStringList cancelled
        = rowsOf(m_sqliteConnection,
                 "q_relatorio_detalhe",
                 { { "ID_NOTA_FISCAL", 53 }, { "ID_INUTILIZACAO_NFE", QVariant() } });
    QVERIFY(!cancelled.isEmpty());
    // A line has seven columns. Leaving out the type in column 0 leaves six empty ones, which are
    // five bars.
    for (const QString &line : cancelled)
        QVERIFY2(line.section(u'|', 1) == "|||||", qPrintable(line));
    // The summaries have something to show in the demo's first quarter.
    const QVariantMap quarter { { "DATA_INICIAL", QDate(2026, 1, 1) },
                                { "DATA_FINAL", QDate(2026, 3, 31) },
                                { "UF", QString() } };
    // sameRowsOnBothEngines() would also be content with two empty answers; this makes sure there
    // are rows to compare.
    for (const char *summary : { "q_cfop", "q_uf", "q_subst" })
        QVERIFY2(!rowsOf(m_sqliteConnection, summary, quarter).isEmpty(), summary);
    // For each CFOP the ICMS lines come before the IPI lines.
    for (int document = 1; document <= 40; ++document) {
        const QStringList lines
            = rowsOf(m_sqliteConnection,
                     "q_relatorio_detalhe",
                     { { "ID_NOTA_FISCAL", document }, { "ID_INUTILIZACAO_NFE", QVariant() } });
        QVERIFY(!lines.isEmpty());
        QString previous;
        for (const QString &line : lines) {
            // The key puts the CFOP before the type, so "1101|ICMS" sorts before "1101|IPI" and
            // both before "1102|ICMS": plain text order checks the CFOPs and the types within them
            // together.
            const QString key = line.section(u'|', 1, 1) + u'|' + line.section(u'|', 0, 0);
            // Lines without a CFOP are exempt from the order among themselves. They can only stand
            // at the end, though: their key starts with the bar, which sorts after the digits, so
            // a line with a CFOP following one would fail.
            QVERIFY2(previous <= key || line.section(u'|', 1, 1).isEmpty(),
                     qPrintable(lines.join(u'\n')));
            previous = key;
        }
    }
}

void tst_ReportQueries::cfopListKeepsOnlyItsLines_data()
{
    QTest::addColumn<QString>("engine");
    // The demo's producers' documents mix 1101 with 1124 and 1401 lines.
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgres") << "postgres";
}

// A book of some CFOPs: each document shows only its lines of those CFOPs, and they add up to
// the document's figures, which the book's totals add up.
void tst_ReportQueries::cfopListKeepsOnlyItsLines()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    const QSqlDatabase connection = engine == u"sqlite" ? m_sqliteConnection : m_postgresConnection;
    const QSet<QString> kept { "1101", "2101" };
    writeCfopList(connection, { 1101, 2101 });
    // Puts every CFOP back however the function is left, including the early return of a failed
    // check, because later tests use the same connection. Declared before the query and its
    // database, it runs after both are destroyed.
    const auto everyCfop = qScopeGuard([&] { writeCfopList(connection, { 0 }); });
    Database database;
    // A name of its own, since this database is still alive while rowsOf() sets up another one
    // under "Consulta_Teste" for each call below.
    database.setDatabaseName("Consulta_Filtrada");
    database.adopt(connection.connectionName());
    Query book;
    book.setDatabaseName("Consulta_Filtrada");
    book.loadSql("q_relatorio");
    book.paramByName("DATA_INICIAL").setAsDate(QDate(2026, 1, 1));
    book.paramByName("DATA_FINAL").setAsDate(QDate(2026, 3, 31));
    book.paramByName("UF").setAsString(QString());
    book.paramByName("DESDE").setAsDate(QDate(2026, 1, 1));
    book.paramByName("ANTES_DE").setAsDate(QDate(2026, 4, 1));
    book.open();
    // The documents first: the lists change below, which an open statement may still read.
    struct Document
    {
        QString id;
        QString codes; // the text file's CFOP column
        qint64 figures[7]; // ICMS base, tax, exempt, other; IPI tax, exempt, other
    };
    QList<Document> read;
    for (; !book.eof(); book.next()) {
        Document document { book.fieldByName("ID_NOTA_FISCAL").asString(),
                            book.fieldByName("CFOP").asString(),
                            {} };
        // These names have to follow the order of figures, which is also the order of sums below:
        // the two arrays are compared index by index.
        int i = 0;
        for (const char *name : { "NOTA_BASE_ICMS",
                                  "NOTA_ICMS",
                                  "NOTA_ICMS_ISENTAS",
                                  "NOTA_ICMS_OUTRAS",
                                  "NOTA_IPI",
                                  "NOTA_IPI_ISENTAS",
                                  "NOTA_IPI_OUTRAS" })
            document.figures[i++] = cents(book.fieldByName(QString::fromLatin1(name)).asString());
        // A voided range has 0 for its document id, so it has no document whose lines could be
        // added up.
        if (document.id != u"0")
            read.append(document);
    }
    book.close();
    int documents = 0;
    int mixed = 0; // documents that have lines of other CFOPs too
    for (const Document &document : std::as_const(read)) {
        const QString &id = document.id;
        ++documents;
        for (const QString &code : document.codes.split(u' ', Qt::SkipEmptyParts))
            QVERIFY2(kept.contains(code), qPrintable(id + u':' + document.codes));
        // Read while the list holds only 1101 and 2101, which the end of each round restores.
        const QStringList lines
            = rowsOf(connection,
                     "q_relatorio_detalhe",
                     { { "ID_NOTA_FISCAL", id.toInt() }, { "ID_INUTILIZACAO_NFE", QVariant() } });
        qint64 sums[7] = {};
        for (const QString &line : lines) {
            const QStringList f = line.split(u'|'); // TIPO, CFOP, base, rate, tax, exempt, other
            QVERIFY2(f.at(1).isEmpty() || kept.contains(f.at(1)), qPrintable(id + u':' + line));
            if (f.at(0) == u"ICMS") {
                // The rate in column 3 is not a sum and is left out. For ICMS the base, tax,
                // exempt and other amounts go to places 0 to 3.
                sums[0] += cents(f.at(2));
                sums[1] += cents(f.at(4));
                sums[2] += cents(f.at(5));
                sums[3] += cents(f.at(6));
            } else if (f.at(0) == u"IPI") {
                // IPI lines fill places 4 to 6 from the tax on; their base in column 2 is skipped,
                // as the document has no figure for it.
                sums[4] += cents(f.at(4));
                sums[5] += cents(f.at(5));
                sums[6] += cents(f.at(6));
            }
        }
        for (int i = 0; i < 7; ++i)
            QVERIFY2(sums[i] == document.figures[i],
                     qPrintable(QStringLiteral("%1, figure %2: lines %3, document %4")
                                    .arg(id)
                                    .arg(i)
                                    .arg(sums[i])
                                    .arg(document.figures[i])));
        // With the filter lifted the same document is read again: if it has a 1101 line and a 1124
        // line, one line grows to two and the document counts as mixed. The filter has to be back
        // before the next document is read, or its other CFOPs would fail the check above.
        writeCfopList(connection, { 0 });
        const QStringList all
            = rowsOf(connection,
                     "q_relatorio_detalhe",
                     { { "ID_NOTA_FISCAL", id.toInt() }, { "ID_INUTILIZACAO_NFE", QVariant() } });
        writeCfopList(connection, { 1101, 2101 });
        if (all.size() > lines.size())
            ++mixed;
    }
    // Without these two checks the test would pass on an empty book, or on documents where the
    // filter had nothing to leave out.
    QVERIFY(documents > 0);
    QVERIFY2(mixed > 0, "the fixture has no document of mixed CFOPs");
}

// The SQL drivers are plugins and need a QCoreApplication, but nothing here needs a display.
QTEST_GUILESS_MAIN(tst_ReportQueries)
#include "tst_reportqueries.moc"
