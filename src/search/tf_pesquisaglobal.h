#pragma once

#include "searchdialog.h"
#include "searchstatement.h"

#include <QList>
#include <QVariant>

class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace koral {

// The word-search dialog: the caller loads Query's statement, which compares a column of its own
// choice with the parameter WordSearch; the dialog binds the user's text to it as an upper-case
// LIKE pattern. A title click sorts by that column, ascending first, then flipping.
class TF_PesquisaGlobal : public SearchDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal(QWidget *owner = nullptr);

    // 1-based position of the field Open answers.
    int ResultField = 1;
    // Shows the search panel and binds the parameter WordSearch.
    bool WordSearch = false;

    // Shows the rows of Query modally; answers field ResultField of the confirmed row, null on
    // cancel. The query is closed when it returns.
    TaggedValue Open();
    // The field at the 1-based index of the last confirmed row; null outside the row.
    TaggedValue GetResults(int index) const;

    // Sorts the list by the field of a clicked title; a statement that then fails to open
    // returns to what it was, after telling the user.
    void OrdenarPorColuna(const QString &fieldName);

    QFrame *Panel_Pesquisa;
    QLineEdit *Word_Search;
    QGroupBox *GB_ModoPesquisa; // "Modo de Pesquisa:"
    QRadioButton *RB_Conteudo;
    QRadioButton *RB_IniciadoPor;
    QRadioButton *RB_FinalizadoPor;
    QToolButton *B_Pesquisa;

    void done(int result) override;

protected:
    void FormShow() override;
    void runSearch() override;
    void titleClicked(const QString &fieldName) override { OrdenarPorColuna(fieldName); }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WordSearchMode mode() const;
    void bindWordSearch();
    void reopen();

    // The values of the last confirmed row; a cancel keeps them.
    QList<QVariant> Results;
};

extern TF_PesquisaGlobal *F_PesquisaGlobal;

} // namespace koral
