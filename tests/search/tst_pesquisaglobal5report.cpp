// The multi-select search dialog on both engines: what a call answers, the active boxes, the
// ticks, the grid's columns and colours, and the statements it refuses.

#include "db/database.h"
#include "db/query.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "modalanswerer.h"
#include "search/tf_pesquisaglobal5report.h"
#include "search/tickedrowsmodel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

using namespace koral;

using Answer = std::optional<QStringList>;
// An Answer keeps two outcomes apart: no value means the call was cancelled or refused, while an
// empty list means it was confirmed with no row ticked. Checks must therefore test has_value() and
// the list separately.
Q_DECLARE_METATYPE(Answer)

namespace {

const char *const Engines[] = { "sqlite", "postgres" };

// Five products: B2 and E5 come with SEL 1; C3 and E5 are inactive.
const QString WithSel = "select sel \"SEL\", codigo \"CODIGO\", nome \"NOME\" "
                        "from koral_mat.produto_teste order by codigo";
// The constant 0 hides the stored sel values, so B2 and E5 start unticked here although the table
// holds 1 for them.
const QString NothingTicked = "select 0 \"SEL\", codigo \"CODIGO\", nome \"NOME\" "
                              "from koral_mat.produto_teste order by codigo";
// Without SEL the code is field 0 for value(), whereas in the two statements above it is field 1.
// The helpers below depend on that difference.
const QString Single = "select codigo \"CODIGO\", nome \"NOME\" "
                       "from koral_mat.produto_teste order by codigo";
// ATIVO stands last because the dialog refuses a statement whose active field comes earlier.
const QString WithActive = "select codigo \"CODIGO\", nome \"NOME\", ativo \"ATIVO\" "
                           "from koral_mat.produto_teste order by codigo";

// Streams the engine as the row's first cell and returns the row, so the caller goes on with the
// remaining cells. The data function must therefore declare "engine" as its first column.
QTestData &engineRow(const char *engine, const char *sentence)
{
    return QTest::addRow("%s: %s", engine, sentence) << QString::fromLatin1(engine);
}

// Here field counts the statement's fields from 0, SEL included: the code is 0 with Single or
// WithActive and 1 with WithSel or NothingTicked.
QStringList column(const TickedRowsModel *model, int field)
{
    QStringList values;
    for (int row = 0; row < model->rowCount(); ++row)
        values.append(model->value(row, field).toString());
    return values;
}

// Reads the code from field 1, so it fits only statements that begin with SEL and CODIGO. The
// codes come in row order, not in the order in which they were ticked.
QStringList tickedCodes(const TickedRowsModel *model)
{
    QStringList codes;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->isTicked(row))
            codes.append(model->value(row, 1).toString());
    }
    return codes;
}

// The colour is asked of model column 1 but the code of field 0, because index() and value()
// number differently. It suits statements that start with CODIGO and have no SEL.
QStringList redCodes(const TickedRowsModel *model)
{
    QStringList codes;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QColor colour = model->index(row, 1).data(Qt::ForegroundRole).value<QColor>();
        if (colour == QColor(Qt::red))
            codes.append(model->value(row, 0).toString());
    }
    return codes;
}

