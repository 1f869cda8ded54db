#pragma once

#include "formparts.h"
#include "printing.h"
#include "tform.h"

#include <functional>

class QToolButton;

namespace koral {

class ExportDataset;
class Report;

// The base of every report window: preview, print and exit buttons, the guard that keeps a
// second toolbar click out while a run is going on, and the window's texts in three languages.
class TF_Print_Form5 : public TForm
{
    Q_OBJECT

public:
    using ClickHandler = std::function<void(QObject *sender)>;

    explicit TF_Print_Form5(QWidget *owner = nullptr);

    // Saves the handlers the window's layout gave the preview and print buttons and puts the
    // guarded ones in their place. A derived window assigns its handlers before this runs.
    void FormCreate() override;
    bool FormKeyPress(QKeyEvent *event) override;

    virtual void B_VisualizaClick(QObject *) { }
    virtual void B_ImprimeClick(QObject *) { }
    void B_SairClick() { close(); }
    void ToolButton6Click() { close(); }
    void B_ConfiguraClick();
    // Shows the report in the preview window, modally; the window goes when it closes.
    void Preview(QObject *sender,
                 Report &report,
                 PreviewFailure onFailure = PreviewFailure::StayOpen);

    // The export dialog on these data and this report, modally; it goes when it closes.
    void exportar_relatorio(ExportDataset *Q_Registro, Report *ppRelatorio, int NumeroTotalColunas);
    // The rows to a spreadsheet typed by field type, over an existing file without asking, then
    // the offer to open it. A file that cannot be written gives one message and no offer.
    void exportar_excel2(ExportDataset &Q_Registro, const QString &caminho);
    // The report to a PDF file, asking before an existing file is replaced.
    void exportar_pdf(Report &ppRelatorio, const QString &caminho);
    // The older export: cells typed by their text, columns widened to their contents, asking
    // before an existing file is replaced. Failures go on to the caller.
    void exportar_excel(ExportDataset &Q_Registro, const QString &caminho, int NumeroTotalColunas);

    // Opens a written spreadsheet with the desktop's program; answers false when none could be
    // started. The export dialog's window gets the same.
    std::function<bool(const QString &path)> abrirPlanilha;

    // The click handlers of the two report buttons, as the window's layout assigns them.
    ClickHandler B_VisualizaOnClick;
    ClickHandler B_ImprimeOnClick;

    bool BotaoClicado = false;
    ClickHandler EventoVisualizaFilho;
    ClickHandler EventoImprimeFilho;

    QFrame *Panel_ToolBar;
    QFrame *Bevel_Panel;
    QFrame *Panel_TopToolBar;
    QFrame *ToolBar1;
    QToolButton *B_Visualiza;
    QToolButton *B_Imprime;
    QToolButton *B_Exportar;
    QToolButton *B_Envia;
    QToolButton *B_Sair;
    QFrame *ToolButton1;

private:
    void runReport(QObject *sender, const ClickHandler &handler);
    void translate(int language);
};

} // namespace koral
