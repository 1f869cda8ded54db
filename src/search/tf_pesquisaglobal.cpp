/*
 * Shows the rows of a statement that the caller has already loaded into the query, and keeps a
 * copy of the row the user confirms. FormShow, the search button and Enter lead to reopen, which
 * runs the statement again; with WordSearch on, bindWordSearch sets the parameter first. A title
 * click instead rewrites the statement through ordenarPorColuna and carries the parameter values
 * over by name. done takes the copy of the row before the base class ends the dialog, and
 * GetResults reads from that copy.
 */
#include "tf_pesquisaglobal.h"

#include "base/error.h"
#include "db/query.h"
#include "framework/guard.h"
#include "framework/messagedlg.h"
#include "framework/waitcursor.h"
#include "querytablemodel.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace koral {

TF_PesquisaGlobal *F_PesquisaGlobal = nullptr;

namespace {

const QString WordSearchParameter = QStringLiteral("WordSearch");

// The parameter values of a statement, to survive its rewrite.
void restoreParams(Query &query, const QList<Param> &params)
{
    // Matched by name, not position; a value whose parameter the new text lacks is skipped.
    for (const Param &param : params) {
        if (query.hasParam(param.name()))
            query.paramByName(param.name()) = param;
    }
}

} // namespace

TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget *owner)
    : SearchDialog(owner)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal"));
    resize(426, 336);

    Panel_Pesquisa = new QFrame(this);
    Panel_Pesquisa->setObjectName(QStringLiteral("Panel_Pesquisa"));
    auto *panel = new QGridLayout(Panel_Pesquisa);
    panel->setContentsMargins(0, 0, 0, 0);
    Word_Search = new QLineEdit(Panel_Pesquisa);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    B_Pesquisa = new QToolButton(Panel_Pesquisa);
    B_Pesquisa->setObjectName(QStringLiteral("B_Pesquisa"));
    B_Pesquisa->setText(QStringLiteral("&Pesquisar"));
    GB_ModoPesquisa = new QGroupBox(QStringLiteral("Modo de Pesquisa:"), Panel_Pesquisa);
    GB_ModoPesquisa->setObjectName(QStringLiteral("GB_ModoPesquisa"));
    auto *modes = new QHBoxLayout(GB_ModoPesquisa);
    RB_Conteudo = new QRadioButton(QStringLiteral("Conteúdo"), GB_ModoPesquisa);
    RB_Conteudo->setObjectName(QStringLiteral("RB_Conteudo"));
    RB_IniciadoPor = new QRadioButton(QStringLiteral("Iniciado por"), GB_ModoPesquisa);
    RB_IniciadoPor->setObjectName(QStringLiteral("RB_IniciadoPor"));
    RB_FinalizadoPor = new QRadioButton(QStringLiteral("Finalizado por"), GB_ModoPesquisa);
    RB_FinalizadoPor->setObjectName(QStringLiteral("RB_FinalizadoPor"));
    // One button starts checked, and buttons of one group box exclude each other, so mode() need
    // test just two of the three.
    RB_Conteudo->setChecked(true);
    for (QRadioButton *button : { RB_Conteudo, RB_IniciadoPor, RB_FinalizadoPor })
        modes->addWidget(button);
    panel->addWidget(Word_Search, 0, 0);
    panel->addWidget(B_Pesquisa, 0, 1);
    panel->addWidget(GB_ModoPesquisa, 1, 0, 1, 2);
    bodyLayout()->insertWidget(0, Panel_Pesquisa);

    connect(B_Pesquisa, &QToolButton::clicked, this, guarded([this] {
                runSearch();
                DBGrid1->setFocus();
            }));
    // Enter is caught in eventFilter, which sees the keys of these controls through this
    // registration.
    for (QWidget *control : { static_cast<QWidget *>(Word_Search),
                              static_cast<QWidget *>(B_Pesquisa),
                              static_cast<QWidget *>(RB_Conteudo),
                              static_cast<QWidget *>(RB_IniciadoPor),
                              static_cast<QWidget *>(RB_FinalizadoPor) })
        control->installEventFilter(this);
}