// Walks the value columns from left to right and leaves out the hidden ones, so the result checks
// both which titles show and their order.
QStringList visibleValueColumns(const TF_PesquisaGlobal5Report &dialog)
{
    QStringList titles;
    for (int column = MultiSelectGrid::FirstValueColumn; column <= MultiSelectGrid::LastValueColumn;
         ++column) {
        if (!dialog.cxGrid1->isColumnHidden(column))
            titles.append(
                dialog.rows()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    return titles;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so every row gets its own tables and a
// new dialog. What one row ticks, types or inserts cannot reach the next; only repeated calls
// within one test share a dialog.
class tst_PesquisaGlobal5Report : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Reads the "engine" column of the current data row, so each test function here needs a _data
    // partner that supplies it.
    void init();
    void cleanup();
    void answers_data();
    void answers();
    void nothingAnsweredAndTheNextCallStartsFromTheDefaults_data();
    void nothingAnsweredAndTheNextCallStartsFromTheDefaults();
    void searchFindingTwoRowsHandsTheKeysToTheGrid_data();
    void searchFindingTwoRowsHandsTheKeysToTheGrid();
    void activeBoxes_data();
    void activeBoxes();
    void invertingTwiceRestoresTicksAndCurrentRow_data() { koraltest::addEngineRows(); }
    void invertingTwiceRestoresTicksAndCurrentRow();
    void ticksNeverReachTheDatabase_data() { koraltest::addEngineRows(); }
    void ticksNeverReachTheDatabase();
    void columnWidths_data();
    void columnWidths();
    void selectedRowColours_data() { koraltest::addEngineRows(); }
    void selectedRowColours();
    void searchTextIsBound_data() { koraltest::addEngineRows(); }
    void searchTextIsBound();

private:
    // Runs Open with the actions done on the shown window; whatever they leave open is cancelled
    // so that a failing check cannot hang the test. A window that ends by itself while it is
    // being shown runs no actions.
    Answer pick(const std::function<void()> &actions);

    // Declared before the dialog, so that even without cleanup() the members would be destroyed in
    // the right order, the dialog first.
    std::unique_ptr<koraltest::HostFixture> m_fixture;
    // Owns the dialog for one data row. The same instance is opened more than once in some tests,
    // to see what a call leaves behind for the next.
    std::unique_ptr<TF_PesquisaGlobal5Report> m_dialog;
};

void tst_PesquisaGlobal5Report::init()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    // The fixture has to stand before the queries below, which name no connection of their own.
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
    Query create;
    create.setSql({ "create table koral_mat.produto_teste (sel integer, codigo varchar(10), "
                    "nome varchar(60), grupo varchar(20), ativo integer)" });
    create.execSql();
    // The codes rise with the rows, so "order by codigo" puts A1 to E5 at rows 0 to 4. The
    // expected lists and the row numbers in the tests rest on this, and so do the letters in the
    // names: only Arroz and Trigo contain an "r".
    Query insert;
    insert.setSql({ "insert into koral_mat.produto_teste (sel, codigo, nome, grupo, ativo) values "
                    "(0, 'A1', 'Arroz', 'Grãos', 1), (1, 'B2', 'Feijão', 'Grãos', 1), "
                    "(0, 'C3', 'Milho', 'Grãos', 0), (0, 'D4', 'Trigo', 'Farinhas', 1), "
                    "(1, 'E5', 'Aveia', 'Farinhas', 0)" });
    insert.execSql();
    // createForm hands back a plain pointer, and the unique_ptr takes it over here.
    m_dialog.reset(createForm<TF_PesquisaGlobal5Report>());
}

// The dialog goes first, while the fixture it worked with still exists.
void tst_PesquisaGlobal5Report::cleanup()
{
    m_dialog.reset();
    m_fixture.reset();
}

// Open returns only when the dialog has answered, so the actions are queued beforehand with a zero
// timer and run from the event loop inside Open. The parameters must be set before this call.
Answer tst_PesquisaGlobal5Report::pick(const std::function<void()> &actions)
{
    TF_PesquisaGlobal5Report *dialog = m_dialog.get();
    // Shared rather than a plain local, because a timer may still hold a copy of the closure after
    // this function has returned.
    auto done = std::make_shared<bool>(false);
    // The closure reschedules itself through a weak reference: this call owns it, so a copy still
    // queued when the dialog has answered holds nothing alive and does nothing.
    auto act = std::make_shared<std::function<void()>>();
    *act = [dialog, actions, self = std::weak_ptr(act), done] {
        // Locking keeps the function object alive until this run ends and gives the copy needed
        // for another try. A failed lock means pick() has already returned.
        const std::shared_ptr<std::function<void()>> alive = self.lock();
        if (*done || !alive)
            return;
        const QWindow *window = dialog->windowHandle();
        // The first tick can come before the window exists or is shown, or while another modal
        // widget is in front. In those cases the closure queues itself again instead of sending
        // keys to a window that cannot take them.
        if (!window || !window->isVisible() || QApplication::activeModalWidget() != dialog) {
            // With the dialog as context object, Qt drops the pending call if the dialog is
            // destroyed first.
            QTimer::singleShot(0, dialog, *alive);
            return;
        }
        // The wait processes events, so the dialog may close by itself meanwhile. That is why
        // failing to become active counts as an error only while the dialog is still visible.
        if (QTest::qWaitForWindowActive(dialog))
            actions();
        else if (dialog->isVisible())
            QTest::qFail("the dialog did not become active", __FILE__, __LINE__);
        // A failing QCOMPARE returns from the actions alone and leaves the dialog open. Rejecting
        // it here lets Open return, and the failure is reported instead of the test waiting on.
        if (dialog->isVisible())
            dialog->reject();
    };
    QTimer::singleShot(0, dialog, *act);
    // Blocks here while the queued closure does its work. The flag set right after it turns any
    // copy that is still queued into a no-op.
    const Answer answer = dialog->Open();
    *done = true;
    // Holds for each call, whether it was confirmed, cancelled or refused before showing: the
    // dialog must not leave its query open.
    if (dialog->query()->active())
        QTest::qFail("the query is still open", __FILE__, __LINE__);
    return answer;
}

// Each row gives the mode, the statement, the result field, one named action and the list expected
// back. The action names are matched as text in answers(), so a new name needs a branch there.
void tst_PesquisaGlobal5Report::answers_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("multiSelect");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("resultField");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    for (const char *engine : Engines) {
        engineRow(engine, "multi-select OK with nothing ticked answers an empty list")
            << true << NothingTicked << 1 << "ok" << QStringList();
        engineRow(engine, "the rows SEL ticks answer in the statement's order")
            << true << WithSel << 1 << "ok" << QStringList { "B2", "E5" };
        // SEL does not count and the numbering starts at 1: field 1 is CODIGO and field 2 is NOME,
        // so the ticked B2 and E5 answer "Feijão" and "Aveia".
        engineRow(engine, "ResultField counts the fields after SEL")
            << true << WithSel << 2 << "ok" << QStringList { "Feijão", "Aveia" };
        // C3 is ticked last yet answers between B2 and E5, since the list follows the rows and not
        // the order of ticking.
        engineRow(engine, "space in the tick column ticks the third row")
            << true << WithSel << 1 << "space on the third row" << QStringList { "B2", "C3", "E5" };
        engineRow(engine, "Selecionar Todos answers every row")
            << true << WithSel << 1 << "select all" << QStringList { "A1", "B2", "C3", "D4", "E5" };
        engineRow(engine, "Desmarcar Todos answers an empty list")
            << true << WithSel << 1 << "unselect all" << QStringList();
        engineRow(engine, "Inverter Seleção answers the rows that were not ticked")
            << true << WithSel << 1 << "invert" << QStringList { "A1", "C3", "D4" };
        // A1 starts unticked and must end ticked exactly once. If both the click and the
        // double-click switched the tick, it would drop out of the list again.
        engineRow(engine, "a double-click ticks the row and confirms")
            << true << WithSel << 1 << "double-click the first row"
            << QStringList { "A1", "B2", "E5" };
        // The replacement puts a where clause in front of the ordering and leaves only C3. The
        // dialog then answers without waiting for the user, so the action is "nothing" and must
        // never run.
        engineRow(engine, "a single-row list answers its row unticked, ending by itself")
            << true << QString(NothingTicked).replace("order by", "where codigo = 'C3' order by")
            << 1 << "nothing" << QStringList { "C3" };
        // The typed word is in lower case and the stored name is "Milho", so this row also needs
        // the search to ignore case.
        engineRow(engine, "a search narrowing to one row confirms with it unticked")
            << true << NothingTicked << 1 << "search milho" << QStringList { "C3" };
        engineRow(engine, "single mode answers the current row's field")
            << false << Single << 2 << "third row" << QStringList { "Milho" };
        engineRow(engine, "single mode Enter in the grid confirms")
            << false << Single << 1 << "enter" << QStringList { "A1" };
        engineRow(engine, "single mode a double-click confirms the clicked row")
            << false << Single << 1 << "double-click the first row" << QStringList { "A1" };
        // Differs from multi-select, where OK with nothing ticked gives a list of no entries. Here
        // the list has one entry, an empty string.
        engineRow(engine, "single mode OK on an empty list answers one empty entry")
            << false << QString(Single).replace("order by", "where 1 = 0 order by") << 1 << "ok"
            << QStringList { QString() };
    }
}

