#pragma once

#include "tf_consult_form5.h"

#include <memory>

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;

namespace koral {

class ExportDataset;
class Report;
class TF_Print_Form5;

// The export dialog: the format (spreadsheet or PDF) and the target file, saved by the button
// that is the search button of a consultation window.
class TF_RelatorioExportar : public TF_Consult_Form5
{
    Q_OBJECT

public:
    explicit TF_RelatorioExportar(QWidget *owner = nullptr);
    ~TF_RelatorioExportar() override;

    // Creates the hidden report window whose export operations the dialog calls.
    void FormCreate() override;
    // Starts on the spreadsheet format.
    void FormShow() override;
    void B_LocalizaClick() override;
    void b_arquivoClick();

    // Set by the opener before the dialog is shown.
    ExportDataset *Q_Registro = nullptr;
    Report *ppRelatorio = nullptr;
    int NumeroTotalColunas = 0; // carried for the opener; the dialog does not use it

    std::unique_ptr<TF_Print_Form5> F_Print_Form5;

    QLabel *Label1;
    QComboBox *cxComboFormaExportar;
    QLabel *Label2;
    QLineEdit *caminho;
    QToolButton *b_arquivo;
    QFileDialog *SaveDialog1;
};

} // namespace koral
