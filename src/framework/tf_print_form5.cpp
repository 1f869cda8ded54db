#include "tf_print_form5.h"

#include "base/error.h"
#include "base/languagedispatcher.h"
#include "enterastab.h"
#include "exitcheck.h"
#include "guard.h"
#include "libraryapplication.h"
#include "printing.h"
#include "translationtable.h"

#include <QApplication>
#include <QFrame>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolButton>

namespace koral {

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
    B_Exportar->hide();
    B_Envia->hide();

    B_VisualizaOnClick = [this](QObject *sender) {
        B_VisualizaClick(sender);
    };
    B_ImprimeOnClick = [this](QObject *sender) {
        B_ImprimeClick(sender);
    };
    connect(B_Visualiza, &QToolButton::clicked, this, guarded([this] {
                if (B_VisualizaOnClick)
                    B_VisualizaOnClick(B_Visualiza);
            }));
    connect(B_Imprime, &QToolButton::clicked, this, guarded([this] {
                if (B_ImprimeOnClick)
                    B_ImprimeOnClick(B_Imprime);
            }));
    connect(B_Sair, &QToolButton::clicked, this, guarded([this] { B_SairClick(); }));

    // The texts follow the dispatcher's language, now and at every change.
    translate(LanguageDispatcher::currentLanguage());
    if (LanguageDispatcher *dispatcher = LanguageDispatcher::current())
        connect(dispatcher, &LanguageDispatcher::languageChanged, this, [this](int language) {
            translate(language);
        });
}

void TF_Print_Form5::translate(int language)
{
    TranslationTable::named(QStringLiteral("siLang_F_Print_Form5"))
        .apply(this, QStringLiteral("TF_Print_Form5"), language);
}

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
    if (BotaoClicado)
        abortSilently();
    BotaoClicado = true;
    struct ClearFlag
    {
        bool &flag;
        ~ClearFlag() { flag = false; }
    } clear { BotaoClicado };
    if (handler)
        handler(sender);
}

bool TF_Print_Form5::FormKeyPress(QKeyEvent *event)
{
    return enterAsTab(this, event);
}

void TF_Print_Form5::Preview(QObject *, Report &report, PreviewFailure onFailure)
{
    LibraryApplication *application = LibraryApplication::instance();
    previewReport(report, application ? static_cast<QWidget *>(application) : this, onFailure);
}

void TF_Print_Form5::B_ConfiguraClick()
{
    QPrinter printer;
    QPrintDialog PrintDialog1(&printer, this);
    PrintDialog1.setOption(QAbstractPrintDialog::PrintPageRange, true);
    PrintDialog1.exec();
}

} // namespace koral