void tst_PesquisaGlobal5Report::answers()
{
    QFETCH(bool, multiSelect);
    QFETCH(QString, sql);
    QFETCH(int, resultField);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);

    TF_PesquisaGlobal5Report &dialog = *m_dialog;
    dialog.parametrosPesquisa.Sql = sql;
    dialog.parametrosPesquisa.ResultField = resultField;
    dialog.parametrosPesquisa.utilizaMultiplasSelecao = multiSelect;
    dialog.Word_Search->clear();
    // Tells whether the actions ran, which the answer alone cannot show for a dialog that ends by
    // itself.
    bool acted = false;
    const Answer answer = pick([&] {
        acted = true;
        QTableView *grid = dialog.cxGrid1;
        // The mode must show in both places: the panel with the tick buttons and the tick column
        // appear together or not at all.
        QCOMPARE(dialog.pnlMultiplasSelecao->isVisible(), multiSelect);
        QCOMPARE(grid->isColumnHidden(MultiSelectGrid::TickColumn), !multiSelect);
        // visualRect gives viewport coordinates, which is why the mouse events below go to the
        // viewport and not to the grid itself.
        const QPoint firstRow = grid->visualRect(dialog.rows()->index(0, 2)).center();
        if (action == "ok") {
            dialog.B_OK->click();
        } else if (action == "enter") {
            QTest::keyClick(grid, Qt::Key_Return);
        } else if (action == "space on the third row") {
            // Space acts on the current cell, so the grid needs the focus and the tick column of
            // row 2 must be current before the key is sent.
            grid->setFocus();
            grid->setCurrentIndex(dialog.rows()->index(2, MultiSelectGrid::TickColumn));
            QTest::keyClick(grid, Qt::Key_Space);
            dialog.B_OK->click();
        } else if (action == "select all") {
            dialog.btnSelecionarTodos->click();
            dialog.B_OK->click();
        } else if (action == "unselect all") {
            dialog.btnDesmarcarTodos->click();
            dialog.B_OK->click();
        } else if (action == "invert") {
            dialog.btnInverterSelecao->click();
            dialog.B_OK->click();
        } else if (action == "double-click the first row") {
            // As the window system sends it: a click, then the double-click.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, firstRow);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, firstRow);
        } else if (action == "search milho") {
            // Enter starts the search. As a single row is left, the dialog confirms by itself, and
            // this branch presses no OK.
            QTest::keyClicks(dialog.Word_Search, "milho");
            QTest::keyClick(dialog.Word_Search, Qt::Key_Return);
        } else if (action == "third row") {
            // Two Downs lead from row 0 to row 2, which is C3, so result field 2 gives "Milho".
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Down);
            QTest::keyClick(grid, Qt::Key_Down);
            QTest::keyClick(grid, Qt::Key_Return);
        }
    });
    QCOMPARE(acted, action != "nothing");
    // Must precede the comparison, because dereferencing an optional without a value is undefined.
    QVERIFY(answer.has_value());
    QCOMPARE(*answer, expected);
}

