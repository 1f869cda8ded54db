/*
 * Offers the field search with nine operators and a search button inside the panel, leaving the
 * statement, the search and the answer to FieldSearchDialog. Open decides whether the button shows
 * and then hands its arguments on; FormShow picks the control that gets the keyboard.
 */
#include "tf_pesquisaglobal2.h"

#include "framework/guard.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>

namespace koral {

TF_PesquisaGlobal2 *F_PesquisaGlobal2 = nullptr;

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget *owner)
    : FieldSearchDialog(owner,
                        { QStringLiteral("Contendo"),
                          QStringLiteral("Iniciado"),
                          QStringLiteral("Finalizado"),
                          QStringLiteral("="),
                          QStringLiteral("<"),
                          QStringLiteral("<="),
                          QStringLiteral(">"),
                          QStringLiteral(">="),
                          QStringLiteral("<>") })
{
    setObjectName(QStringLiteral("F_PesquisaGlobal2"));
    resize(705, 440);
    B_Pesquisa = new QToolButton(Panel_Pesquisa);
    B_Pesquisa->setObjectName(QStringLiteral("B_Pesquisa"));
    B_Pesquisa->setText(QStringLiteral("&Pesquisar"));
    // The cast relies on the base class having given the panel a QHBoxLayout; another layout type
    // there would break it.
    static_cast<QHBoxLayout *>(Panel_Pesquisa->layout())->addWidget(B_Pesquisa);
    connect(B_Pesquisa, &QToolButton::clicked, this, guarded([this] { runSearchAndFocusGrid(); }));
}

TaggedValue TF_PesquisaGlobal2::Open(
    const QString &SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style)
{
    // Set before openDialog, whose return value is already the user's answer.
    B_Pesquisa->setVisible(Style == pgWordSearch);
    return openDialog(SQL, ResultField, DefaultField, DefaultOperator, Style, QString(), false);
}

void TF_PesquisaGlobal2::FormShow()
{
    // A disabled field cannot take the focus, so the grid gets it then, as it does when the panel
    // is off.
    if (m_panelOn && Word_Search->isEnabled())
        Word_Search->setFocus();
    else
        DBGrid1->setFocus();
}

} // namespace koral
