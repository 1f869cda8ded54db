#pragma once

#include "fieldsearchdialog.h"

namespace koral {

// The field-search dialog the report window opens: as TF_PesquisaGlobal2, with its own operator
// order, the search on the toolbar, an initial sort, ROWID kept out of sight, and a search that
// finds exactly one row choosing it.
class TF_PesquisaGlobal5 : public FieldSearchDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal5(QWidget *owner = nullptr);

    TaggedValue Open(const QString &SQL,
                     int ResultField,
                     int DefaultField,
                     int DefaultOperator,
                     pgStyle Style,
                     const QString &OrderField);

    QToolButton *B_Localiza;

protected:
    void FormShow() override;
    void afterSearch() override;
    void panelEnter() override { Confirm(); }
};

extern TF_PesquisaGlobal5 *F_PesquisaGlobal5;

// The operators of the field search of the report dialogs, in the order they are offered.
QStringList pesquisaGlobal5Operators();

} // namespace koral