// The column "shown" separates calls that end after the window appeared from those refused before
// it. A refused call never runs its action, so the "ok" in those rows is only a filler.
void tst_PesquisaGlobal5Report::nothingAnsweredAndTheNextCallStartsFromTheDefaults_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("multiSelect");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("resultField");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("shown");
    // One field more than the grid has room for: nine value fields still fit, as the column width
    // test shows.
    const QString tenFields = "select codigo a1, codigo a2, codigo a3, codigo a4, codigo a5, "
                              "codigo a6, codigo a7, codigo a8, codigo a9, codigo a10 "
                              "from koral_mat.produto_teste";
    for (const char *engine : Engines) {
        engineRow(engine, "Cancela answers nothing") << true << WithSel << 1 << "cancel" << true;
        engineRow(engine, "Esc in the grid answers nothing")
            << true << WithSel << 1 << "esc grid" << true;
        engineRow(engine, "Esc in the search text answers nothing")
            << false << Single << 1 << "esc text" << true;
        // Needs the statement with ATIVO, since the boxes that receive the key belong to the panel
        // for active rows.
        engineRow(engine, "Esc on the active boxes answers nothing")
            << false << WithActive << 1 << "esc box" << true;
        // WithSel has two fields after SEL, so 3 is one too many. The window still opens, and only
        // the OK ends without an answer.
        engineRow(engine, "a ResultField past the fields answers nothing")
            << true << WithSel << 3 << "ok" << true;
        engineRow(engine, "a statement that fails answers nothing before showing")
            << false << "select * from koral_mat.nao_existe" << 1 << "ok" << false;
        engineRow(engine, "ten fields in single mode do not fit the grid")
            << false << tenFields << 1 << "ok" << false;
        // Puts SEL in front of the same ten fields. SEL is not counted as a value field, so ten
        // are still left and the call is refused.
        engineRow(engine, "ten fields besides SEL do not fit the grid")
            << true << QString(tenFields).replace("select ", "select 0 \"SEL\", ") << 1 << "ok"
            << false;
        engineRow(engine, "multi-select without SEL first is refused")
            << true << Single << 1 << "ok" << false;
        engineRow(engine, "an active field that is not last is refused")
            << false << "select ativo \"ATIVO\", codigo \"CODIGO\" from koral_mat.produto_teste"
            << 1 << "ok" << false;
        // The word ativo occurs only in the where clause here, while the selected fields do not
        // include it.
        engineRow(engine, "a statement mentioning ativo without the field is refused")
            << false << "select codigo \"CODIGO\" from koral_mat.produto_teste where ativo = 1" << 1
            << "ok" << false;
    }
}

