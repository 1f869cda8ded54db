// The field-search dialogs on both engines: what a pick answers and how searches and sorts
// rewrite the statement.

#include "base/error.h"
#include "db/database.h"
#include "db/query.h"
#include "db/sqlcatalog.h"
#include "framework/clausulas.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "search/querytablemodel.h"
#include "search/tf_pesquisaglobal2.h"
#include "search/tf_pesquisaglobal5.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace koral;

namespace {

// Both aliases are quoted so that the titles keep their case on either engine; tests compare
// against "Nome" exactly. The text ends without a where or order by, so a test can append its own.
const QString states = "select uf \"UF\", nome \"Nome\" from koral_mat.estado";

// Runs the checks once the modal dialog is up; the checks end the pick themselves.
void whenShown(QDialog *dialog, std::function<void()> checks)
{
    // The zero timer fires when an event loop next runs, which is the one inside Open. Call this
    // just before the Open it serves: Open blocks until the dialog closes, so locals that the
    // checks capture by reference are still alive when they run.
    QTimer::singleShot(0, dialog, [dialog, checks] {
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        checks();
        // A failing QVERIFY or QCOMPARE inside the checks returns from the checks alone. Control
        // then reaches this line, which closes a dialog still open so that Open can return and the
        // test can end.
        if (dialog->isVisible())
            dialog->reject();
    });
}

// Joins one column's values from top to bottom, so a single comparison covers both which rows are
// listed and their order, as in "MS,RN,RS".
QString column(const QueryTableModel *model, int column)
{
    QStringList values;
    for (int row = 0; row < model->rowCount(); ++row)
        values.append(model->value(row, column).toString());
    return values.join(u',');
}

// The sum of the widths of the grid's shown columns.
int shownWidth(const QTableView *grid)
{
    int width = 0;
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        if (!grid->isColumnHidden(column))
            width += grid->columnWidth(column);
    }
    return width;
}

// What a column needs to show its title and every value whole.
int contentWidth(const QTableView *grid, int column)
{
    // QTableView redeclares sizeHintForColumn as protected, while the base class has it public,
    // hence the cast. The call is virtual and still runs the table's own version.
    return qMax(static_cast<const QAbstractItemView *>(grid)->sizeHintForColumn(column),
                grid->horizontalHeader()->sectionSizeHint(column));
}

// How many pixels of a picture are navy, the colour of the toolbar's captions.
int navyPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // Red and green must be low while blue is clearly present: (0, 0, 128) counts, a grey
            // such as (128, 128, 128) fails on red, and black fails on blue.
            if (colour.red() < 40 && colour.green() < 40 && colour.blue() > 90)
                ++count;
        }
    }
    return count;
}

} // namespace

// Each data row runs with its own database and a new pair of dialogs. Since init reads the engine
// from the current row, a new test needs a _data slot with an "engine" column, even if it has
// nothing else to vary.
class tst_FieldSearchDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void nothingChosen_data();
    void nothingChosen();
    void searchFindingOneRowChoosesIt_data() { koraltest::addEngineRows(); }
    void searchFindingOneRowChoosesIt();
    void searchFindingTwoRowsHandsTheKeysToTheGrid_data();
    void searchFindingTwoRowsHandsTheKeysToTheGrid();
    void hostileTextMatchesLiterally_data() { koraltest::addEngineRows(); }
    void hostileTextMatchesLiterally();
    void searchesAndSortsKeepEachOther_data() { koraltest::addEngineRows(); }
    void searchesAndSortsKeepEachOther();
    void orderFieldAndRowId_data() { koraltest::addEngineRows(); }
    void orderFieldAndRowId();
    void failingStatementRaisesBeforeShowing_data() { koraltest::addEngineRows(); }
    void failingStatementRaisesBeforeShowing();
    void columnsFitTheGrid_data();
    void columnsFitTheGrid();
    void disabledLocalizarLooksDisabled_data() { koraltest::addEngineRows(); }
    void disabledLocalizarLooksDisabled();

private:
    // Declared before the dialogs, so that default destruction, like cleanup, destroys them while
    // the fixture still exists.
    std::unique_ptr<koraltest::HostFixture> m_fixture;
    std::unique_ptr<TF_PesquisaGlobal2> m_dialog2;
    std::unique_ptr<TF_PesquisaGlobal5> m_dialog5;
};

