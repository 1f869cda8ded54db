#include "tf_pesquisaglobal5.h"

#include "base/error.h"
#include "framework/formparts.h"
#include "framework/guard.h"
#include "querytablemodel.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>

namespace koral {

TF_PesquisaGlobal5 *F_PesquisaGlobal5 = nullptr;

QStringList pesquisaGlobal5Operators()
{
    return { QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
             QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
             QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>") };
}

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget *owner)
    : FieldSearchDialog(owner, pesquisaGlobal5Operators())
{
    setObjectName(QStringLiteral("F_PesquisaGlobal5"));
    resize(540, 438);
    B_Localiza = addLocateButton();
}

TaggedValue TF_PesquisaGlobal5::Open(const QString &SQL,
                                     int ResultField,
                                     int DefaultField,
                                     int DefaultOperator,
                                     pgStyle Style,
                                     const QString &OrderField)
{
    // The instance is shared by every picker: one pick's text must not search the next one's list.
    Word_Search->clear();
    B_Localiza->setVisible(Style == pgWordSearch);
    B_Localiza->setEnabled(false);
    return openDialog(SQL, ResultField, DefaultField, DefaultOperator, Style, OrderField, true);
}

void TF_PesquisaGlobal5::FormShow()
{
    if (m_panelOn) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else {
        DBGrid1->setFocus();
    }
}

void TF_PesquisaGlobal5::afterSearch()
{
    const int rows = model()->rowCount();
    if (rows == 1) {
        // Exactly one row: the pick ends with it.
        Confirm();
        return;
    }
    if (rows >= 2) {
        // On the first row, so that Enter picks it and the arrows move through the list.
        DBGrid1->setFocus();
        abortSilently(); // the rest of the action does not run
    }
}

} // namespace koral
