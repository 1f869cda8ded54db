// The statement rules of the multi-select search, without a window or a database.

#include "framework/clausulas.h"
#include "search/multiselectsearch.h"

#include <QTest>

using namespace koral;

// Each rule under test is a plain function from values to a value, so the class has no init and no
// state; a new case is one more data row.
class tst_MultiSelectSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statementKeepsTheCallersTextWhole();
    void activeField_data();
    void activeField();
    void activeRestriction_data();
    void activeRestriction();
    void layout_data();
    void layout();
    void resultField_data();
    void resultField();
};

void tst_MultiSelectSearch::statementKeepsTheCallersTextWhole()
{
    // The text ends inside a line comment. If ") T" were appended to that same line, it would
    // become part of the comment and the outer select would never close.
    const QString sql = "select 0 sel, codigo\nfrom produto -- the caller's own comment";
    // The caller's line comment ends at its own line: the closing parenthesis is on the next.
    QCOMPARE(multiSelectStatement(sql),
             (QStringList { "SELECT T.*  FROM (", sql, ") T ", ClausulaWhere, ClausulaOrderBy }));
}

// An empty "named" means the caller gave no field, and then the statement's text decides; an empty
// "expected" means that no active field applies.
void tst_MultiSelectSearch::activeField_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a statement mentioning ativo in any case has the field ATIVO")
        << ""
        << "select codigo, Ativo from produto"
        << "ATIVO";
    // This pins a plain substring search: "inativo" contains "ativo", so the answer is ATIVO
    // although no field has that name.
    QTest::newRow("a word holding ativo counts too, as the statement's text is searched")
        << ""
        << "select codigo, inativo from produto"
        << "ATIVO";
    QTest::newRow("a field named by the caller wins over the text")
        << "SITUACAO"
        << "select codigo, ativo, situacao from produto"
        << "SITUACAO";
    QTest::newRow("a statement without it has none") << ""
                                                     << "select codigo from produto"
                                                     << "";
}

void tst_MultiSelectSearch::activeField()
{
    QFETCH(QString, named);
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    // The two members set here are what the rows vary; the others keep their defaults.
    TParametrosPesquisa parametros;
    parametros.Sql = sql;
    parametros.nomeCampoAtivo = named;
    QCOMPARE(activeFieldOf(parametros), expected);
}

void tst_MultiSelectSearch::activeRestriction_data()
{
    QTest::addColumn<bool>("ativos");
    QTest::addColumn<bool>("inativos");
    // True when a search condition already stands before the restriction, which decides between
    // AND and WHERE as its first word.
    QTest::addColumn<bool>("afterCondition");
    QTest::addColumn<QString>("expected");
    QTest::newRow("only Ativos continues the condition with the field equal to 1")
        << true << false << true << "AND \"Ativo\" = 1";
    QTest::newRow("only Inativos asks for 0") << false << true << true << "AND \"Ativo\" = 0";
    QTest::newRow("without a search condition it starts the WHERE clause")
        << true << false << false << "WHERE \"Ativo\" = 1";
    // With both boxes ticked, 1 and 0 are both wanted, so the result is empty and adds nothing to
    // the statement.
    QTest::newRow("both boxes restrict nothing") << true << true << true << "";
}

// The call names the namespace because this slot has the same name as the function and would hide
// it inside the class.
void tst_MultiSelectSearch::activeRestriction()
{
    QFETCH(bool, ativos);
    QFETCH(bool, inativos);
    QFETCH(bool, afterCondition);
    QFETCH(QString, expected);
    // The name as the query gives it, quoted: PostgreSQL folds unquoted names.
    QCOMPARE(koral::activeRestriction("Ativo", ativos, inativos, afterCondition), expected);
}