void tst_FieldSearchDialogs::init()
{
    // Qt Test calls init once for each data row, after the row is selected, which is why a column
    // can be fetched here.
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
    // createForm hands back a plain pointer, and the unique_ptr takes ownership. Both dialogs are
    // created after the fixture has set up the database.
    m_dialog2.reset(createForm<TF_PesquisaGlobal2>());
    m_dialog5.reset(createForm<TF_PesquisaGlobal5>());
}

void tst_FieldSearchDialogs::cleanup()
{
    // The reverse of init: the dialogs and the queries they hold go first, then the fixture.
    m_dialog2.reset();
    m_dialog5.reset();
    m_fixture.reset();
}

void tst_FieldSearchDialogs::nothingChosen_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("how");
    // Two engines times three ways of leaving give six rows; "how" selects the branch taken in the
    // test.
    for (const char *engine : { "sqlite", "postgres" }) {
        for (const char *how : { "cancel", "esc", "ok on an empty list" })
            QTest::addRow("%s: %s", engine, how) << QString(engine) << QString(how);
    }
}

void tst_FieldSearchDialogs::nothingChosen()
{
    QFETCH(QString, how);
    // The casts give both pointers the one type the braced list needs. The steps then work on the
    // shared base, whose buttons, grid and query both dialogs have.
    for (FieldSearchDialog *dialog : { static_cast<FieldSearchDialog *>(m_dialog2.get()),
                                       static_cast<FieldSearchDialog *>(m_dialog5.get()) }) {
        whenShown(dialog, [&] {
            if (how == "cancel")
                dialog->B_Cancela->click();
            else if (how == "esc")
                QTest::keyClick(dialog->DBGrid1, Qt::Key_Escape);
            else
                dialog->B_OK->click();
        });
        // No state has the code XX, so this list is empty and OK has no row to answer with.
        const QString sql = how == "ok on an empty list" ? states + " where uf = 'XX'" : states;
        // The two Open methods take different arguments, the second dialog adding an order field,
        // so the call is chosen by comparing the pointer and cannot go through the base.
        const TaggedValue value = dialog == m_dialog2.get()
                                      ? m_dialog2->Open(sql, 1, 2, 1, pgWordSearch)
                                      : m_dialog5->Open(sql, 1, 2, 1, pgWordSearch, QString());
        QVERIFY(value.isNull());
        QVERIFY(!dialog->query()->active()); // closed before Open returns
    }
}

void tst_FieldSearchDialogs::searchFindingOneRowChoosesIt()
{
    // A search that leaves a single row accepts it and closes the dialog: Enter after "minas" is
    // the last action, and Open answers MG without a click on OK. The lower-case text still finds
    // "Minas Gerais".
    TF_PesquisaGlobal5 &dialog = *m_dialog5;
    whenShown(&dialog, [&] {
        QCOMPARE(dialog.ComboBox2->currentText(), "Iniciado"); // DefaultOperator 1
        QCOMPARE(dialog.ComboBox1->currentText(), "Nome"); // DefaultField 2
        // The search button follows the text: disabled while it is empty, enabled as soon as
        // something is typed.
        QVERIFY(!dialog.B_Localiza->isEnabled());
        QTest::keyClicks(dialog.Word_Search, "minas");
        QVERIFY(dialog.B_Localiza->isEnabled());
        QTest::keyClick(dialog.Word_Search, Qt::Key_Return);
    });
    QCOMPARE(dialog.Open(states, 1, 2, 1, pgWordSearch, QString()).toText(), "MG");

    // The instance serves every picker: the next pick starts with an empty text and the whole
    // list, and Enter there lists it again.
    whenShown(&dialog, [&] {
        QCOMPARE(dialog.Word_Search->text(), QString());
        QVERIFY(!dialog.B_Localiza->isEnabled());
        QCOMPARE(dialog.DBGrid1->model()->rowCount(), 27);
        QTest::keyClick(dialog.Word_Search, Qt::Key_Return);
        QCOMPARE(dialog.DBGrid1->model()->rowCount(), 27);
        // OK takes the current row, which is the first one after opening. The statement sorts by
        // uf, so the answer is AC.
        dialog.B_OK->click();
    });
    QCOMPARE(dialog.Open(states + " order by uf", 1, 2, 1, pgWordSearch, QString()).toText(), "AC");
    // The same operator number means different things in the two dialogs: 1 selects "Iniciado" in
    // TF_PesquisaGlobal5, but "Contendo" heads the list of TF_PesquisaGlobal2.
    QCOMPARE(m_dialog2->ComboBox2->itemText(0), "Contendo");
}

