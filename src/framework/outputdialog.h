#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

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
    // The names of the caller's options (OutputOption) that were checked where they applied.
    QStringList options;

    bool isFile() const { return kind != Kind::Printer; }
    bool has(const QString &option) const { return options.contains(option); }
};

// A choice the caller adds to the output dialog: a check box that applies to some kinds of output
// only, and perhaps only while another option is checked. The dialog knows nothing of what it
// means; the chosen names come back in OutputChoice::options.
struct OutputOption
{
    QString name; // the check box's object name and the name in OutputChoice::options
    QString caption; // in the caller's language
    QList<OutputChoice::Kind> kinds; // the outputs it applies to
    QString dependsOn; // an option that must be checked for this one to apply; empty: none
    bool checked = false;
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

    // Adds a check box under the outputs, in the order of the calls. An option that requires
    // another is set in under it.
    void addOption(const OutputOption &option);
    QCheckBox *option(const QString &name) const;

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
    OutputChoice::Kind checkedKind() const;

    QVBoxLayout *m_optionsLayout = nullptr;
    QList<std::pair<OutputOption, QCheckBox *>> m_options;
};

} // namespace koral