void tst_PesquisaGlobal5Report::nothingAnsweredAndTheNextCallStartsFromTheDefaults()
{
    QFETCH(bool, multiSelect);
    QFETCH(QString, sql);
    QFETCH(int, resultField);
    QFETCH(QString, action);
    QFETCH(bool, shown);

    TF_PesquisaGlobal5Report &dialog = *m_dialog;
    TParametrosPesquisa &parameters = dialog.parametrosPesquisa;
    parameters.Sql = sql;
    parameters.ResultField = resultField;
    // This and the next two values differ on purpose from the defaults 2, 3 and pgWordSearch, so
    // that the checks after the call can tell a reset from values that were never touched.
    parameters.DefaultField = 1;
    parameters.DefaultOperator = 4;
    parameters.Style = pgSingle;
    parameters.utilizaMultiplasSelecao = multiSelect;
    bool acted = false;
    const Answer answer = pick([&] {
        acted = true;
        if (action == "cancel")
            dialog.B_Cancela->click();
        else if (action == "esc grid")
            QTest::keyClick(dialog.cxGrid1, Qt::Key_Escape);
        else if (action == "esc text")
            QTest::keyClick(dialog.Word_Search, Qt::Key_Escape);
        else if (action == "esc box")
            QTest::keyClick(dialog.chkInativos, Qt::Key_Escape);
        else
            dialog.B_OK->click();
    });
    QVERIFY(!answer.has_value());
    // True for a cancelled window, false for a statement refused before showing. Both kinds must
    // pass the same reset checks below.
    QCOMPARE(acted, shown);

    // From here on the parameters must be back at their defaults, even where the call failed. A
    // caller may therefore set only what it needs, but has to set it again for each call.
    QCOMPARE(parameters.Sql, QString());
    QCOMPARE(parameters.ResultField, QVariant(1));
    QCOMPARE(parameters.DefaultField, QVariant(2));
    QCOMPARE(parameters.DefaultOperator, QVariant(3));
    QCOMPARE(parameters.nomeCampoAtivo, QString());
    QCOMPARE(parameters.Style, pgWordSearch);
    QVERIFY(!parameters.utilizaMultiplasSelecao);

    // The next call sets only its statement: single mode, first field, second field searched
    // with "Contendo", no active panel.
    parameters.Sql = Single;
    dialog.Word_Search->clear();
    const Answer next = pick([&] {
        QVERIFY(!dialog.pnlMultiplasSelecao->isVisible());
        QVERIFY(!dialog.pnlAtivo->isVisible());
        // The default field 2 selects NOME, because the combo's fields are counted from 1, and the
        // default operator 3 selects "Contendo".
        QCOMPARE(dialog.ComboBox1->currentText(), "NOME");
        QCOMPARE(dialog.ComboBox2->currentText(), "Contendo");
        QTest::keyClick(dialog.cxGrid1, Qt::Key_Down);
        dialog.B_OK->click();
    });
    // One Down moves from A1 to B2, and the default result field 1 returns the code. B2 thus
    // confirms both defaults at once.
    QCOMPARE(next, Answer(QStringList { "B2" }));
}

void tst_PesquisaGlobal5Report::searchFindingTwoRowsHandsTheKeysToTheGrid_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QList<int>>("keys"); // pressed after the search, before Enter
    QTest::addColumn<QString>("chosen");
    // "r" in the names finds Arroz (A1) and Trigo (D4).
    for (const char *engine : Engines) {
        engineRow(engine, "Enter picks the first row found") << QList<int>() << "A1";
        engineRow(engine, "Down moves to the second row") << QList<int> { Qt::Key_Down } << "D4";
        engineRow(engine, "Down and Up come back to the first row")
            << QList<int> { Qt::Key_Down, Qt::Key_Up } << "A1";
    }
}