void tst_FieldSearchDialogs::searchFindingTwoRowsHandsTheKeysToTheGrid_data()
{
    QTest::addColumn<QString>("engine");
    // Key codes are kept as int, which QTest can store in a column without further registration,
    // and are turned back into Qt::Key when pressed.
    QTest::addColumn<QList<int>>("keys"); // pressed after the search, before Enter
    QTest::addColumn<QString>("chosen");
    // "rio" finds RN, RS and RJ in this order: byte order puts "Rio Grande" before "Rio de".
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: Enter picks the first row found", engine)
            << QString(engine) << QList<int>() << "RN";
        QTest::addRow("%s: Down moves to the second row", engine)
            << QString(engine) << QList<int> { Qt::Key_Down } << "RS";
        QTest::addRow("%s: Down twice and Up come back to the second row", engine)
            << QString(engine) << QList<int> { Qt::Key_Down, Qt::Key_Down, Qt::Key_Up } << "RS";
        // From row 0 (RN), the first Down reaches RS and the second RJ, the last of the three
        // rows.
        QTest::addRow("%s: Down twice reaches the last row", engine)
            << QString(engine) << QList<int> { Qt::Key_Down, Qt::Key_Down } << "RJ";
    }
}

// With more than one row found, Enter in the search text must not close the dialog. It selects row
// 0 and moves the focus to the grid, so that the next keys move through the rows and a second
// Enter chooses.
void tst_FieldSearchDialogs::searchFindingTwoRowsHandsTheKeysToTheGrid()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, chosen);
    TF_PesquisaGlobal5 &dialog = *m_dialog5;
    whenShown(&dialog, [&] {
        QTest::keyClicks(dialog.Word_Search, "rio");
        QTest::keyClick(dialog.Word_Search, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.DBGrid1->model()->rowCount(), 3);
        QCOMPARE(dialog.DBGrid1->currentIndex().row(), 0);
        QCOMPARE(QApplication::focusWidget(), dialog.DBGrid1);
        // The keys go to whichever widget has the focus, not to the grid by name, so the test also
        // proves that the search handed the focus over.
        for (const int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QCOMPARE(dialog.Open(states + " order by nome", 1, 2, 1, pgWordSearch, QString()).toText(),
             chosen);
}

void tst_FieldSearchDialogs::hostileTextMatchesLiterally()
{
    // The text mixes a quote, a percent sign, one backslash (doubled for C++), a semicolon and a
    // second statement. The row ZZ is found only if each of these is compared as an ordinary
    // character.
    const QString hostile = "Sant'Ana 50% \\ ; delete from koral_mat.estado; --";
    Query insert;
    insert.setSql({ "insert into koral_mat.estado (uf, nome) values ('ZZ', :nome)" });
    // Stored through a parameter, so the row holds exactly the text that is searched for later.
    insert.paramByName("nome").setAsString(hostile);
    insert.execSql();

    TF_PesquisaGlobal5 &dialog = *m_dialog5;
    whenShown(&dialog, [&] {
        // The operator is picked by its caption, which keeps the test independent of its position
        // in the list.
        dialog.ComboBox2->setCurrentIndex(dialog.ComboBox2->findText("="));
        dialog.RB_Identico->setChecked(true);
        dialog.Word_Search->setText(hostile);
        QTest::keyClick(dialog.Word_Search, Qt::Key_Return);
    });
    QCOMPARE(dialog.Open(states, 1, 2, 1, pgWordSearch, QString()).toText(), "ZZ");
    Query count;
    count.setSql({ "select count(*) n from koral_mat.estado" });
    count.open();
    // The 27 states plus the row ZZ make 28. Had the delete inside the text run, the count would
    // be 0.
    QCOMPARE(count.fieldByName("n").asInteger(), 28);
}

// Follows one statement through search, search, sort and search. Each step must replace its own
// clause and leave the other alone, so there is one WHERE line and one ORDER BY throughout.
void tst_FieldSearchDialogs::searchesAndSortsKeepEachOther()
{
    TF_PesquisaGlobal2 &dialog = *m_dialog2;
    whenShown(&dialog, [&] {
        QCOMPARE(dialog.ComboBox2->currentText(), "Contendo");
        dialog.Word_Search->setText("sul");
        dialog.B_Pesquisa->click();
        dialog.Word_Search->setText("do");
        dialog.B_Pesquisa->click(); // a second search replaces the condition
        // The statement is kept as a list of lines, so counting the lines that begin with WHERE
        // shows whether the second search replaced the first. Had both conditions applied, "sul"
        // and "do" would leave two rows, not three.
        const QStringList sql = dialog.query()->sql();
        QCOMPARE(sql.filter(QRegularExpression("^WHERE ")).size(), 1);
        const auto *model = static_cast<const QueryTableModel *>(dialog.DBGrid1->model());
        QCOMPARE(model->rowCount(),
                 3); // Mato Grosso do Sul, Rio Grande do Norte, Rio Grande do Sul
        // A title click sorts and keeps the condition; a search then keeps the sort.
        QTest::mouseClick(
            dialog.DBGrid1->horizontalHeader()->viewport(),
            Qt::LeftButton,
            {},
            QPoint(dialog.DBGrid1->horizontalHeader()->sectionViewportPosition(1) + 5, 5));
        // Sorted by name, Mato Grosso do Sul comes first. The caller's "uf desc" would give
        // RS,RN,MS, so the clicked title has replaced that order.
        QCOMPARE(column(model, 0), "MS,RN,RS");
        QCOMPARE(dialog.query()->sql().last(), "ORDER BY \"Nome\"");
        QCOMPARE(dialog.query()->sql().filter(QRegularExpression("^WHERE ")).size(), 1);
        dialog.Word_Search->setText("grande");
        dialog.B_Pesquisa->click();
        QCOMPARE(column(model, 0), "RN,RS");
        QCOMPARE(dialog.query()->sql().last(), "ORDER BY \"Nome\"");
        QCOMPARE(dialog.query()->sql().filter(ClausulaOrderBy).size(), 1);
    });
    // The checks choose nothing, so whenShown rejects the dialog and Open answers null.
    QVERIFY(dialog.Open(states + " order by uf desc", 1, 2, 1, pgWordSearch).isNull());
}

void tst_FieldSearchDialogs::orderFieldAndRowId()
{
    // ROWID comes first, with the same value as UF, so the test can tell which column is hidden
    // while the answer stays readable.
    const QString withRowId = "select uf \"ROWID\", nome \"Nome\", uf \"UF\" from koral_mat.estado";
    TF_PesquisaGlobal5 &dialog = *m_dialog5;
    whenShown(&dialog, [&] {
        const auto *model = static_cast<const QueryTableModel *>(dialog.DBGrid1->model());
        QVERIFY(model->value(0, 1).toString() == "Acre"); // ordered by Nome from the start
        QVERIFY(dialog.DBGrid1->isColumnHidden(0));
        // Three fields are selected and two are offered: a hidden ROWID cannot be searched, yet it
        // still counts when the default field is given by position.
        QCOMPARE(dialog.ComboBox1->count(), 2);
        QCOMPARE(dialog.ComboBox1->findText("ROWID"), -1);
        QCOMPARE(dialog.ComboBox1->currentText(), "Nome"); // position 2 counted with ROWID
        dialog.B_OK->click();
    });
    QCOMPARE(dialog.Open(withRowId, 1, 2, 1, pgWordSearch, "Nome").toText(),
             "AC"); // ROWID returned

    TF_PesquisaGlobal2 &plain = *m_dialog2;
    whenShown(&plain, [&] {
        QVERIFY(!plain.DBGrid1->isColumnHidden(0)); // shown in this dialog
        QVERIFY(!plain.Panel_Pesquisa->isVisible()); // pgSingle: no search panel
        QVERIFY(!plain.Pesquisar1->isEnabled());
        plain.B_Cancela->click();
    });
    // The same statement in the other dialog, which gives ROWID no special treatment in its grid.
    // The answer is of no interest here, so it is dropped.
    plain.Open(withRowId, 1, 2, 1, pgSingle);
}

void tst_FieldSearchDialogs::failingStatementRaisesBeforeShowing()
{
    // No whenShown here: the exception leaves Open before the dialog is shown, so there is no
    // modal loop to end.
    QVERIFY_THROWS_EXCEPTION(
        Error,
        m_dialog5->Open("select * from koral_mat.nao_existe", 1, 1, 1, pgWordSearch, QString()));
    QVERIFY(!m_dialog5->isVisible());
}

void tst_FieldSearchDialogs::columnsFitTheGrid_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("description");
    // Tells whether the description column is expected to be wide enough for its longest value.
    QTest::addColumn<bool>("descriptionWhole");
    const QString longName
        = "Compra para industrialização ou produção rural em operação com mercadoria sujeita ao "
          "regime de substituição tributária, com destino a estabelecimento de outra unidade";
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: short descriptions show whole and the last column fills the grid",
                      engine)
            << QString(engine) << "Compra para comercialização" << true;
        QTest::addRow("%s: a description longer than the grid takes the room the others leave",
                      engine)
            << QString(engine) << longName << false;
    }
}

