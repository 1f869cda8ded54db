/*
 * Opens the modal search window on a database of each engine, drives it with real key presses and
 * clicks, and checks the answer, the list and the statement. For each data row, init builds the
 * database and a new dialog; the test then sets the statement, ResultField and WordSearch on that
 * dialog and calls pick. That queues the test's actions and blocks in Open until the window
 * closes. Checks that fail inside the actions do not leave the test function, so tests look at
 * currentTestFailed before they judge the answer.
 */
#include "db/database.h"
#include "db/query.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "search/querytablemodel.h"
#include "search/tf_pesquisaglobal.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <functional>
#include <memory>

using namespace koral;

namespace {

const char *const Engines[] = { "sqlite", "postgres" };
// The left side is put in capitals, so the value bound to :WordSearch has to be in capitals too
// for a search in any case. The order by uf fixes the sequence of the expected codes.
const QString WordSearchStatement
    = "select uf, nome from koral_mat.estado where upper(nome) like :WordSearch order by uf";

// One row per engine, named "<engine>: <sentence>".
QTestData &engineRow(const char *engine, const char *sentence)
{
    // Fills the first column, so a _data slot using this must add "engine" before its other
    // columns. The returned row lets the caller stream in the remaining values.
    return QTest::addRow("%s: %s", engine, sentence) << QString::fromLatin1(engine);
}

// Reads the cells through the model as displayed text, in row order, so it also serves to check
// sorting.
QStringList column(const TF_PesquisaGlobal &dialog, int index)
{
    QStringList values;
    const QAbstractItemModel *model = dialog.DBGrid1->model();
    for (int row = 0; row < model->rowCount(); ++row)
        values.append(model->index(row, index).data().toString());
    return values;
}

// Answers the message box that the action about to run opens, keeping its text.
void answerNextBox(QString *text)
{
    // Call this just before the action that opens the box. The box blocks that action in its own
    // event loop, where this timer fires; the string must live until then.
    QTimer::singleShot(0, qApp, [text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // QFAIL marks the test as failed and returns from this closure, not from the test, and
            // the caller's string stays as it was.
            QFAIL("no message box was shown");
            return;
        }
        *text = box->text();
        // Ends the loop of the box, after which the action that opened it goes on.
        box->button(QMessageBox::Ok)->click();
    });
}

void clickTitle(QTableView *grid, int column)
{
    QHeaderView *header = grid->horizontalHeader();
    // The middle of the title, since a press close to the edge of a section resizes it instead of
    // clicking it. A section at 100 that is 80 wide is clicked at 140. The position is relative to
    // the viewport, which receives the mouse events.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class tst_PesquisaGlobal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void confirmingAnswersTheResultField_data();
    void confirmingAnswersTheResultField();
    void nothingChosenAnswersNullAndKeepsResults_data();
    void nothingChosenAnswersNullAndKeepsResults();
    void wordSearchNarrowsTheList_data();
    void wordSearchNarrowsTheList();
    void titleClicksSortAndKeepTheCondition_data() { koraltest::addEngineRows(); }
    void titleClicksSortAndKeepTheCondition();
    void aSortThatFailsReturnsToTheStatement_data() { koraltest::addEngineRows(); }
    void aSortThatFailsReturnsToTheStatement();
    void aStatementThatFailsLeavesTheWindowOpen_data() { koraltest::addEngineRows(); }
    void aStatementThatFailsLeavesTheWindowOpen();

private:
    // Runs Open with the actions done on the shown window; whatever they leave open is cancelled
    // so that a failing check cannot hang the test.
    TaggedValue pick(const std::function<void()> &actions);

    std::unique_ptr<koraltest::HostFixture> m_fixture;
    // Declared after the fixture, so it is destroyed before it even without cleanup.
    std::unique_ptr<TF_PesquisaGlobal> m_dialog;
};

