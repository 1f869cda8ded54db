/*
 * Runs a report window: its buttons start a preview or a print, and its export methods write a PDF
 * or a sheet. A click goes through a replaceable handler, which FormCreate wraps in runReport;
 * that commits the edited control, refuses a second run, watches the queries and swallows their
 * cancellation. BotaoClicado marks a run in progress, and Esc and closeEvent look at it to cancel
 * the run instead of closing at once. A close asked for meanwhile is kept in m_closeAfterRun and
 * carried out after the run. The export methods work outside this path and report through boxes of
 * their own.
 */
#include "tf_print_form5.h"

#include "base/error.h"
#include "base/languagedispatcher.h"
#include "db/statementwait.h"
#include "engine/filedevices.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/threadedsink.h"
#include "enterastab.h"
#include "exitcheck.h"
#include "guard.h"
#include "libraryapplication.h"
#include "messagedlg.h"
#include "printing.h"
#include "progressdialog.h"
#include "reportexport.h"
#include "tf_relatorioexportar.h"
#include "translationtable.h"
#include "waitcursor.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <memory>

namespace koral {

namespace {

// A box with a title of its own and the buttons' captions in the active language.
QMessageBox::StandardButton titledBox(QMessageBox::Icon icon,
                                      const QString &title,
                                      const QString &text,
                                      QMessageBox::StandardButtons buttons,
                                      QWidget *parent)
{
    const TranslationTable &table = TranslationTable::named(QStringLiteral("siLang_F_Print_Form5"));
    const int language = LanguageDispatcher::currentLanguage();
    QMessageBox box(icon, title, text, buttons, parent);
    static const std::pair<QMessageBox::StandardButton, const char16_t *> captions[] = {
        { QMessageBox::Yes, u"MsgDlg.Yes" },
        { QMessageBox::No, u"MsgDlg.No" },
        { QMessageBox::Ok, u"MsgDlg.OK" },
    };
    // button answers null for a standard button the box was not given, so this one list serves
    // both the Yes/No question and the box with only OK.
    for (const auto &[standard, key] : captions) {
        if (QAbstractButton *button = box.button(standard))
            button->setText(table.text(QString::fromUtf16(key), language));
    }
    // Esc or the title bar's close button counts as No on a Yes/No box, and as OK where that is
    // the only button.
    return QMessageBox::StandardButton(box.exec());
}

// Asks before an existing file is replaced; answers whether to go on.
bool mayOverwrite(const QString &path, QWidget *parent)
{
    if (!QFileInfo::exists(path))
        return true;
    // Only an explicit Yes lets the export replace the file.
    return MessageDlg(QStringLiteral("O Arquivo informado já existe. \nDeseja sobrescrever o "
                                     "arquivo existente?"),
                      MsgDlgType::Warning,
                      QMessageBox::Yes | QMessageBox::No,
                      parent)
           == QMessageBox::Yes;
}

// The hidden window behind the export dialog has no place on the screen: its boxes go over the
// active window.
QWidget *boxParent(QWidget *window)
{
    // activeWindow is null when no window of the program is active; the box then opens without a
    // parent.
    return window->isVisible() ? window : QApplication::activeWindow();
}

} // namespace

// What watches one run's queries: the progress box and the wait that polls it during a statement.
// The callback holds this object's address, so it is kept behind a unique_ptr and not moved.
struct TF_Print_Form5::RunWatch
{
    explicit RunWatch(QWidget *window)
        : box(window)
        , wait([this] { return box.poll(); })
    { }