void tst_FieldSearchDialogs::columnsFitTheGrid()
{
    QFETCH(QString, description);
    QFETCH(bool, descriptionWhole);
    Query insert;
    // Two rows with short values around the description: 1102 takes the text under test, while
    // 1556 stays the same in each case.
    insert.setSql({ "insert into koral_mat.natureza_operacao (codigo_natureza_operacao, nome, "
                    "ativo, operacao) values (1102, :nome, 1, 'E'), (1556, 'Uso e consumo', 1, "
                    "'E')" });
    insert.paramByName("nome").setAsString(description);
    insert.execSql();

    TF_PesquisaGlobal5 &dialog = *m_dialog5;
    // Shared by both measurements, before and after the resize. The outer columns must show their
    // contents whole, and the description takes what is left.
    const auto check = [&] {
        const QTableView *grid = dialog.DBGrid1;
        const int cfop = 0, name = 1, operation = 2;
        // No empty part on the right, and nothing hidden past it.
        QCOMPARE(shownWidth(grid), grid->viewport()->width());
        QVERIFY(grid->columnWidth(cfop) >= contentWidth(grid, cfop));
        QVERIFY(grid->columnWidth(operation) >= contentWidth(grid, operation));
        QVERIFY(grid->columnWidth(name) > grid->horizontalHeader()->sectionSizeHint(name));
        // Checked in both directions: a long description must really be cut, otherwise the columns
        // could not add up to the width of the grid.
        QCOMPARE(grid->columnWidth(name) >= contentWidth(grid, name), descriptionWhole);
    };
    whenShown(&dialog, [&] {
        check();
        // The columns follow the window's width.
        dialog.resize(dialog.width() + 150, dialog.height());
        // The resize reaches the grid through events, so they are processed before the columns are
        // measured again.
        QApplication::processEvents();
        check();
        dialog.B_Cancela->click();
    });
    // The statement comes from the catalogue in the dialect of the engine under test, as a list of
    // lines; Open takes one string, so they are joined.
    const QString sql = sqlStatement("pesquisa_cfop", dialog.query()->dialect()).join('\n');
    dialog.Open(sql, 1, 2, 1, pgWordSearch, QString());
}

