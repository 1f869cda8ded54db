/*
 * Builds a grid window's toolbar on top of the TF_Single_Form5 base and reruns its query in a new
 * order. The constructor puts a divider and four buttons on the toolbar it got from the base; only
 * B_Localiza is connected here, so the other three do nothing until a derived window connects
 * them. Sorting keeps no state in the window: CliqueTitulo reads the statement from the query,
 * writes the changed text back and opens the query again.
 */
#include "tf_consult_form5.h"

#include "clausulas.h"
#include "db/query.h"
#include "exitcheck.h"
#include "formparts.h"
#include "guard.h"
#include "translationtable.h"
#include "waitcursor.h"

#include <QApplication>
#include <QFrame>
#include <QToolButton>

namespace koral {

TF_Consult_Form5::TF_Consult_Form5(QWidget *owner)
    : TF_Single_Form5(owner)
{
    setObjectName(QStringLiteral("F_Consult_Form5"));
    setWindowTitle(QStringLiteral("F_Consult_Form5"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    B_Sair->setToolTip(QStringLiteral("Fechar a janela"));
    // Positions run from left to right: the divider at 66, then a button every 65 pixels from 74,
    // so 139, 204 and 269.
    ToolButton1 = addDivider(ToolBar1, QStringLiteral("ToolButton1"), 66);
    B_Localiza = addToolButton(ToolBar1,
                               QStringLiteral("B_Localiza"),
                               QStringLiteral("&Localizar"),
                               QStringLiteral("Localiza um registro"),
                               74);
    b_detalhe = addToolButton(ToolBar1,
                              QStringLiteral("b_detalhe"),
                              QStringLiteral("&Detalhes"),
                              QStringLiteral("Exibir detalhes do item selecionado"),
                              139);
    b_imprime = addToolButton(ToolBar1,
                              QStringLiteral("b_imprime"),
                              QStringLiteral("&Imprime"),
                              QStringLiteral("Imprimir os dados da consulta"),
                              204);
    b_grafico = addToolButton(ToolBar1,
                              QStringLiteral("b_grafico"),
                              QStringLiteral("&Gráfico"),
                              QStringLiteral("Exibir o gráfico da consulta"),
                              269);
    b_grafico->hide();
    // The call is virtual, so an override in a derived window answers the click without a
    // connection of its own.
    connect(B_Localiza, &QToolButton::clicked, this, guarded([this] { B_LocalizaClick(); }));
    followLanguage(this);
}

void TF_Consult_Form5::B_LocalizaClick()
{
    SetActiveControlToNone(this);
}

void TF_Consult_Form5::CliqueTitulo(Query &query, const QString &fieldName)
{
    // The new lines stay in the statement also when the query fails.
    WaitCursor wait;
    // The current statement is the input, so a second title click starts from the text the first
    // one left.
    query.setSql(sortedByField(query.sql(), fieldName));
    query.open();
}

} // namespace koral
