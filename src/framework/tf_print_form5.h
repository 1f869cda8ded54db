#pragma once

#include "formparts.h"
#include "printing.h"
#include "tform.h"

#include <functional>
#include <memory>

class QAction;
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
    ~TF_Print_Form5() override;

    // Saves the handlers the window's layout gave the preview and print buttons and puts the
    // guarded ones in their place. A derived window assigns its handlers before this runs.
    void FormCreate() override;
    bool FormKeyPress(QKeyEvent *event) override;

    virtual void B_VisualizaClick(QObject *) { }
    virtual void B_ImprimeClick(QObject *) { }
    void B_SairClick() { close(); }
    // Esc: closes the window through its Sair button, or cancels the run going on.
    void Sair1Click();
    // Stops the run going on, whether it waits on the database or makes its pages; closing: the
    // window closes afterwards.
    void cancelRun(bool closing = false);
    // The last run of a report button ended because the user cancelled it while it waited on
    // the database: nothing was shown or printed.
    bool lastRunCancelled() const { return m_lastRunCancelled; }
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
    QAction *Sair1;

protected:
    // The report's queries have handed over to the preview or the output dialog, which show their
    // own boxes: the run's box goes.
    void queriesDone();
    void closeEvent(QCloseEvent *event) override;

private:
    struct RunWatch;

    void runReport(QObject *sender, const ClickHandler &handler);
    void translate(int language);

    // From a report button's click to the hand-over: the progress box and the statement wait
    // that keep the window alive and cancellable while the queries run.
    std::unique_ptr<RunWatch> m_runWatch;
    bool m_closeAfterRun = false;
    bool m_lastRunCancelled = false;
};

} // namespace koral