void tst_FieldSearchDialogs::disabledLocalizarLooksDisabled()
{
    TF_PesquisaGlobal5 &dialog = *m_dialog5;
    whenShown(&dialog, [&] {
        QToolButton *button = dialog.B_Localiza;
        QVERIFY(!button->isEnabled());
        // The picture is taken now, while the text is empty, because typing enables the button and
        // changes how it is drawn.
        const QImage disabled = button->grab().toImage();
        // The palette is checked as well as the pixels: its disabled caption colour must differ
        // from the active one.
        QVERIFY(button->palette().color(QPalette::Disabled, QPalette::ButtonText)
                != button->palette().color(QPalette::Active, QPalette::ButtonText));
        QTest::keyClicks(dialog.Word_Search, "rio");
        QVERIFY(button->isEnabled());
        const QImage enabled = button->grab().toImage();
        // Navy caption only while it can be clicked.
        QVERIFY(navyPixels(enabled) > 20);
        // The picture of the enabled button has already shown that navy is detected, so a count of
        // 0 here means the disabled caption is drawn in another colour.
        QCOMPARE(navyPixels(disabled), 0);
        dialog.B_Cancela->click();
    });
    dialog.Open(states, 1, 2, 1, pgWordSearch, QString());
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after the class.
QTEST_MAIN(tst_FieldSearchDialogs)
#include "tst_fieldsearchdialogs.moc"
