/*
 * Checks the functions that build the SQL of a record search, comparing exact strings so that
 * blanks and quoting count. A search statement is a list of lines in which ClausulaWhere and
 * ClausulaOrderBy mark the places of the condition and the sort; withCondition and orderedByField
 * each replace their own part and leave the other. The last test runs the whole chain against a
 * database engine: build the statement, add the condition line, bind the value, open.
 */
#include "db/database.h"
#include "db/query.h"
#include "framework/clausulas.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "search/searchstatement.h"

#include <QTest>

using namespace koral;

class tst_SearchStatement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void predicado_data();
    void predicado();
    void condition_data();
    void condition();
    void searchingTwiceKeepsOneCondition();
    void sortAndConditionKeepEachOther();
    void ordenarPorColuna_data();
    void ordenarPorColuna();
    void threeClicksAscDescAsc();
    void wordSearchPattern_data();
    void wordSearchPattern();
    void searchTextIsBoundNeverRun_data() { koraltest::addEngineRows(); }
    void searchTextIsBoundNeverRun();
};

// Each expected text ends in one blank, which is part of the result. Three operator words decide
// where the percent signs go; an operator such as >= is written as it stands before the quoted
// value.
void tst_SearchStatement::predicado_data()
{
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("expected");
    QTest::newRow("contains") << "Contendo"
                              << "SAO"
                              << "LIKE '%SAO%' ";
    QTest::newRow("starts") << "Iniciado"
                            << "11"
                            << "LIKE '11%' ";
    QTest::newRow("ends") << "Finalizado"
                          << "LTDA"
                          << "LIKE '%LTDA' ";
    QTest::newRow("other operators write themselves") << ">="
                                                      << "1102"
                                                      << ">= '1102' ";
    // Here the value goes into the SQL text itself, so its quote must be doubled: D'ÁVILA becomes
    // 'D''ÁVILA'. Left single, it would end the literal early.
    QTest::newRow("a quote is doubled") << "="
                                        << "D'ÁVILA"
                                        << "= 'D''ÁVILA' ";
    QTest::newRow("blanks and control characters go") << "Contendo"
                                                      << " \tSP\r\n"
                                                      << "LIKE '%SP%' ";
    QTest::newRow("control characters inside go too") << "="
                                                      << "A\nB"
                                                      << "= 'AB' ";
}

void tst_SearchStatement::predicado()
{
    QFETCH(QString, operador);
    QFETCH(QString, valor);
    QTEST(Predicado(operador, valor), "expected");
}

void tst_SearchStatement::condition_data()
{
    QTest::addColumn<QString>("operador");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("searchCase");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("value");
    const int upper = int(SearchCase::Upper), lower = int(SearchCase::Lower),
              same = int(SearchCase::Identical);
    // The typed text is trimmed, then folded for a to z only: são paulo gives SãO PAULO, with ã
    // unchanged. SQLite's built-in Upper also folds ASCII only, so both sides of the comparison
    // agree.
    QTest::newRow("upper case turns only a to z")
        << "Contendo"
        << " são paulo " << upper << "WHERE Upper(\"Nome\") LIKE :KORAL_PESQUISA"
        << "%SãO PAULO%";
    QTest::newRow("lower case") << "Iniciado"
                                << "MG" << lower << "WHERE Lower(\"Nome\") LIKE :KORAL_PESQUISA"
                                << "mg%";
    QTest::newRow("as typed") << "="
                              << "Rio" << same << "WHERE \"Nome\" = :KORAL_PESQUISA"
                              << "Rio";
    // A percent typed by the user is not escaped and still acts as a wildcard: 5_% only gets one
    // more percent in front.
    QTest::newRow("the user's percent and underscore stay")
        << "Finalizado"
        << "5_%" << same << "WHERE \"Nome\" LIKE :KORAL_PESQUISA"
        << "%5_%";
}

void tst_SearchStatement::condition()
{
    QFETCH(QString, operador);
    QFETCH(QString, text);
    QFETCH(int, searchCase);
    const SearchCondition condition
        = searchCondition("Nome", operador, text, SearchCase(searchCase), Dialect::Sqlite);
    QTEST(condition.line, "line");
    QTEST(condition.value, "value");
    // PostgreSQL compares text explicitly and takes a backslash as it is.
    const SearchCondition postgres
        = searchCondition("Nome", "Contendo", text, SearchCase::Upper, Dialect::Postgres);
    // Whatever operator the row holds, this part uses Contendo with upper case, so one expected
    // line fits every row.
    QCOMPARE(postgres.line,
             "WHERE Upper(CAST(\"Nome\" AS VARCHAR)) LIKE :KORAL_PESQUISA ESCAPE ''");
}

void tst_SearchStatement::searchingTwiceKeepsOneCondition()
{
    QStringList sql
        = searchStatement("select uf, nome from koral_mat.estado", QString(), Dialect::Sqlite);
    QCOMPARE(sql,
             QStringList({ "SELECT * FROM (",
                           "select uf, nome from koral_mat.estado",
                           ")",
                           ClausulaWhere,
                           ClausulaOrderBy }));
    // The second call must replace the first condition, because two WHERE lines in a row would not
    // be valid SQL.
    sql = withCondition(sql, "WHERE \"uf\" = :KORAL_PESQUISA");
    sql = withCondition(sql, "WHERE \"nome\" = :KORAL_PESQUISA");
    QCOMPARE(sql.filter(QRegularExpression("^WHERE ")),
             QStringList { "WHERE \"nome\" = :KORAL_PESQUISA" });
    QCOMPARE(sql.indexOf(ClausulaWhere) + 1, sql.indexOf("WHERE \"nome\" = :KORAL_PESQUISA"));
    // The PostgreSQL form names the subquery. The sort field is trimmed before it is quoted; an
    // empty field, as above, leaves nothing after the ORDER BY marker.
    QCOMPARE(searchStatement("x", " Nome ", Dialect::Postgres),
             QStringList({ "SELECT * FROM (",
                           "x",
                           ") pesquisa",
                           ClausulaWhere,
                           ClausulaOrderBy,
                           "ORDER BY \"Nome\"" }));
}

