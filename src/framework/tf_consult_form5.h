#pragma once

#include "tf_single_form5.h"

namespace koral {

class Query;

// A window that shows a query's result in a grid: search, details, print and chart buttons, and
// sorting by a clicked column title.
class TF_Consult_Form5 : public TF_Single_Form5
{
    Q_OBJECT

public:
    explicit TF_Consult_Form5(QWidget *owner = nullptr);

    // Takes the focus away from the active control, so that its pending edit is committed and its
    // exit check runs; derived windows call it before their own search.
    virtual void B_LocalizaClick();
    // Sorts the query behind a grid by the field of the clicked column and opens it again.
    void CliqueTitulo(Query &query, const QString &fieldName);

    QFrame *ToolButton1;
    QToolButton *B_Localiza;
    QToolButton *b_detalhe;
    QToolButton *b_imprime;
    QToolButton *b_grafico;
};

} // namespace koral