// Two hits must leave the dialog open and move the focus from the search text to the grid, so that
// the user can choose by keyboard without touching the mouse.
void tst_PesquisaGlobal5Report::searchFindingTwoRowsHandsTheKeysToTheGrid()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, chosen);
    TF_PesquisaGlobal5Report &dialog = *m_dialog;
    dialog.parametrosPesquisa.Sql = Single;
    dialog.parametrosPesquisa.ResultField = 1;
    const Answer answer = pick([&] {
        QTest::keyClicks(dialog.Word_Search, "r");
        QTest::keyClick(dialog.Word_Search, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        // Also fixes the default search: "Contendo" on NOME, since neither the field nor the
        // operator is set here.
        QCOMPARE(column(dialog.rows(), 0), (QStringList { "A1", "D4" }));
        QCOMPARE(QApplication::focusWidget(), dialog.cxGrid1);
        // The keys go to whichever widget has the focus and not directly to the grid, so the
        // sequence works only if the search really moved it.
        for (const int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QCOMPARE(answer, Answer(QStringList { chosen }));

    // The instance serves every caller: the next call starts with an empty text, every row listed.
    dialog.parametrosPesquisa.Sql = Single;
    bool shown = false;
    // The "r" typed in the first call is not cleared by the test. The empty text seen here must
    // come from the dialog.
    const Answer next = pick([&] {
        shown = true;
        QCOMPARE(dialog.Word_Search->text(), QString());
        // With no text there is nothing to search for, so the search button stays disabled.
        QVERIFY(!dialog.B_Localiza->isEnabled());
        QCOMPARE(dialog.rows()->rowCount(), 5);
        dialog.B_Cancela->click();
    });
    // Without this a call that never showed its window would also pass, because it too has no
    // value.
    QVERIFY(shown);
    QVERIFY(!next.has_value());
}

// The clicks are box names applied in order, and the order matters: Inativos before Ativos keeps
// one box ticked throughout, while Ativos alone would leave none.
void tst_PesquisaGlobal5Report::activeBoxes_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("red");
    QTest::addColumn<QStringList>("messages");
    const QString message = "Informe uma das situações, \"Ativo\" ou \"Inativo\" !";
    for (const char *engine : Engines) {
        engineRow(engine, "at first only the active rows are listed")
            << QStringList() << QStringList { "A1", "B2", "D4" } << QStringList() << QStringList();
        engineRow(engine, "ticking Inativos lists every row, the inactive ones in red")
            << QStringList { "Inativos" } << QStringList { "A1", "B2", "C3", "D4", "E5" }
            << QStringList { "C3", "E5" } << QStringList();
        engineRow(engine, "then unticking Ativos lists only the inactive rows")
            << QStringList { "Inativos", "Ativos" } << QStringList { "C3", "E5" }
            << QStringList { "C3", "E5" } << QStringList();
        // The refused click must change nothing in the grid, so the list is the same as at the
        // start, and the message appears once.
        engineRow(engine, "unticking Ativos alone shows the message and keeps the list")
            << QStringList { "Ativos" } << QStringList { "A1", "B2", "D4" } << QStringList()
            << QStringList { message };
    }
}

void tst_PesquisaGlobal5Report::activeBoxes()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, red);
    QFETCH(QStringList, messages);

    TF_PesquisaGlobal5Report &dialog = *m_dialog;
    // ATIVO is found in the statement's text: nomeCampoAtivo stays empty.
    dialog.parametrosPesquisa.Sql = WithActive;
    dialog.Word_Search->clear();
    // Has to exist before the dialog runs, because the message appears in the middle of the
    // actions. What it has seen is compared after the call.
    koraltest::ModalAnswerer answerer;
    answerer.onDialog = [](QDialog *) {
    };
    const Answer answer = pick([&] {
        QVERIFY(dialog.pnlAtivo->isVisible());
        QVERIFY(dialog.chkAtivos->isChecked());
        QVERIFY(!dialog.chkInativos->isChecked());
        for (const QString &box : clicks)
            QTest::mouseClick(box == "Ativos" ? dialog.chkAtivos : dialog.chkInativos,
                              Qt::LeftButton);
        QCOMPARE(column(dialog.rows(), 0), listed);
        QCOMPARE(redCodes(dialog.rows()), red);
        // The active field steers the filter and the red colour but is not shown. It is missing
        // from the visible titles and from the list of fields to search.
        QVERIFY(dialog.cxGrid1->isColumnHidden(MultiSelectGrid::ActiveColumn));
        QCOMPARE(visibleValueColumns(dialog), (QStringList { "CODIGO", "NOME" }));
        QCOMPARE(dialog.ComboBox1->findText("ATIVO"), -1);
        dialog.B_Cancela->click();
    });
    QVERIFY(!answer.has_value());
    QCOMPARE(answerer.seen, messages);
}

// The current row is checked after each inversion, because a model that resets itself to show new
// ticks would lose the position in the grid.
void tst_PesquisaGlobal5Report::invertingTwiceRestoresTicksAndCurrentRow()
{
    TF_PesquisaGlobal5Report &dialog = *m_dialog;
    dialog.parametrosPesquisa.Sql = WithSel;
    dialog.parametrosPesquisa.utilizaMultiplasSelecao = true;
    dialog.Word_Search->clear();
    const Answer answer = pick([&] {
        const TickedRowsModel *rows = dialog.rows();
        dialog.cxGrid1->setFocus();
        // Leads from row 0 to row 3, away from the first row, so that a lost position would be
        // noticed.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(dialog.cxGrid1, Qt::Key_Down);
        QCOMPARE(dialog.cxGrid1->currentIndex().row(), 3);
        dialog.btnInverterSelecao->click();
        QCOMPARE(tickedCodes(rows), (QStringList { "A1", "C3", "D4" }));
        QCOMPARE(dialog.cxGrid1->currentIndex().row(), 3);
        dialog.btnInverterSelecao->click();
        QCOMPARE(tickedCodes(rows), (QStringList { "B2", "E5" }));
        QCOMPARE(dialog.cxGrid1->currentIndex().row(), 3);
        dialog.B_OK->click();
    });
    QCOMPARE(answer, Answer(QStringList { "B2", "E5" }));

    // On an empty list the three buttons do nothing, and OK answers an empty list.
    dialog.parametrosPesquisa.Sql = QString(WithSel).replace("order by", "where 1 = 0 order by");
    dialog.parametrosPesquisa.utilizaMultiplasSelecao = true;
    // An empty list does not end the call by itself, unlike a list of one row, so the window must
    // still be visible after the three buttons.
    const Answer empty = pick([&] {
        dialog.btnSelecionarTodos->click();
        dialog.btnInverterSelecao->click();
        dialog.btnDesmarcarTodos->click();
        QVERIFY(dialog.isVisible());
        dialog.B_OK->click();
    });
    QCOMPARE(empty, Answer(QStringList()));
}