TaggedValue TF_PesquisaGlobal::Open()
{
    return runModal(ResultField);
}

TaggedValue TF_PesquisaGlobal::GetResults(int index) const
{
    // Index 1 reads Results.at(0). Before the first confirmed row the list is empty, so any index
    // answers null.
    if (index < 1 || index > Results.size())
        return TaggedValue::null();
    return TaggedValue::fromVariant(Results.at(index - 1));
}

void TF_PesquisaGlobal::done(int result)
{
    // The row is read before the list goes with the closing query.
    const int row = currentRow();
    // Accepting with no current row leaves the former values in place, as a cancel does.
    if (result == QDialog::Accepted && row >= 0) {
        Results.clear();
        for (int column = 0; column < model()->columnCount(); ++column)
            Results.append(model()->value(row, column));
    }
    SearchDialog::done(result);
}

WordSearchMode TF_PesquisaGlobal::mode() const
{
    if (RB_IniciadoPor->isChecked())
        return WordSearchMode::StartsWith;
    if (RB_FinalizadoPor->isChecked())
        return WordSearchMode::EndsWith;
    return WordSearchMode::Contains;
}

void TF_PesquisaGlobal::bindWordSearch()
{
    // The statement must contain the parameter, so both callers test WordSearch before they come
    // here.
    query()
        ->paramByName(WordSearchParameter)
        .setAsString(wordSearchPattern(Word_Search->text(), mode()));
}

void TF_PesquisaGlobal::reopen()
{
    Query &q = *query();
    // The model is emptied while the query is closed, so no rows of the former result remain when
    // the new ones are shown.
    q.close();
    model()->clear();
    q.open();
    showRows(false);
}

void TF_PesquisaGlobal::FormShow()
{
    Pesquisar1->setEnabled(WordSearch);
    // Cleared before the binding below, so the first list is not narrowed by an earlier text: with
    // "Conteúdo" checked the pattern is "%%".
    Word_Search->clear();
    Panel_Pesquisa->setVisible(WordSearch);
    if (WordSearch) {
        Word_Search->setFocus();
        bindWordSearch();
    } else {
        DBGrid1->setFocus();
    }
    reopen();
}

void TF_PesquisaGlobal::runSearch()
{
    // Without the panel there is nothing to search by, and the statement may lack the parameter.
    if (!WordSearch)
        return;
    bindWordSearch();
    reopen();
}

void TF_PesquisaGlobal::OrdenarPorColuna(const QString &fieldName)
{
    // Held in an optional so that the wait cursor can be taken away before the message box
    // appears, not only at the end of the method.
    std::optional<WaitCursor> wait(std::in_place);
    Query &q = *query();
    const QStringList previous = q.sql();
    QString S;
    // ordenarPorColuna takes one text, so the lines are joined, each with a line break; the
    // rewritten statement is then a list of one line.
    for (const QString &line : previous)
        S += line + u'\n';
    // Copied before setSql, since the values must be put back into the new statement before it
    // opens.
    const QList<Param> params = q.params();

    q.close();
    model()->clear();
    q.setSql({ ordenarPorColuna(S, fieldName) });
    restoreParams(q, params);
    try {
        q.open();
    } catch (const Error &) {
        wait.reset();
        MessageDlg(QStringLiteral("Erro no filtro!"), MsgDlgType::Error, QMessageBox::Ok, this);
        // Back to the statement that worked; the user was told, so the action ends quietly.
        q.setSql(previous);
        restoreParams(q, params);
        // The old list is shown again before the abort, which ends the action at that point.
        reopen();
        abortSilently();
    }
    showRows(false);
}

bool TF_PesquisaGlobal::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched != DBGrid1) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runGuarded([this] {
                runSearch();
                DBGrid1->setFocus();
            });
            // The key stops here, so the same Enter does not also reach the control or confirm the
            // dialog.
            return true;
        }
    }
    return SearchDialog::eventFilter(watched, event);
}

} // namespace koral
