#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace koral {

// Where a report goes when the user prints it: a printer (with a page range), a PDF file, or the
// text file of its detail rows.
struct OutputChoice
{
    enum class Kind { Printer, Pdf, TextFile };
    Kind kind = Kind::Pdf;
    QString printerName;
    // 0 and 0: every page.
    int fromPage = 0;
    int toPage = 0;
    QString path;

    bool isFile() const { return kind != Kind::Printer; }
};

// The print dialog of the reports, in the windows' language: the system's printers with a page
// range, a PDF file or a text file. The files' names and the last choice are remembered for the
// rest of the session; a PDF goes to Report.pdf in the user's documents folder at first.
class OutputDialog : public QDialog
{
    Q_OBJECT

public:
    // textFile: whether the report can go to a text file.
    explicit OutputDialog(QWidget *parent = nullptr, bool textFile = true);

    OutputChoice choice() const;
    // The system's printers; tests may set their own list before the dialog is made.
    static QStringList printerNames();
    static void setPrinterNamesForTesting(const QStringList *names);

    QRadioButton *rbImpressora;
    QComboBox *cbImpressora;
    QRadioButton *rbTodas;
    QRadioButton *rbPaginas;
    QSpinBox *edtDe;
    QSpinBox *edtAte;
    QRadioButton *rbPdf;
    QLineEdit *edtPdf;
    QToolButton *B_ProcuraPdf;
    QRadioButton *rbTexto;
    QLineEdit *edtTexto;
    QToolButton *B_ProcuraTexto;
    QPushButton *B_Ok;
    QPushButton *B_Cancelar;

public Q_SLOTS:
    void accept() override;

private:
    void updateEnabled();
    void browse(QLineEdit *edit, const QString &filterKey);
    QString text(const QString &key) const;
};

} // namespace koral