void tst_PesquisaGlobal::init()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    m_fixture->createAsDataBase();
    // A 28th row whose name holds a quote.
    Query insert;
    // The doubled quote is SQL for a single one, so the stored name is Olho D'Agua. The tests that
    // expect 28 rows count this one, and its code ZZ puts it last in the order by uf.
    insert.setSql({ "insert into koral_mat.estado (uf, nome) values ('ZZ', 'Olho D''Agua')" });
    insert.execSql();
    m_dialog = std::make_unique<TF_PesquisaGlobal>();
}

void tst_PesquisaGlobal::cleanup()
{
    // The dialog goes first, together with its query, while the fixture still exists.
    m_dialog.reset();
    m_fixture.reset();
}

// Tests must go through here and not call Open directly: Open blocks, so anything to be done on
// the window has to be queued beforehand.
TaggedValue tst_PesquisaGlobal::pick(const std::function<void()> &actions)
{
    TF_PesquisaGlobal *dialog = m_dialog.get();
    // The actions wait until the window is on screen and nothing modal stands over it (a box of
    // the error handler may come up while it is being shown).
    auto act = std::make_shared<std::function<void()>>();
    *act = [dialog, actions, act] {
        // There is no window handle until the widget has a native window, hence the null test.
        // While one of the conditions fails, the closure queues itself again and returns, which
        // lets the event loop go on showing the window or serving the box above it.
        const QWindow *window = dialog->windowHandle();
        if (!window || !window->isVisible() || QApplication::activeModalWidget() != dialog) {
            QTimer::singleShot(0, dialog, *act);
            return;
        }
        // A failed check returns from the actions alone, so the lines below still close the
        // window. For the same reason the other branch calls qFail: the QFAIL macro would return
        // here and skip the reject.
        if (QTest::qWaitForWindowActive(dialog))
            actions();
        else
            QTest::qFail("the dialog did not become active", __FILE__, __LINE__);
        if (dialog->isVisible())
            dialog->reject();
        *act = nullptr; // ends the cycle of the closure holding itself
    };
    QTimer::singleShot(0, dialog, *act);
    // Returns once the window has closed, so the actions have run by then. The check below uses
    // qFail because this function returns a value, and the bare return inside QFAIL would not
    // compile.
    const TaggedValue value = dialog->Open();
    // Whatever the pick did, the query is closed when Open returns.
    if (dialog->query()->active())
        QTest::qFail("the query is still open", __FILE__, __LINE__);
    return value;
}

// The expected answer is not a column: the three ways all end on the third row, and the result
// field decides between its code and its name.
void tst_PesquisaGlobal::confirmingAnswersTheResultField_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("resultField");
    for (const char *engine : Engines) {
        engineRow(engine, "OK answers the first field") << "ok" << 1;
        engineRow(engine, "Enter in the grid answers the second field") << "enter" << 2;
        engineRow(engine, "a double-click answers the clicked row") << "double-click" << 1;
    }
}

void tst_PesquisaGlobal::confirmingAnswersTheResultField()
{
    QFETCH(QString, how);
    QFETCH(int, resultField);
    TF_PesquisaGlobal &dialog = *m_dialog;
    // A new dialog has no confirmed row, so asking for a result is allowed and gives null.
    QVERIFY(dialog.GetResults(1).isNull()); // nothing confirmed yet
    dialog.query()->setSql({ "select uf, nome from koral_mat.estado order by uf" });
    dialog.ResultField = resultField;
    // Without a word search the panel is hidden and its action disabled, as the first checks in
    // the pick expect.
    dialog.WordSearch = false;
    const TaggedValue value = pick([&] {
        QVERIFY(dialog.Panel_Pesquisa->isHidden());
        QVERIFY(!dialog.Pesquisar1->isEnabled());
        QCOMPARE(dialog.DBGrid1->model()->rowCount(), 28);
        QTableView *grid = dialog.DBGrid1;
        if (how == "double-click") {
            // Row 2 is AM, after AC and AL. The click lands on the name column while the code is
            // the result field, so the row counts and not the column.
            const QRect cell = grid->visualRect(grid->model()->index(2, 1));
            // As the window system sends it: a click, then the double-click.
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            return;
        }
        // The grid opens on row 0, and two presses reach row 2, the same row as the double-click.
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Down);
        if (how == "ok")
            dialog.B_OK->click();
        else
            QTest::keyClick(grid, Qt::Key_Return);
    });
    // Checks that failed inside pick have not left this function; going on would add misleading
    // failures about the answer.
    if (QTest::currentTestFailed())
        return;
    // The third state by code: AM, Amazonas.
    QCOMPARE(value.toText(), resultField == 1 ? "AM" : "Amazonas");
    // After confirming, the whole row can be read, whatever ResultField was. Positions count from
    // 1, so with two fields 0 and 3 are out of range and give null.
    QCOMPARE(dialog.GetResults(1).toText(), "AM");
    QCOMPARE(dialog.GetResults(2).toText(), "Amazonas");
    QVERIFY(dialog.GetResults(0).isNull());
    QVERIFY(dialog.GetResults(3).isNull());
}

