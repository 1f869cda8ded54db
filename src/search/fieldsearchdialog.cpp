/*
 * Puts a search panel above the inherited grid and turns its settings into SQL. Opening a dialog
 * runs the caller's statement first and fills the field list from the columns that come back. Each
 * later search or title click takes the text the query holds at that moment, rewrites one part of
 * it, reopens the query and reloads the grid. These reloads share the ROWID setting saved at
 * opening. Enter and Esc in the panel are caught by an event filter, while keys in the grid are
 * left to the base class.
 */
#include "fieldsearchdialog.h"

#include "base/error.h"
#include "db/query.h"
#include "framework/formparts.h"
#include "framework/guard.h"
#include "framework/waitcursor.h"
#include "querytablemodel.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace koral {

FieldSearchDialog::FieldSearchDialog(QWidget *owner, const QStringList &operators)
    : SearchDialog(owner)
{
    Panel_Pesquisa = new QGroupBox(this);
    Panel_Pesquisa->setObjectName(QStringLiteral("Panel_Pesquisa"));
    auto *row = new QHBoxLayout(Panel_Pesquisa);
    ComboBox1 = new QComboBox(Panel_Pesquisa);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox2 = new QComboBox(Panel_Pesquisa);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(operators);
    // The operators and the fields are shown in the windows' language and told apart by their
    // Portuguese names.
    ComboBox1->setProperty("translatedItems", true);
    ComboBox2->setProperty("translatedItems", true);
    // A longer word in another language widens its box instead of being cut.
    ComboBox2->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Word_Search = new QLineEdit(Panel_Pesquisa);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    auto *cases = new QVBoxLayout;
    RB_Maiusculas = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel_Pesquisa);
    RB_Minusculas = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel_Pesquisa);
    RB_Identico = new QRadioButton(QStringLiteral("&Idêntico"), Panel_Pesquisa);
    RB_Maiusculas->setChecked(true);
    for (QRadioButton *button : { RB_Maiusculas, RB_Minusculas, RB_Identico })
        cases->addWidget(button);
    row->addWidget(new QLabel(QStringLiteral("Campo:"), Panel_Pesquisa));
    row->addWidget(ComboBox1, 2);
    row->addWidget(ComboBox2, 1);
    row->addWidget(Word_Search, 3);
    row->addLayout(cases);
    bodyLayout()->insertWidget(0, Panel_Pesquisa);

    // With the filter on each control, eventFilter sees Enter and Esc before the control does. A
    // new input control in the panel has to be added to this list, or Enter in it will not start a
    // search.
    for (QWidget *control : { static_cast<QWidget *>(ComboBox1),
                              static_cast<QWidget *>(ComboBox2),
                              static_cast<QWidget *>(Word_Search),
                              static_cast<QWidget *>(RB_Maiusculas),
                              static_cast<QWidget *>(RB_Minusculas),
                              static_cast<QWidget *>(RB_Identico) })
        control->installEventFilter(this);
    setKeyPreview(false);
}

TaggedValue FieldSearchDialog::openDialog(const QString &SQL,
                                          int ResultField,
                                          int DefaultField,
                                          int DefaultOperator,
                                          pgStyle Style,
                                          const QString &OrderField,
                                          bool hideRowId)
{
    // Kept because runSearch and titleClicked reload the grid later and must hide the same column.
    m_hideRowId = hideRowId;
    Query &q = *query();
    q.close();
    q.setSql(searchStatement(SQL, OrderField, q.dialect()));
    q.open(); // a statement that fails raises before the window shows
    showRows(hideRowId);

    m_panelOn = Style == pgWordSearch;
    Panel_Pesquisa->setVisible(m_panelOn);
    // F3 is the shortcut of this action, so disabling it also turns the key off when the panel is
    // hidden.
    Pesquisar1->setEnabled(m_panelOn);
    if (m_panelOn) {
        ComboBox1->clear();
        ComboBox1->addItems(model()->fieldNames());
        // Positions are 1-based: DefaultField 2 selects index 1. A 0 gives index -1, which leaves
        // no field selected, and runSearch then refuses to run.
        ComboBox1->setCurrentIndex(DefaultField - 1);
        if (hideRowId) {
            // The selection counts ROWID; then the entry goes.
            for (int i = ComboBox1->count() - 1; i >= 0; --i) {
                if (ComboBox1->itemText(i).compare(u"ROWID", Qt::CaseInsensitive) == 0) {
                    // Removing an entry shifts the ones after it, so the selection is found again
                    // by its text. With ROWID, CODIGO, NOME and DefaultField 3, NOME is selected
                    // at index 2; once ROWID is gone it is found at index 1. If ROWID itself was
                    // selected, nothing is selected afterwards. This runs before runModal
                    // translates the window, so the entries are still the query's own field names.
                    const QString selected = ComboBox1->currentText();
                    ComboBox1->removeItem(i);
                    ComboBox1->setCurrentIndex(ComboBox1->findText(selected));
                    break;
                }
            }
        }
        ComboBox2->setCurrentIndex(DefaultOperator - 1);
    }
    // ResultField counts the model's columns, and a hidden ROWID still counts there, unlike in the
    // field list.
    return runModal(ResultField);
}

