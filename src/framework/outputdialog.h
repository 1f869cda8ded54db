#pragma once

#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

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
    // A PDF to be signed: the certificate file (PKCS#12) and its password, which goes no further
    // than the signing. Empty: not signed.
    QString certificatePath;
    QString certificatePassword;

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
// rest of the session; a PDF goes to Report.pdf in the user's documents folder at first (the
// home folder when there is none). OK refuses a target that cannot be written, saying why, and
// asks before replacing a file that was not chosen in the file chooser.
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
    // Offers to sign a PDF with a digital certificate: a check box, the certificate's file with
    // its chooser, and its password.
    void offerSigning();

    OutputChoice choice() const;
    // The system's printers; tests may set their own list before the dialog is made.
    static QStringList printerNames();
    static void setPrinterNamesForTesting(const QStringList *names);
    // Stands for the file chooser in tests: takes the name the chooser would open on and answers
    // the name chosen, empty when cancelled. Null: the system's chooser.
    using FileChooser = std::function<QString(const QString &start)>;
    static void setFileChooserForTesting(const FileChooser *chooser);
    // Forgets what the session remembered, as if no dialog had been accepted yet.
    static void forgetTheSessionForTesting();
    // Where the files are proposed and the chooser opens when the name gives no folder that
    // exists: the documents folder, or the home folder when the account has none.
    static QString proposedFolder();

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
    // Made by offerSigning(); null before.
    QCheckBox *chkAssinar = nullptr;
    QLineEdit *edtCertificado = nullptr;
    QToolButton *B_ProcuraCertificado = nullptr;
    QLineEdit *edtSenha = nullptr;

public Q_SLOTS:
    void accept() override;

private:
    void updateEnabled();
    void browse(QLineEdit *edit, const QString &filterKey);
    QString text(const QString &key) const;
    OutputChoice::Kind checkedKind() const;
    // Whether the file may receive the output: a refused target says why, and a file that exists
    // is replaced only when the user says so or chose it in the chooser of this dialog.
    bool acceptTarget(const QString &path);

    QVBoxLayout *m_optionsLayout = nullptr;
    QList<std::pair<OutputOption, QCheckBox *>> m_options;
    // The names chosen in the file chooser while this dialog was open.
    QSet<QString> m_chosenInChooser;
};

} // namespace koral
