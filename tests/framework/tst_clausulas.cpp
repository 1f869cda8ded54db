/*
 * Checks the function that gives a statement, held as a list of lines, a sort by one field. It
 * finds its place by marker comments in the text: what follows the sort marker is replaced, and a
 * statement without one gains the markers first. The table pairs statements with the lines
 * expected, and the last test feeds a result back in.
 */
#include "framework/clausulas.h"

#include <QTest>

class tst_Clausulas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sortedByField_data();
    void sortedByField();
    void clickingTwiceLeavesOneSort();
};

void tst_Clausulas::sortedByField_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a statement without markers gains the three lines")
        << QStringList { "select * from t" } << "NOME"
        << QStringList { "select * from t",
                         "/* Clausula WHERE */",
                         "/* Clausula ORDER BY */",
                         "ORDER BY \"NOME\"" };
    // Everything after the sort marker goes, the trailing "DESC" included, while the condition
    // above it stays.
    QTest::newRow("the old sort gives way to the new one")
        << QStringList { "select * from t",         "/* Clausula WHERE */", "and a = 1",
                         "/* Clausula ORDER BY */", "ORDER BY \"NOME\"",    "DESC" }
        << "CODIGO"
        << QStringList { "select * from t",
                         "/* Clausula WHERE */",
                         "and a = 1",
                         "/* Clausula ORDER BY */",
                         "ORDER BY \"CODIGO\"" };
    // Only the lines after the second marker are replaced; the one inside the first line stays as
    // plain text. As a marker was found, no WHERE marker is added.
    QTest::newRow("the last marker wins") << QStringList { "select x /* Clausula ORDER BY */",
                                                           "from t",
                                                           "/* Clausula ORDER BY */",
                                                           "ORDER BY 1" }
                                          << "X"
                                          << QStringList { "select x /* Clausula ORDER BY */",
                                                           "from t",
                                                           "/* Clausula ORDER BY */",
                                                           "ORDER BY \"X\"" };
    QTest::newRow("a marker on the first line counts as none")
        << QStringList { "/* Clausula ORDER BY */ select * from t" } << "A"
        << QStringList { "/* Clausula ORDER BY */ select * from t",
                         "/* Clausula WHERE */",
                         "/* Clausula ORDER BY */",
                         "ORDER BY \"A\"" };
    // In SQL a single quote mark inside a quoted name would end it, so it is written twice.
    QTest::newRow("a quote in the field name is doubled")
        << QStringList { "select * from t" } << "Descri\"ção"
        << QStringList { "select * from t",
                         "/* Clausula WHERE */",
                         "/* Clausula ORDER BY */",
                         "ORDER BY \"Descri\"\"ção\"" };
}

void tst_Clausulas::sortedByField()
{
    QFETCH(QStringList, sql);
    QFETCH(QString, field);
    QTEST(koral::sortedByField(sql, field), "expected");
}

void tst_Clausulas::clickingTwiceLeavesOneSort()
{
    const QStringList once = koral::sortedByField({ "select * from t" }, "NOME");
    const QStringList twice = koral::sortedByField(once, "NOME");
    // The whole lists are compared, so a marker or clause added a second time would show.
    QCOMPARE(twice, once);
    QCOMPARE(twice.filter("/* Clausula ORDER BY */").size(), 1);
    // The quote mark in the pattern keeps the marker line out, so only the clause itself is
    // counted.
    QCOMPARE(twice.filter("ORDER BY \"").size(), 1);
}

// The test works on text alone, so it runs without a GUI application.
QTEST_GUILESS_MAIN(tst_Clausulas)
#include "tst_clausulas.moc"