    // Declared before wait, whose callback polls it: members are built in this order and destroyed
    // in reverse, so the box outlives the wait.
    ProgressDialog box;
    StatementWait wait;
};

TF_Print_Form5::TF_Print_Form5(QWidget *owner)
    : TForm(owner)
{
    setObjectName(QStringLiteral("F_Print_Form5"));
    setWindowTitle(QStringLiteral("Relatorio"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(481, 199);
    setFormColours(this, Qt::black);
    setKeyPreview(true);

    const ToolbarFrame frame = buildToolbarFrame(this);
    Panel_ToolBar = frame.Panel_ToolBar;
    Bevel_Panel = frame.Bevel_Panel;
    Panel_TopToolBar = frame.Panel_TopToolBar;
    ToolBar1 = frame.ToolBar1;
    B_Visualiza = addToolButton(ToolBar1,
                                QStringLiteral("B_Visualiza"),
                                QStringLiteral("&Visualiza"),
                                QStringLiteral("Exibir o relatório em vídeo"),
                                0);
    B_Imprime = addToolButton(ToolBar1,
                              QStringLiteral("B_Imprime"),
                              QStringLiteral("&Imprime"),
                              QStringLiteral("Imprimir o relatório"),
                              65);
    B_Exportar = addToolButton(ToolBar1,
                               QStringLiteral("B_Exportar"),
                               QStringLiteral("E&xportar"),
                               QStringLiteral("Exportar"),
                               130);
    B_Envia = addToolButton(ToolBar1,
                            QStringLiteral("B_Envia"),
                            QStringLiteral("&Envia"),
                            QStringLiteral("Enviar E-mail"),
                            195);
    B_Sair = addToolButton(ToolBar1,
                           QStringLiteral("B_Sair"),
                           QStringLiteral("&Sair"),
                           QStringLiteral("Fechar a janela"),
                           260);
    ToolButton1 = addDivider(ToolBar1, QStringLiteral("ToolButton1"), 325);
    // Both start hidden and have no click connection here; a window that offers them has to show
    // and connect them itself.
    B_Exportar->hide();
    B_Envia->hide();

    // Replaceable, and answers whether the file could be opened: exportar_excel2 warns on false,
    // and exportar_relatorio hands the function on to the export window.
    abrirPlanilha = [](const QString &path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };

    B_VisualizaOnClick = [this](QObject *sender) {
        B_VisualizaClick(sender);
    };
    B_ImprimeOnClick = [this](QObject *sender) {
        B_ImprimeClick(sender);
    };
    // The handler is read at the click, not at the connection, so one assigned later, as
    // FormCreate does, takes effect without reconnecting. An empty handler makes the click do
    // nothing.
    connect(B_Visualiza, &QToolButton::clicked, this, guarded([this] {
                if (B_VisualizaOnClick)
                    B_VisualizaOnClick(B_Visualiza);
            }));
    connect(B_Imprime, &QToolButton::clicked, this, guarded([this] {
                if (B_ImprimeOnClick)
                    B_ImprimeOnClick(B_Imprime);
            }));
    connect(B_Sair, &QToolButton::clicked, this, guarded([this] { B_SairClick(); }));
    // Esc as in the framework's other windows: an item of the window with the key.
    Sair1 = new QAction(this);
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    Sair1->setShortcutContext(Qt::WindowShortcut);
    addAction(Sair1);
    connect(Sair1, &QAction::triggered, this, guarded([this] { Sair1Click(); }));

    // The texts follow the dispatcher's language, now and at every change.
    translate(LanguageDispatcher::currentLanguage());
    // Without a dispatcher the texts keep the language applied just above. With this as the
    // context, the connection ends with the window.
    if (LanguageDispatcher *dispatcher = LanguageDispatcher::current())
        connect(dispatcher, &LanguageDispatcher::languageChanged, this, [this](int language) {
            translate(language);
        });
}

TF_Print_Form5::~TF_Print_Form5() = default;

void TF_Print_Form5::translate(int language)
{
    const TranslationTable &table = TranslationTable::named(QStringLiteral("siLang_F_Print_Form5"));
    // A report window that gave itself a title keeps it: its own table translates it.
    const QString caption = QStringLiteral("TF_Print_Form5.Caption");
    // The title may stand in any of three languages by now. After a change from language 1 to 2 it
    // holds the text of language 2, so at the next change only the lookup in 2 still recognises it
    // as the base title.
    const bool baseTitle = windowTitle().isEmpty() || table.keyOf(windowTitle(), 1) == caption
                           || table.keyOf(windowTitle(), 2) == caption
                           || table.keyOf(windowTitle(), 3) == caption;
    table.apply(this, baseTitle ? QStringLiteral("TF_Print_Form5") : QString(), language);
}

// Puts runReport around the two click handlers. A derived window's own handlers must be assigned
// before this, since one assigned later replaces the wrapper and runs without the watch. It must
// also run just once: a second call would save the wrapper as the inner handler, and a click would
// then enter runReport twice and stop at the BotaoClicado check.
void TF_Print_Form5::FormCreate()
{
    QCoreApplication::processEvents();
    EventoVisualizaFilho = B_VisualizaOnClick;
    EventoImprimeFilho = B_ImprimeOnClick;
    B_VisualizaOnClick = [this](QObject *sender) {
        runReport(sender, EventoVisualizaFilho);
    };
    B_ImprimeOnClick = [this](QObject *sender) {
        runReport(sender, EventoImprimeFilho);
    };
    BotaoClicado = false;
}

void TF_Print_Form5::runReport(QObject *sender, const ClickHandler &handler)
{
    // The control being edited commits and checks itself first; its failure ends the click.
    SetActiveControlToNone(this);
    // The progress box handles events during a run, so a second click can arrive in the middle of
    // the first. It ends here, before ClearFlag exists, and so leaves the flag of the outer run
    // set.
    if (BotaoClicado)
        abortSilently();
    BotaoClicado = true;
    // Clears the flag however the run ends, by return or by exception; a flag left set would block
    // every later click and keep the window from closing.
    struct ClearFlag
    {
        bool &flag;
        ~ClearFlag() { flag = false; }
    } clear { BotaoClicado };
    // Reset at the start, so the flag speaks of the latest run only.
    m_lastRunCancelled = false;
    // The box shows once the queries take long; a close request on it closes the window.
    m_runWatch = std::make_unique<RunWatch>(this);
    // The close arrives while BotaoClicado is set, so closeEvent cancels the run and remembers the
    // request.
    connect(&m_runWatch->box, &ProgressDialog::closeRequested, this, &QWidget::close);
    // Declared after clear, so it runs first, with BotaoClicado still set. A direct close() would
    // be turned away by closeEvent once more; the timer's call comes after the flag is cleared.
    const auto runEnded = qScopeGuard([this] {
        m_runWatch.reset();
        // A close asked for during the run happens now that it stopped, from the event loop.
        if (std::exchange(m_closeAfterRun, false))
            QTimer::singleShot(0, this, [this] { close(); });
    });
    // Only the cancellation stops here. Any other exception goes on to the guard around the click,
    // after the watch and the flag are cleaned up.
    try {
        if (handler)
            handler(sender);
    } catch (const StatementCancelled &) {
        // Cancelled while the queries ran: no message, nothing shown or printed.
        m_lastRunCancelled = true;
    }
}

// For a handler to call between its queries and its pages: the box of the queries goes away before
// the pages bring up theirs. BotaoClicado stays set, so the run still counts as going on, and the
// reset at its end finds nothing left to do.
void TF_Print_Form5::queriesDone()
{
    m_runWatch.reset();
}

void TF_Print_Form5::cancelRun(bool closing)
{
    // The innermost box is the run's own while its queries run, then the box of its pages.
    ProgressDialog *box = ProgressDialog::current();
    // With no box open nothing is cancelled; a close already noted by closeEvent then waits until
    // the handler returns.
    if (box && closing)
        box->cancelToClose();
    else if (box)
        box->cancel();
}

void TF_Print_Form5::Sair1Click()
{
    // During a run Esc stops the run but leaves m_closeAfterRun alone, so the window stays open.
    // Otherwise it presses B_Sair, so that key and button share one path.
    if (BotaoClicado) {
        cancelRun();
        return;
    }
    B_Sair->click();
}

void TF_Print_Form5::closeEvent(QCloseEvent *event)
{
    // Closing during a run stops it, and the window closes once it has stopped: a window gone in
    // the middle would leave the run's boxes and queries without their owner.
    if (BotaoClicado) {
        // Set before the cancel, and read by runReport when the run ends. Ignoring the event keeps
        // the window alive until then.
        m_closeAfterRun = true;
        cancelRun(true);
        event->ignore();
        return;
    }
    TForm::closeEvent(event);
}

bool TF_Print_Form5::FormKeyPress(QKeyEvent *event)
{
    return enterAsTab(this, event);
}

void TF_Print_Form5::Preview(QObject *, Report &report, PreviewFailure onFailure)
{
    LibraryApplication *application = LibraryApplication::instance();
    // The application window is the parent where there is one, else this window. The cast gives
    // both branches of the conditional the same pointer type.
    previewReport(report, application ? static_cast<QWidget *>(application) : this, onFailure);
}

void TF_Print_Form5::B_ConfiguraClick()
{
    QPrinter printer;
    QPrintDialog PrintDialog1(&printer, this);
    PrintDialog1.setOption(QAbstractPrintDialog::PrintPageRange, true);
    PrintDialog1.exec();
}

// Opens the export window modally and destroys it on return. The dataset and the report are only
// lent as plain pointers, so they must live until ShowModal returns.
void TF_Print_Form5::exportar_relatorio(ExportDataset *Q_Registro,
                                        Report *ppRelatorio,
                                        int NumeroTotalColunas)
{
    LibraryApplication *application = LibraryApplication::instance();
    std::unique_ptr<TF_RelatorioExportar> F_RelatorioExportar(
        createForm<TF_RelatorioExportar>(application ? static_cast<QWidget *>(application) : this));
    F_RelatorioExportar->Q_Registro = Q_Registro;
    F_RelatorioExportar->ppRelatorio = ppRelatorio;
    F_RelatorioExportar->NumeroTotalColunas = NumeroTotalColunas;
    // The export window has a print form of its own; giving it this window's opener makes its
    // finished sheets open the same way.
    F_RelatorioExportar->F_Print_Form5->abrirPlanilha = abrirPlanilha;
    F_RelatorioExportar->ShowModal();
}

// Writes the sheet by field type, then offers to open it. A failed write ends with a message and
// no question; other exceptions pass to the caller.
void TF_Print_Form5::exportar_excel2(ExportDataset &Q_Registro, const QString &caminho)
{
    QWidget *parent = boxParent(this);
    try {
        // Inside the try block, so the wait cursor is gone again before the error message or the
        // question appears.
        WaitCursor wait;
        writeSheetByFieldType(Q_Registro, caminho);
    } catch (const SpreadsheetWriteError &) {
        ShowMessage(QStringLiteral("Erro ao Gerar Arquivo! Por favor verifique se esta instalado o "
                                   "programa: Office ou OpenOffice."),
                    parent);
        return;
    }
    if (titledBox(QMessageBox::Question,
                  QStringLiteral(".:: Processo Concluído ::."),
                  QStringLiteral("Exportação concluída! \nDeseja visualizar a planilha?"),
                  QMessageBox::Yes | QMessageBox::No,
                  parent)
        != QMessageBox::Yes)
        return;
    // A missing opener and one that answers false give the same warning; the written sheet stays
    // where it is.
    if (!abrirPlanilha || !abrirPlanilha(caminho))
        titledBox(QMessageBox::Warning,
                  QStringLiteral(".:: Advertência ::."),
                  QStringLiteral("Não foi possível iniciar o Microsoft Excel ou o OpenOffice.\n"
                                 "Verifique se algum destes softwares estão instalado!"),
                  QMessageBox::Ok,
                  parent);
}

void TF_Print_Form5::exportar_pdf(Report &ppRelatorio, const QString &caminho)
{
    QWidget *parent = boxParent(this);
    if (!mayOverwrite(caminho, parent))
        return;
    {
        // The order matters: device writes to file and so is declared after it and destroyed
        // before it. The block ends all three before the success message, which therefore appears
        // once the output is finished and the cursor is back.
        WaitCursor wait;
        PdfDevice file(caminho, documentName(ppRelatorio));
        ThreadedSink device(file);
        // A run that answers false ends without the success message.
        if (!generateReport(ppRelatorio, device))
            return;
    }
    ShowMessage(QStringLiteral("Relatório exportado com sucesso"), parent);
}

void TF_Print_Form5::exportar_excel(ExportDataset &Q_Registro,
                                    const QString &caminho,
                                    int NumeroTotalColunas)
{
    QWidget *parent = boxParent(this);
    if (!mayOverwrite(caminho, parent))
        return;
    {
        // Nothing is caught here, so a failed write goes to the caller and skips the success
        // message. The block restores the cursor before that message shows.
        WaitCursor wait;
        writeSheetByText(Q_Registro, caminho, NumeroTotalColunas);
    }
    ShowMessage(QStringLiteral("Relatório exportado com sucesso"), parent);
}

} // namespace koral
