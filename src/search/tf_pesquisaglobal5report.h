#pragma once

#include "fieldsearchdialog.h"
#include "multiselectsearch.h"

#include <optional>

class QCheckBox;

namespace koral {

class TickedRowsModel;

// The search dialog that answers a list: the one chosen value, or, in multi-select mode, the
// value of every row the user ticked. The caller fills parametrosPesquisa before each Open;
// every call starts from the defaults. The list can be restricted to active or inactive rows,
// and ticks stay in memory: the dialog never writes to the database.
class TF_PesquisaGlobal5Report : public FieldSearchDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal5Report(QWidget *owner = nullptr);
    ~TF_PesquisaGlobal5Report() override;

    TParametrosPesquisa parametrosPesquisa;

    // Shows the dialog modally. OK answers the list (owned by the caller); cancel, a statement
    // that fails or does not fit the grid, or a failure reading the answer answer nothing.
    std::optional<QStringList> Open();
    void LimparParametros();
    // Closes the query, wraps the caller's statement with the marker lines and opens it.
    void MontarConsulta();

    void SelecionarTodos();
    void DesmarcarTodos();
    void InverterSelecao();

    TickedRowsModel *rows() const { return m_rows; }

    QTableView *cxGrid1; // the grid (DBGrid1 of the search dialogs)
    QToolButton *B_Localiza;
    QFrame *pnlAtivo;
    QCheckBox *chkAtivos;
    QCheckBox *chkInativos;
    QFrame *pnlMultiplasSelecao;
    QToolButton *btnSelecionarTodos;
    QToolButton *btnDesmarcarTodos;
    QToolButton *btnInverterSelecao;

protected:
    void FormShow() override;
    void runSearch() override;
    void titleClicked(const QString &) override { }
    void panelEnter() override { Confirm(); }
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyLayout(const MultiSelectLayout &layout);
    void showRows();
    // One row found ends the pick with it; more put the grid back on the first row.
    void endSearch();
    QStringList answer() const;
    int gridRow() const;

    TickedRowsModel *m_rows;
    MultiSelectLayout m_layout;
    QString m_activeField;
    bool m_beforeShowing = false;
    bool m_confirmedBeforeShowing = false;
};

// The library-wide instance: created at start-up, left alive by LibExit, gone at unload or at the
// end of the host's QApplication, whichever comes first.
extern TF_PesquisaGlobal5Report *F_PesquisaGlobal5Report;

} // namespace koral
