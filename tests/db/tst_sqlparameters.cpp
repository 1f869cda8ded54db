/*
 * Checks how parseSqlParameters turns the :name parameters of a statement into positional markers
 * and lists their names in marker order. parse() runs once for each row of parse_data(), which
 * holds the SQL, the rewritten text and the names expected; numberedMarkers() tries the numbered
 * style on one statement. The parser works on text alone, so no database is opened.
 */
#include "db/sqlparameters.h"

#include <QTest>

class tst_SqlParameters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void numberedMarkers();
};

void tst_SqlParameters::parse_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("markers");

    QTest::newRow("one parameter") << "select * from t where a = :a"
                                   << "select * from t where a = ?" << QStringList { "a" };
    // The list has one name per marker, not one per distinct name, so values can be bound by
    // position: DATA_INICIAL is first and third.
    QTest::newRow("a name used twice binds twice")
        << "where d between :DATA_INICIAL and :DATA_FINAL or x = :DATA_INICIAL"
        << "where d between ? and ? or x = ?"
        << QStringList { "DATA_INICIAL", "DATA_FINAL", "DATA_INICIAL" };
    QTest::newRow("a numeric name") << "WHERE uf = :1"
                                    << "WHERE uf = ?" << QStringList { "1" };
    QTest::newRow("right after an operator") << "Codigo_Empresa=:empresa"
                                             << "Codigo_Empresa=?" << QStringList { "empresa" };
    // The doubled quote leaves the scan inside the literal, so :b stays text and :c alone becomes
    // a marker.
    QTest::newRow("inside a string literal")
        << "select ':a', 'it''s :b' from t where c = :c"
        << "select ':a', 'it''s :b' from t where c = ?" << QStringList { "c" };
    QTest::newRow("inside a quoted identifier") << "select x \":a\" from t"
                                                << "select x \":a\" from t" << QStringList {};
    QTest::newRow("in a line comment")
        << "select 1 -- :a\nfrom t where b = :b"
        << "select 1 -- :a\nfrom t where b = ?" << QStringList { "b" };
    QTest::newRow("in a block comment")
        << "/* Clausula WHERE :x */ where y = :y"
        << "/* Clausula WHERE :x */ where y = ?" << QStringList { "y" };
    // Neither colon of the cast may start a parameter, or "numeric" would be listed as a second
    // name.
    QTest::newRow("a cast") << "select :v::numeric"
                            << "select ?::numeric" << QStringList { "v" };
    QTest::newRow("an assignment") << "begin x := :y; end;"
                                   << "begin x := ?; end;" << QStringList { "y" };
    QTest::newRow("a time format in a literal") << "to_char(d, 'HH24:MI:SS')"
                                                << "to_char(d, 'HH24:MI:SS')" << QStringList {};
    QTest::newRow("a colon alone") << "select a : b"
                                   << "select a : b" << QStringList {};
    // With no closing quote :x counts as literal text, and the statement comes back unchanged
    // instead of failing.
    QTest::newRow("an unterminated literal swallows the rest")
        << "select 'abc :x"
        << "select 'abc :x" << QStringList {};
}

void tst_SqlParameters::parse()
{
    QFETCH(QString, sql);
    const koral::ParsedStatement parsed = koral::parseSqlParameters(sql);
    QTEST(parsed.text, "text");
    QTEST(parsed.markers, "markers");
}

void tst_SqlParameters::numberedMarkers()
{
    // As the server numbers its parameters: one number per marker, a repeated name included, and a
    // question mark of the statement's own (an operator) left alone.
    const koral::ParsedStatement parsed = koral::parseSqlParameters(
        "where d between :INICIO and :FIM or x = :INICIO and j ? 'k' and c = ':a'",
        koral::MarkerStyle::Numbered);
    QCOMPARE(parsed.text, "where d between $1 and $2 or x = $3 and j ? 'k' and c = ':a'");
    // Two names but three values to bind: INICIO takes both $1 and $3.
    QCOMPARE(parsed.markers, QStringList({ "INICIO", "FIM", "INICIO" }));
}

QTEST_GUILESS_MAIN(tst_SqlParameters)
#include "tst_sqlparameters.moc"
