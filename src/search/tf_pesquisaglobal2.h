#pragma once

#include "fieldsearchdialog.h"

namespace koral {

// The field-search dialog: a list, narrowed by a condition on a chosen field and sorted by a
// clicked title.
class TF_PesquisaGlobal2 : public FieldSearchDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal2(QWidget *owner = nullptr);

    // Shows the rows of SQL; answers the ResultField-th field of the confirmed row, null on cancel.
    TaggedValue Open(
        const QString &SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style);

    QToolButton *B_Pesquisa;

protected:
    void FormShow() override;
};

extern TF_PesquisaGlobal2 *F_PesquisaGlobal2;

} // namespace koral