void tst_PesquisaGlobal::nothingChosenAnswersNullAndKeepsResults_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("sql");
    const QString all = "select uf, nome from koral_mat.estado order by uf";
    for (const char *engine : Engines) {
        engineRow(engine, "the cancel button answers null") << "cancel" << all;
        engineRow(engine, "Esc in the grid answers null") << "esc" << all;
        engineRow(engine, "closing the window answers null") << "close" << all;
        // The condition is false for each row, so the statement opens without error but there is
        // nothing to confirm.
        engineRow(engine, "OK on an empty list answers null")
            << "ok"
            << "select uf, nome from koral_mat.estado where 1 = 0";
    }
}

// Picks twice on the same dialog. The first pick confirms SP, and the second ends without a
// choice: it must answer null and still leave the row of the first one in GetResults.
void tst_PesquisaGlobal::nothingChosenAnswersNullAndKeepsResults()
{
    QFETCH(QString, how);
    QFETCH(QString, sql);
    TF_PesquisaGlobal &dialog = *m_dialog;
    dialog.ResultField = 2;
    dialog.query()->setSql({ "select uf, nome from koral_mat.estado where uf = 'SP'" });
    QCOMPARE(pick([&] { dialog.B_OK->click(); }).toText(), "São Paulo");

    dialog.query()->setSql({ sql });
    const TaggedValue value = pick([&] {
        if (how == "cancel")
            dialog.B_Cancela->click();
        else if (how == "esc")
            QTest::keyClick(dialog.DBGrid1, Qt::Key_Escape);
        else if (how == "close")
            dialog.close();
        else
            dialog.B_OK->click();
        // Checked inside the actions, before pick would reject a window left open, so it proves
        // that the action itself closed it.
        QVERIFY(dialog.isHidden());
    });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(value.isNull());
    QCOMPARE(dialog.GetResults(1).toText(), "SP");
    QCOMPARE(dialog.GetResults(2).toText(), "São Paulo");
}

void tst_PesquisaGlobal::wordSearchNarrowsTheList_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("trigger");
    // The codes expected in the list, in the order by uf of the statement.
    QTest::addColumn<QStringList>("ufs");
    for (const char *engine : Engines) {
        engineRow(engine, "content finds the word anywhere, in any case")
            << "rio"
            << "Conteúdo"
            << "enter" << QStringList { "RJ", "RN", "RS" };
        // Trimmed, the text is "grosso do", which Mato Grosso do Sul contains and Mato Grosso does
        // not.
        engineRow(engine, "blanks around the text do not count")
            << "  grosso do "
            << "Conteúdo"
            << "button" << QStringList { "MS" };
        // Finds Paraíba and Paraná, but not Pará, whose last letter is accented and so differs
        // from the plain one typed.
        engineRow(engine, "started by finds only the beginnings")
            << "para"
            << "Iniciado por"
            << "F3" << QStringList { "PB", "PR" };
        engineRow(engine, "finished by finds only the endings")
            << "SUL"
            << "Finalizado por"
            << "enter on the mode" << QStringList { "MS", "RS" };
        engineRow(engine, "a quote in the text matches itself") << "o d'a"
                                                                << "Conteúdo"
                                                                << "enter" << QStringList { "ZZ" };
        // The whole text is one pattern that no name matches, so the list is empty. If the quote
        // ended the pattern, the rest would be read as a condition that is true for each row.
        engineRow(engine, "a quote cannot end the pattern") << "x' or 'a' = 'a"
                                                            << "Conteúdo"
                                                            << "enter" << QStringList();
    }
}