void tst_MultiSelectSearch::layout_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("multiSelect");
    QTest::addColumn<QString>("active");
    QTest::addColumn<bool>("refused");
    // Positions in the grid, not in the field list: 0 is the tick column and values start at 1.
    QTest::addColumn<QList<int>>("shownColumns");
    QTest::addColumn<QStringList>("searchFields");
    // The rows place the threshold between three value fields (false) and four (true).
    QTest::addColumn<bool>("sizeToContent");

    QTest::newRow("single mode leaves the tick column empty and starts at column 1")
        << QStringList { "A", "B" } << false << "" << false << QList<int> { 1, 2 }
        << QStringList { "A", "B" } << false;
    QTest::newRow("multi-select puts SEL in the tick column, out of the field list")
        << QStringList { "sel", "A", "B" } << true << "" << false << QList<int> { 0, 1, 2 }
        << QStringList { "A", "B" } << false;
    // Of five fields, SEL goes to the tick column and "Ativo" is set aside, leaving three values
    // in columns 1 to 3. The name matches ATIVO despite the different case.
    QTest::newRow("the active field shows in no value column nor in the field list")
        << QStringList { "SEL", "A", "B", "C", "Ativo" } << true << "ATIVO" << false
        << QList<int> { 0, 1, 2, 3 } << QStringList { "A", "B", "C" } << false;
    QTest::newRow("four value fields are sized to their contents")
        << QStringList { "A", "B", "C", "D" } << false << "" << false << QList<int> { 1, 2, 3, 4 }
        << QStringList { "A", "B", "C", "D" } << true;
    // The upper limit: eight values and the active field make nine besides SEL, so ten fields in
    // total are still accepted.
    QTest::newRow("nine fields besides SEL, the active one included, fit")
        << QStringList { "SEL", "1", "2", "3", "4", "5", "6", "7", "8", "ATIVO" } << true << "ATIVO"
        << false << QList<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8 }
        << QStringList { "1", "2", "3", "4", "5", "6", "7", "8" } << true;
    // For refused rows the last three values are fillers, since the test returns before comparing
    // them.
    QTest::newRow("ten fields in single mode are refused")
        << QStringList { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" } << false << "" << true
        << QList<int>() << QStringList() << false;
    QTest::newRow("ten fields besides SEL are refused")
        << QStringList { "SEL", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10" } << true << ""
        << true << QList<int>() << QStringList() << false;
    QTest::newRow("multi-select without SEL first is refused")
        << QStringList { "A", "SEL" } << true << "" << true << QList<int>() << QStringList()
        << false;
    // With an active field named, it has to be the last one selected; here it comes first.
    QTest::newRow("an active field that is not last is refused")
        << QStringList { "ATIVO", "A" } << false << "ATIVO" << true << QList<int>() << QStringList()
        << false;
    QTest::newRow("an active field the statement lacks is refused")
        << QStringList { "A" } << false << "ATIVO" << true << QList<int>() << QStringList()
        << false;
}

void tst_MultiSelectSearch::layout()
{
    QFETCH(QStringList, fields);
    QFETCH(bool, multiSelect);
    QFETCH(QString, active);
    QFETCH(bool, refused);
    QFETCH(QList<int>, shownColumns);
    QFETCH(QStringList, searchFields);
    QFETCH(bool, sizeToContent);

    const MultiSelectLayout layout = multiSelectLayout(fields, multiSelect, active);
    // A refusal is reported as a text, and an empty one means that the layout can be used.
    QCOMPARE(!layout.refusal.isEmpty(), refused);
    if (refused)
        return;
    // Turns the flag kept for each grid column into a list of positions, so that a failure prints
    // which columns differ.
    QList<int> shown;
    for (int column = 0; column < MultiSelectGrid::ColumnCount; ++column) {
        if (layout.shown.at(column))
            shown.append(column);
    }
    QCOMPARE(shown, shownColumns);
    // Every shown column shows its own field: the one at its position after the tick column.
    for (int column : shown)
        QCOMPARE(layout.binding.at(column), multiSelect ? column : column - 1);
    // The active field is bound to a column of its own although it is not among the shown ones.
    // With five fields its index is 4.
    if (!active.isEmpty())
        QCOMPARE(layout.binding.at(MultiSelectGrid::ActiveColumn), int(fields.size()) - 1);
    QCOMPARE(layout.searchFields, searchFields);
    QCOMPARE(layout.sizeToContent, sizeToContent);
}

// Callers count result fields from 1. Single mode subtracts 1 to get the index, while in
// multi-select mode SEL takes index 0, so the number is already the index.
void tst_MultiSelectSearch::resultField_data()
{
    QTest::addColumn<QVariant>("resultField");
    QTest::addColumn<bool>("multiSelect");
    QTest::addColumn<int>("expected"); // -1: nothing
    QTest::newRow("1 is the first field in single mode") << QVariant(1) << false << 0;
    QTest::newRow("1 is the field after SEL in multi-select mode") << QVariant(1) << true << 1;
    QTest::newRow("0 in multi-select mode would be SEL itself") << QVariant(0) << true << -1;
    QTest::newRow("a position past the fields") << QVariant(3) << false << -1;
    QTest::newRow("a Variant that is no number") << QVariant("abc") << false << -1;
}

void tst_MultiSelectSearch::resultField()
{
    QFETCH(QVariant, resultField);
    QFETCH(bool, multiSelect);
    QFETCH(int, expected);
    // The last argument is the number of fields. In single mode position 3 becomes index 2, the
    // first one past two fields.
    const std::optional<int> index = resultFieldIndex(resultField, multiSelect, 2);
    // No index is negative, so -1 can stand for an empty optional in the data table.
    QCOMPARE(index.value_or(-1), expected);
}

QTEST_MAIN(tst_MultiSelectSearch)
#include "tst_multiselectsearch.moc"