void FieldSearchDialog::runSearch()
{
    // Checked before the query is touched, so a refused search leaves the current rows on screen.
    if (ComboBox1->currentIndex() < 0 || ComboBox2->currentIndex() < 0)
        throw Error(QStringLiteral("Escolha o campo e o operador da pesquisa."));
    Query &q = *query();
    {
        WaitCursor wait;
        const SearchCase searchCase = RB_Maiusculas->isChecked()   ? SearchCase::Upper
                                      : RB_Minusculas->isChecked() ? SearchCase::Lower
                                                                   : SearchCase::Identical;
        // The lists may show translated words, so both are turned back into Portuguese before the
        // condition is built. This also happens before the query is closed: an exception here
        // leaves the list as it was.
        const SearchCondition condition = searchCondition(portuguese(ComboBox1->currentText()),
                                                          portuguese(ComboBox2->currentText()),
                                                          Word_Search->text(),
                                                          searchCase,
                                                          q.dialect());
        // The old rows go before the new statement runs. If open() raises, the grid stays empty
        // but keeps its columns, because clearing the model does not drop the field names.
        q.close();
        model()->clear();
        q.setSql(withCondition(q.sql(), condition.line));
        // The parameter belongs to the text just set, so its value goes in after setSql and before
        // open.
        q.paramByName(SearchParameter).setAsString(condition.value);
        q.open();
        showRows(m_hideRowId);
    }
    // Called once the wait cursor's scope has ended, and skipped when the search raised an
    // exception.
    afterSearch();
}

void FieldSearchDialog::runSearchAndFocusGrid()
{
    // An exception from the search skips the next line, so the focus stays in the panel and the
    // user can correct the input.
    runSearch();
    DBGrid1->setFocus();
}

void FieldSearchDialog::titleClicked(const QString &fieldName)
{
    WaitCursor wait;
    Query &q = *query();
    q.close();
    model()->clear();
    // Only the text is changed here. If it carries a condition from an earlier search, the query
    // must still hold the value that runSearch bound to it.
    q.setSql(orderedByField(q.sql(), fieldName));
    q.open();
    showRows(m_hideRowId);
}

bool FieldSearchDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The base constructor installs this same object as a filter on the grid. Keys from there are
    // passed on, because Enter in the grid confirms the row instead of searching.
    if (event->type() == QEvent::KeyPress && watched != DBGrid1) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == Word_Search)
                runGuarded([this] { runSearchAndFocusGrid(); });
            else
                runGuarded([this] { panelEnter(); });
            // Returning true consumes the key, so neither the control nor its parents act on it as
            // well.
            return true;
        }
        if (key == Qt::Key_Escape) {
            runGuarded([this] { Cancel(); });
            return true;
        }
    }
    return SearchDialog::eventFilter(watched, event);
}

QToolButton *FieldSearchDialog::addLocateButton()
{
    QToolButton *button = addToolButton(ToolBar1,
                                        QStringLiteral("B_Localiza"),
                                        QStringLiteral("&Localizar"),
                                        QStringLiteral("Localiza um registro"),
                                        138);
    // textChanged fires only on a change, so the starting state is set by hand to match a search
    // text that is still empty. The condition applies to this button alone: F3 and the menu entry
    // also run with no text.
    button->setEnabled(false);
    Pesquisar1->setText(QStringLiteral("&Localizar"));
    connect(Word_Search, &QLineEdit::textChanged, this, [button](const QString &text) {
        button->setEnabled(!text.isEmpty());
    });
    connect(button, &QToolButton::clicked, this, guarded([this] { runSearchAndFocusGrid(); }));
    return button;
}

} // namespace koral
