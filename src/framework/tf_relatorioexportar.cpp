/*
 * Asks for a format and a target path, then writes the opener's data or report there. The writing
 * is done by a report window made in FormCreate, so the dialog has to come from createForm before
 * anything is saved. The path reaches caminho by typing or through SaveDialog1, and
 * B_LocalizaClick picks the export from the combo's index. Q_Registro and ppRelatorio are borrowed
 * and tested for null only when saving.
 */
#include "tf_relatorioexportar.h"

#include "base/error.h"
#include "guard.h"
#include "messagedlg.h"
#include "tf_print_form5.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace koral {

TF_RelatorioExportar::TF_RelatorioExportar(QWidget *owner)
    : TF_Consult_Form5(owner)
{
    setObjectName(QStringLiteral("F_RelatorioExportar"));
    setWindowTitle(QStringLiteral("Exportar"));
    resize(489, 168);

    B_Localiza->setText(QStringLiteral("&Salvar"));
    B_Localiza->setToolTip(QStringLiteral("Salvar"));
    b_detalhe->hide();
    b_imprime->hide();

    Label1 = new QLabel(QStringLiteral("Formato"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 48, 60, 13);
    cxComboFormaExportar = new QComboBox(this);
    cxComboFormaExportar->setObjectName(QStringLiteral("cxComboFormaExportar"));
    // The order counts: B_LocalizaClick takes index 0 as the spreadsheet and any other as PDF.
    cxComboFormaExportar->addItems({ QStringLiteral("Excel"), QStringLiteral("PDF") });
    cxComboFormaExportar->setGeometry(8, 64, 145, 21);
    Label1->setBuddy(cxComboFormaExportar);

    Label2 = new QLabel(QStringLiteral("Caminho"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(8, 96, 60, 13);
    caminho = new QLineEdit(this);
    caminho->setObjectName(QStringLiteral("caminho"));
    caminho->setGeometry(8, 112, 331, 21);
    Label2->setBuddy(caminho);
    b_arquivo = new QToolButton(this);
    b_arquivo->setObjectName(QStringLiteral("b_arquivo"));
    b_arquivo->setAutoRaise(true);
    b_arquivo->setText(QStringLiteral("..."));
    b_arquivo->setGeometry(341, 111, 20, 22);
    connect(b_arquivo, &QToolButton::clicked, this, guarded([this] { b_arquivoClick(); }));

    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    // Completes only names picked in this dialog: vendas comes back as vendas.xlsx, while a path
    // typed into caminho stays as typed.
    SaveDialog1->setDefaultSuffix(QStringLiteral("xlsx"));
    // The same dialog on every desktop, and one that tests can answer.
    SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
}

// Defined here because the unique_ptr needs the full TF_Print_Form5 type, which the header only
// declares.
TF_RelatorioExportar::~TF_RelatorioExportar() = default;

void TF_RelatorioExportar::FormCreate()
{
    TF_Consult_Form5::FormCreate();
    // createForm hands over a bare pointer, and the unique_ptr frees the window before the QWidget
    // base deletes its remaining children.
    F_Print_Form5.reset(createForm<TF_Print_Form5>(this));
}

void TF_RelatorioExportar::FormShow()
{
    TF_Consult_Form5::FormShow();
    cxComboFormaExportar->setCurrentIndex(0);
}

void TF_RelatorioExportar::b_arquivoClick()
{
    // Cancelling leaves the path as it was; value(0) gives an empty string if the list is empty.
    if (SaveDialog1->exec() == QDialog::Accepted)
        caminho->setText(SaveDialog1->selectedFiles().value(0));
}

void TF_RelatorioExportar::B_LocalizaClick()
{
    TF_Consult_Form5::B_LocalizaClick();
    if (caminho->text().trimmed().isEmpty()) {
        ShowMessage(QStringLiteral("Não foi informado o caminho para salvar o arquivo. Por favor, "
                                   "verifique!"),
                    this);
        caminho->setFocus();
        return;
    }
    if (cxComboFormaExportar->currentIndex() != 0) {
        // Tested only on this branch, so a spreadsheet can be saved with no report set.
        if (!ppRelatorio)
            throw Error(QStringLiteral("Não há relatório para exportar."));
        // The suffix goes on also when the path has one already.
        F_Print_Form5->exportar_pdf(*ppRelatorio, caminho->text() + QStringLiteral(".pdf"));
    } else {
        if (!Q_Registro)
            throw Error(QStringLiteral("Não há dados para exportar."));
        F_Print_Form5->exportar_excel2(*Q_Registro, caminho->text());
    }
}

} // namespace koral