void tst_PesquisaGlobal::wordSearchNarrowsTheList()
{
    QFETCH(QString, text);
    QFETCH(QString, mode);
    QFETCH(QString, trigger);
    QFETCH(QStringList, ufs);
    TF_PesquisaGlobal &dialog = *m_dialog;
    dialog.query()->setSql({ WordSearchStatement });
    dialog.ResultField = 1;
    dialog.WordSearch = true;
    // Open has to clear this; otherwise the window would start with a text that matches no state.
    dialog.Word_Search->setText("left from before");
    const TaggedValue value = pick([&] {
        QVERIFY(dialog.Panel_Pesquisa->isVisible());
        QVERIFY(dialog.Pesquisar1->isEnabled());
        QCOMPARE(QApplication::focusWidget(), dialog.Word_Search);
        // Shown with an empty text: every state is listed.
        QCOMPARE(dialog.Word_Search->text(), QString());
        QCOMPARE(dialog.DBGrid1->model()->rowCount(), 28);

        QRadioButton *modeButton = nullptr;
        // The data rows name the mode by its caption, so the button is found by its text, and a
        // changed caption fails at the check below.
        for (QRadioButton *button :
             { dialog.RB_Conteudo, dialog.RB_IniciadoPor, dialog.RB_FinalizadoPor }) {
            if (button->text() == mode)
                modeButton = button;
        }
        QVERIFY(modeButton);
        modeButton->click();
        dialog.Word_Search->setFocus();
        QTest::keyClicks(dialog.Word_Search, text);
        if (trigger == "enter")
            QTest::keyClick(dialog.Word_Search, Qt::Key_Return);
        else if (trigger == "enter on the mode")
            QTest::keyClick(modeButton, Qt::Key_Return);
        else if (trigger == "button")
            dialog.B_Pesquisa->click();
        else
            QTest::keyClick(dialog.Word_Search, Qt::Key_F3);
        // The search runs during the key press or click, so the list can be read at once.
        QCOMPARE(column(dialog, 0), ufs);
        // Enter and the button move on to the grid; for F3 the focus is not checked.
        if (trigger != "F3")
            QCOMPARE(QApplication::focusWidget(), dialog.DBGrid1);
        // Takes the first row found, or nothing when the list is empty, which the checks after the
        // pick tell apart.
        dialog.B_OK->click();
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(value.isNull(), ufs.isEmpty());
    if (!ufs.isEmpty())
        QCOMPARE(value.toText(), ufs.first());
}

// The statement is given as two lines without an order, so any order seen in the grid comes from
// the title clicks.
void tst_PesquisaGlobal::titleClicksSortAndKeepTheCondition()
{
    TF_PesquisaGlobal &dialog = *m_dialog;
    dialog.query()->setSql(
        { "select uf, nome from koral_mat.estado", "where upper(nome) like :WordSearch" });
    dialog.ResultField = 1;
    dialog.WordSearch = true;
    const TaggedValue value = pick([&] {
        QTest::keyClicks(dialog.Word_Search, "r");
        QTest::keyClick(dialog.Word_Search, Qt::Key_Return);
        QStringList ascending = column(dialog, 0);
        QCOMPARE(ascending.size(), 19); // the states whose name holds an r
        // The expected orders are derived from the rows found. Column 0 holds plain two-letter
        // codes, which sort alike in QStringList and on both engines.
        ascending.sort();
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        // The first click sorts ascending, the second descending and the third ascending again.
        // Each time the statement is left as a single entry, although it was set as two.
        for (const QStringList &expected : { ascending, descending, ascending }) {
            clickTitle(dialog.DBGrid1, 0);
            QCOMPARE(column(dialog, 0), expected);
            QCOMPARE(dialog.query()->sql().size(), 1);
        }
        // The condition and its value survive the clicks, and a search keeps the sort.
        dialog.Word_Search->clear();
        QTest::keyClicks(dialog.Word_Search, "grosso");
        dialog.B_Pesquisa->click();
        // The last of the three clicks left the sort ascending, so the new search lists MS before
        // MT; the next click turns that round.
        QCOMPARE(column(dialog, 0), QStringList({ "MS", "MT" }));
        clickTitle(dialog.DBGrid1, 0);
        QCOMPARE(column(dialog, 0), QStringList({ "MT", "MS" }));
        dialog.B_OK->click();
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(value.toText(), "MT");
}

void tst_PesquisaGlobal::aSortThatFailsReturnsToTheStatement()
{
    TF_PesquisaGlobal &dialog = *m_dialog;
    // Nothing can follow the limit: the sort written after it cannot open.
    const QStringList sql = { "select uf, nome from koral_mat.estado",
                              "where upper(nome) like :WordSearch",
                              "limit 30" };
    dialog.query()->setSql(sql);
    dialog.ResultField = 2;
    dialog.WordSearch = true;
    QString message;
    const TaggedValue value = pick([&] {
        QTest::keyClicks(dialog.Word_Search, "grosso");
        QTest::keyClick(dialog.Word_Search, Qt::Key_Return);
        QStringList before = column(dialog, 0);
        // The statement sets no order, so both lists are sorted here before they are compared.
        before.sort();
        QCOMPARE(before, QStringList({ "MS", "MT" }));
        // Queued before the click, because the box opens during it and the click returns only once
        // the box is answered.
        answerNextBox(&message);
        clickTitle(dialog.DBGrid1, 0);
        QCOMPARE(message, "Erro no filtro!");
        QVERIFY(dialog.isVisible());
        // Compared as joined text, so it does not matter how the restored statement is divided
        // into lines.
        QCOMPARE(dialog.query()->sql().join('\n'), sql.join('\n'));
        QStringList after = column(dialog, 0);
        after.sort();
        QCOMPARE(after, before); // the condition's value came back with it
        // Selects a row explicitly, so that OK has one to answer with after the list was opened
        // again.
        dialog.DBGrid1->setCurrentIndex(dialog.DBGrid1->model()->index(0, 0));
        dialog.B_OK->click();
    });
    if (QTest::currentTestFailed())
        return;
    // Either state may come first without an order, and both names begin with these words.
    QVERIFY(value.toText().startsWith("Mato Grosso"));
}

void tst_PesquisaGlobal::aStatementThatFailsLeavesTheWindowOpen()
{
    TF_PesquisaGlobal &dialog = *m_dialog;
    // The table does not exist, so opening the query fails while the window is coming up.
    dialog.query()->setSql({ "select uf, nome from koral_mat.sem_tabela" });
    dialog.WordSearch = false;
    // The box of the error handler comes up while the window is being shown.
    QString message;
    // Queued ahead of the actions of pick, which keep waiting while the box is the active modal
    // window. They therefore run after it has been answered.
    answerNextBox(&message);
    const TaggedValue value = pick([&] {
        // The text is filled in only when a message box was found, so this shows that the failure
        // was reported to the user.
        QVERIFY(!message.isEmpty());
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.DBGrid1->model()->rowCount(), 0);
        // The window is still usable after the failure, but its list is empty, so OK closes it and
        // the answer is null.
        dialog.B_OK->click();
    });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(value.isNull());
}

QTEST_MAIN(tst_PesquisaGlobal)
#include "tst_pesquisaglobal.moc"
