// The filter lists a run writes: what reaches KORAL.CLAUSULA_IN, and where a bad line stops.

#include "base/error.h"
#include "book/filterlists.h"
#include "db/database.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QTest>

#include <memory>

using namespace koral;

// Runs writeFilterLists() against a new database for each row and reads back the three lists it
// fills: the categories under key 2, the CFOP codes under key 1 and the companies under key 9.
class tst_FilterLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    // Qt Test calls this after each row, failed ones too, so no row sees the lists of another.
    void cleanup() { m_fixture.reset(); }
    void lists_data();
    void lists();
    void badLineStopsWhereItStands_data() { koraltest::addEngineRows(); }
    void badLineStopsWhereItStands();

private:
    QStringList list(int key) const
    {
        // The query has no order of its own, so expected lists follow the order canonicalRows()
        // gives: 1403 and 0, typed in that order, are expected as 0, 1403.
        const QSqlDatabase db = QSqlDatabase::database("fixture-data-base");
        return koraltest::canonicalRows(db,
                                        QStringLiteral("select numero from %1 where chave = %2")
                                            .arg(koraltest::filterListTable(db))
                                            .arg(key));
    }
    std::unique_ptr<koraltest::HostFixture> m_fixture;
};

void tst_FilterLists::init()
{
    // This runs before each row of each test, so all the data functions must supply an "engine"
    // column.
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
}

void tst_FilterLists::lists_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("categories");
    QTest::addColumn<QString>("cfop");
    QTest::addColumn<QString>("companies");
    QTest::addColumn<QStringList>("list2");
    QTest::addColumn<QStringList>("list1");
    QTest::addColumn<QStringList>("list9");
    for (const char *engine : { "sqlite", "postgres" }) {
        const QString e(engine);
        // A memo with nothing but blanks and line breaks counts as empty. For categories and codes
        // a single 0 is then written.
        QTest::addRow("%s: empty memos let everything through", engine)
            << e << ""
            << " \n\n "
            << "1" << QStringList { "0" } << QStringList { "0" } << QStringList { "1" };
        // The carriage return after the 5 has to go with the blanks.
        QTest::addRow("%s: blank lines are skipped and lines trimmed", engine)
            << e << "2\n\n 5 \r\n"
            << "1102\n\n2102"
            << "1,2" << QStringList { "2", "5" } << QStringList { "1102", "2102" }
            << QStringList { "1", "2" };
        QTest::addRow("%s: a 0 among the codes stays", engine)
            << e << "1"
            << "1403\n0"
            << "3" << QStringList { "1" } << QStringList { "0", "1403" } << QStringList { "3" };
    }
}

void tst_FilterLists::lists()
{
    QFETCH(QString, categories);
    QFETCH(QString, cfop);
    QFETCH(QString, companies);
    writeFilterLists(categories, cfop, companies);
    QTEST(list(2), "list2");
    QTEST(list(1), "list1");
    QTEST(list(9), "list9");
}

void tst_FilterLists::badLineStopsWhereItStands()
{
    writeFilterLists("7", "1102", "4"); // the previous run's lists
    try {
        // The third line has the letter O where a zero belongs. A good line follows it, to show
        // that reading stops there.
        writeFilterLists("1", "1102\n2102\n11O2\n1403", "1");
        QFAIL("a code with a letter was taken");
    } catch (const Error &error) {
        QVERIFY2(error.message().contains("'11O2'") && error.message().contains("CFOP")
                     && error.message().contains("linha 3"),
                 qPrintable(error.message()));
    }
    // Together these lists show the order of writing, 2, 1, 9, and that a failure does not undo
    // what was written before it.
    QCOMPARE(list(2), QStringList { "1" }); // written before
    QCOMPARE(list(1), QStringList({ "1102", "2102" })); // up to the bad line
    QCOMPARE(list(9), QStringList { "4" }); // not reached: the previous run's
    QVERIFY_THROWS_EXCEPTION(Error, writeFilterLists("", "", "")); // a group always has a company
}

QTEST_GUILESS_MAIN(tst_FilterLists)
#include "tst_filterlists.moc"