void tst_PesquisaGlobal5Report::ticksNeverReachTheDatabase()
{
    const QString table = "select sel, codigo from koral_mat.produto_teste";
    const QSqlDatabase database = m_fixture->open();
    // Taken before the dialog opens and compared at the end, so any write made by ticking,
    // searching or confirming would show as a difference.
    const QStringList before = koraltest::canonicalRows(database, table);

    TF_PesquisaGlobal5Report &dialog = *m_dialog;
    dialog.parametrosPesquisa.Sql = WithSel;
    dialog.parametrosPesquisa.utilizaMultiplasSelecao = true;
    dialog.Word_Search->clear();
    const Answer answer = pick([&] {
        dialog.btnSelecionarTodos->click();
        dialog.cxGrid1->setFocus();
        // Row 1 is B2. After all rows were ticked, Space takes its tick away and leaves A1, C3, D4
        // and E5.
        dialog.cxGrid1->setCurrentIndex(dialog.rows()->index(1, MultiSelectGrid::TickColumn));
        QTest::keyClick(dialog.cxGrid1, Qt::Key_Space);
        QCOMPARE(tickedCodes(dialog.rows()), (QStringList { "A1", "C3", "D4", "E5" }));
        // A search reads the statement again: the ticks were never stored.
        dialog.ComboBox2->setCurrentIndex(dialog.ComboBox2->findText("Contendo"));
        // Finds Arroz and Aveia, whatever the case of the letter.
        dialog.Word_Search->setText("a");
        dialog.B_Localiza->click();
        // "Feijão" has no plain A.
        QCOMPARE(column(dialog.rows(), 1), (QStringList { "A1", "E5" }));
        // A1 was ticked by hand and has lost its tick, while E5 has its tick from the stored SEL
        // 1. Inverting then leaves A1 alone for the answer.
        QCOMPARE(tickedCodes(dialog.rows()), (QStringList { "E5" }));
        dialog.btnInverterSelecao->click();
        dialog.B_OK->click();
    });
    QCOMPARE(answer, Answer(QStringList { "A1" }));
    QCOMPARE(koraltest::canonicalRows(database, table), before);
}

// Up to three value fields share the grid's width, and from four on each column follows its
// contents. Neither SEL nor the active field counts towards the three.
void tst_PesquisaGlobal5Report::columnWidths_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("multiSelect");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("shareTheWidth");
    const QString three = "codigo \"CODIGO\", nome \"NOME\", grupo \"GRUPO\"";
    // Joins three texts into one long field, so that its column must come out clearly wider than
    // the short codes.
    const QString four = three + ", codigo || ' - ' || nome || ' - ' || grupo \"DESCRICAO\"";
    // Four fields plus five more copies of the code make nine, the largest number the grid
    // accepts.
    const QString nine = four + ", codigo c5, codigo c6, codigo c7, codigo c8, codigo c9";
    const QString from = " from koral_mat.produto_teste";
    for (const char *engine : Engines) {
        engineRow(engine, "three value fields in single mode share the grid's width")
            << false << "select " + three + from << true;
        engineRow(engine, "three value fields besides SEL share the grid's width")
            << true << "select sel \"SEL\", " + three + from << true;
        engineRow(engine, "three value fields and the active field share the grid's width")
            << false << "select " + three + ", ativo \"ATIVO\"" + from << true;
        engineRow(engine, "four value fields are as wide as their contents")
            << false << "select " + four + from << false;
        engineRow(engine, "nine value fields besides SEL fit, as wide as their contents")
            << true << "select sel \"SEL\", " + nine + from << false;
    }
}

