#pragma once

#include "db/query.h"
#include "engine/layout.h"
#include "engine/pipeline.h"
#include "framework/tf_single_form5.h"

class QFrame;
class QLabel;
class QTableView;
class QToolButton;

namespace koral {

class InconsistencyTableModel;

// The accounting inconsistencies of the session, listed in a grid and printed as a list.
class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5
{
    Q_OBJECT

public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget *owner = nullptr);
    ~TF_ProcessarContabilizacaoInconsistencia() override;

    // Takes the company and period of the list's heading and opens the list.
    void FormCreate() override;
    void FormShow() override;
    void B_ImprimeClick();
    void RelatorioBeforePrint();

    // Reads the table again: the accounting run shows the window only when it found something.
    void reopen();
    int rowCount() const;

    QFrame *ToolButton1;
    QToolButton *B_Imprime;
    QTableView *cxGrid1;

    Query Q_Inconsistencia;
    QueryPipeline Q_Relatorio;
    Report Relatorio;

    QString sEmpresaContabil;
    QString sPeriodoContabil;

private:
    void buildReport();

    InconsistencyTableModel *m_model;
    QLabel *m_total;
    Label *m_empresa = nullptr;
    Label *m_periodo = nullptr;
    Label *m_emissao = nullptr;
    Label *m_pagina = nullptr;
};

} // namespace koral