void tst_SearchStatement::sortAndConditionKeepEachOther()
{
    QStringList sql = searchStatement("select * from t", "Nome", Dialect::Sqlite);
    sql = withCondition(sql, "WHERE \"uf\" = :KORAL_PESQUISA");
    QCOMPARE(sql.last(), "ORDER BY \"Nome\""); // a search keeps the sort
    // A quote inside a field name is doubled within the quoted identifier, so U"F becomes "U""F".
    sql = orderedByField(sql, "U\"F");
    QCOMPARE(sql.filter("WHERE \"uf\"").size(), 1); // a title click keeps the condition
    QCOMPARE(sql.mid(sql.size() - 2), QStringList({ ClausulaOrderBy, "ORDER BY \"U\"\"F\"" }));
    QCOMPARE(sql.filter(ClausulaOrderBy).size(), 1);
}

void tst_SearchStatement::ordenarPorColuna_data()
{
    QTest::addColumn<QString>("S");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no clauses") << "select * from t\n"
                                << "NOME"
                                << "select * from t\n order by \"NOME\" ASC /* ORDER ASC */";
    QTest::newRow("the condition stays, trimmed")
        << "select * from t\nWHERE uf = 'SP' \n"
        << "NOME"
        << "select * from t\n where uf = 'SP' order by \"NOME\" ASC /* ORDER ASC */";
    // The blank before the old where stays and the rebuilt clause brings its own, hence two blanks
    // in the expected text.
    QTest::newRow("the old order goes")
        << "select * from t where a = 1 order by b\n"
        << "C"
        << "select * from t  where a = 1 order by \"C\" ASC /* ORDER ASC */";
    // An order by with the same quoted field and no ORDER comment is removed, not reversed, and
    // the blank before it stays.
    QTest::newRow("an order by exactly the field is dropped")
        << "select * from t order by \"NOME\"\n"
        << "NOME"
        << "select * from t ";
}

void tst_SearchStatement::ordenarPorColuna()
{
    QFETCH(QString, S);
    QFETCH(QString, field);
    QTEST(koral::ordenarPorColuna(S, field), "expected");
}

void tst_SearchStatement::threeClicksAscDescAsc()
{
    QString sql = "select * from t where a = 1\n";
    QStringList directions;
    for (int click = 0; click < 3; ++click) {
        // The returned text lacks the newline that the inputs end in, so one is added before each
        // pass.
        sql = koral::ordenarPorColuna(sql + u'\n', "NOME");
        // ASC is looked for first, so the second click counts as DESC only if no ASC is left
        // anywhere, the trailing comment included.
        directions.append(sql.contains(" ASC ") ? "ASC" : sql.contains(" DESC ") ? "DESC" : "none");
        QCOMPARE(sql.count("order by"), 1);
        QCOMPARE(sql.count("where"), 1);
    }
    QCOMPARE(directions, QStringList({ "ASC", "DESC", "ASC" }));
}

void tst_SearchStatement::wordSearchPattern_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("contains") << " são " << int(WordSearchMode::Contains) << "%SãO%";
    QTest::newRow("starts") << "ab" << int(WordSearchMode::StartsWith) << "AB%";
    QTest::newRow("ends") << "ab" << int(WordSearchMode::EndsWith) << "%AB";
    QTest::newRow("empty lists every row") << "" << int(WordSearchMode::Contains) << "%%";
}

void tst_SearchStatement::wordSearchPattern()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QTEST(koral::wordSearchPattern(text, WordSearchMode(mode)), "pattern");
}

void tst_SearchStatement::searchTextIsBoundNeverRun()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    koraltest::HostFixture fixture(engine);
    Database &database = fixture.createAsDataBase();
    // Holds a quote, a percent, a backslash, a semicolon and a comment mark. Inside the SQL text
    // the quote would end the literal and the delete could run; bound as a parameter, it is plain
    // data.
    const QString hostile = "Sant'Ana 50% \\ ; delete from koral_mat.estado; --";
    {
        Query insert;
        insert.setSql({ "insert into koral_mat.estado (uf, nome) values ('ZZ', :nome)" });
        insert.paramByName("nome").setAsString(hostile);
        insert.execSql();
    }
    Query query;
    QStringList sql
        = searchStatement("select uf, nome from koral_mat.estado", QString(), database.dialect());
    const SearchCondition condition
        = searchCondition("nome", "Contendo", hostile, SearchCase::Identical, database.dialect());
    // Only the condition line enters the SQL; the value, with its percent signs, is bound
    // afterwards to the parameter that line names.
    query.setSql(withCondition(sql, condition.line));
    query.paramByName(SearchParameter).setAsString(condition.value);
    query.open();
    QCOMPARE(query.fieldByName("uf").asString(), "ZZ");
    query.next();
    QVERIFY(query.eof()); // exactly that row
    Query count;
    count.setSql({ "select count(*) n from koral_mat.estado" });
    count.open();
    // The inserted ZZ row is one of the 28, so the fixture has to start with 27 rows.
    QCOMPARE(count.fieldByName("n").asInteger(), 28); // nothing was deleted
}

QTEST_GUILESS_MAIN(tst_SearchStatement)
#include "tst_searchstatement.moc"