void tst_PesquisaGlobal5Report::columnWidths()
{
    QFETCH(bool, multiSelect);
    QFETCH(QString, sql);
    QFETCH(bool, shareTheWidth);

    TF_PesquisaGlobal5Report &dialog = *m_dialog;
    dialog.parametrosPesquisa.Sql = sql;
    dialog.parametrosPesquisa.utilizaMultiplasSelecao = multiSelect;
    // Names the active field explicitly, whereas the test of the active boxes leaves it to be
    // found in the statement's text.
    dialog.parametrosPesquisa.nomeCampoAtivo = sql.contains("ATIVO") ? "ATIVO" : QString();
    dialog.Word_Search->clear();
    bool acted = false;
    pick([&] {
        acted = true;
        QTableView *grid = dialog.cxGrid1;
        QHeaderView *header = grid->horizontalHeader();
        if (multiSelect)
            QCOMPARE(header->sectionSize(MultiSelectGrid::TickColumn), 41);
        QList<int> widths;
        // Collects only visible columns, so widths is indexed by visible position: 0 is the code
        // and 3 the long description.
        for (int column = MultiSelectGrid::FirstValueColumn;
             column <= MultiSelectGrid::LastValueColumn;
             ++column) {
            if (grid->isColumnHidden(column))
                continue;
            widths.append(header->sectionSize(column));
            // Every column shows its widest text whole.
            for (int row = 0; row < dialog.rows()->rowCount(); ++row) {
                const QString text = dialog.rows()->index(row, column).data().toString();
                QVERIFY2(grid->fontMetrics().horizontalAdvance(text) < widths.last(),
                         qPrintable(text));
            }
        }
        // In the cases that do not share the width, multi-select stands for the statement with
        // nine fields and single mode for the one with four.
        const int expectedColumns = shareTheWidth ? 3 : (multiSelect ? 9 : 4);
        QCOMPARE(widths.size(), expectedColumns);
        if (shareTheWidth) {
            // Retries while events are processed, since the sections may get their final size only
            // after the window has been laid out. The header's length includes the tick column
            // when it is shown.
            QTRY_COMPARE(header->length(), grid->viewport()->width());
            // Whole pixels rarely divide evenly, so a difference of one is allowed: 400 pixels
            // over three columns give 134, 133 and 133.
            QVERIFY(*std::max_element(widths.begin(), widths.end())
                        - *std::min_element(widths.begin(), widths.end())
                    <= 1);
        } else {
            // The long description is wider than the codes beside it.
            QVERIFY(widths.at(3) > widths.at(0) + 40);
        }
    });
    // The answer is ignored here, so this is what proves that the width checks ran at all.
    QVERIFY(acted);
}

void tst_PesquisaGlobal5Report::selectedRowColours()
{
    TF_PesquisaGlobal5Report &dialog = *m_dialog;
    dialog.parametrosPesquisa.Sql = WithActive;
    dialog.Word_Search->clear();
    pick([&] {
        QTableView *grid = dialog.cxGrid1;
        grid->setFocus();
        // Makes row 1 the selected one, which leaves row 0 as the plain row to compare with.
        QTest::keyClick(grid, Qt::Key_Down);
        // Grabs the viewport and not the whole grid, so that the cell rectangles from visualRect
        // can be used as positions in the picture.
        const QImage image = grid->viewport()->grab().toImage();
        auto background = [&](int row) {
            const QRect cell = grid->visualRect(dialog.rows()->index(row, 2));
            // Samples near the right edge at half height, where the short names do not reach, so
            // the pixel shows the background and not a letter.
            return QColor(image.pixel(cell.right() - 3, cell.center().y()));
        };
        QCOMPARE(background(1), QColor(10, 36, 106));
        QCOMPARE(background(0), QColor(Qt::white));
        QCOMPARE(grid->palette().color(QPalette::HighlightedText), QColor(Qt::white));
        // Active rows are black.
        QCOMPARE(dialog.rows()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(),
                 QColor(Qt::black));
    });
}

// The name holds quotes and an "or" condition. Put into the statement as plain text, it would end
// the literal early and change the condition; as a bound value it is merely compared.
void tst_PesquisaGlobal5Report::searchTextIsBound()
{
    Query insert;
    // Doubled quotes stand for one quote in SQL, so the stored name reads Sant'Ana' or '1'='1.
    insert.setSql({ "insert into koral_mat.produto_teste (sel, codigo, nome, grupo, ativo) "
                    "values (0, 'F6', 'Sant''Ana'' or ''1''=''1', 'Grãos', 1)" });
    insert.execSql();
    TF_PesquisaGlobal5Report &dialog = *m_dialog;
    dialog.parametrosPesquisa.Sql = NothingTicked;
    dialog.parametrosPesquisa.utilizaMultiplasSelecao = true;
    // Replaces the default operator 3 for this call, while the field stays at its default, NOME.
    dialog.parametrosPesquisa.DefaultOperator = 1;
    dialog.Word_Search->clear();
    const Answer answer = pick([&] {
        dialog.Word_Search->setText("sant'ana' or '1'='1");
        // F3 starts the search from the text field. Just one row matches, so the dialog confirms
        // by itself, and F6 in the answer shows that the whole text was matched and no other row
        // slipped in.
        QTest::keyClick(dialog.Word_Search, Qt::Key_F3);
    });
    QCOMPARE(answer, Answer(QStringList { "F6" }));
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(tst_PesquisaGlobal5Report)
#include "tst_pesquisaglobal5report.moc"
