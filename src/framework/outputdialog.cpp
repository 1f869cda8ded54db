#include "outputdialog.h"

#include "base/error.h"
#include "base/languagedispatcher.h"
#include "db/outputtarget.h"
#include "messagedlg.h"
#include "translationtable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace koral {

namespace {

const QString TableName = QStringLiteral("siLang_OutputDialog");

// What the session remembers between two dialogs; an empty name: none accepted yet.
struct Remembered
{
    OutputChoice::Kind kind = OutputChoice::Kind::Pdf;
    QString printerName;
    QString pdfPath;
    QString textPath;
    QString certificatePath; // the password is never kept
};

Remembered &remembered()
{
    static Remembered session;
    return session;
}

const QStringList *&testPrinters()
{
    static const QStringList *names = nullptr;
    return names;
}

template<typename T>
T *named(T *widget, const char16_t *name)
{
    widget->setObjectName(QString::fromUtf16(name));
    return widget;
}

} // namespace

QStringList OutputDialog::printerNames()
{
    if (const QStringList *names = testPrinters())
        return *names;
    return QPrinterInfo::availablePrinterNames();
}

void OutputDialog::setPrinterNamesForTesting(const QStringList *names)
{
    testPrinters() = names;
}

const OutputDialog::FileChooser *&testChooser()
{
    static const OutputDialog::FileChooser *chooser = nullptr;
    return chooser;
}

void OutputDialog::setFileChooserForTesting(const FileChooser *chooser)
{
    testChooser() = chooser;
}

void OutputDialog::forgetTheSessionForTesting()
{
    remembered() = Remembered();
}

QString OutputDialog::proposedFolder()
{
    // An account may have no documents folder: a file proposed there could never be written.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

OutputDialog::OutputDialog(QWidget *parent, bool textFile)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("OutputDialog"));
    setModal(true);
    auto *grid = new QGridLayout(this);

    rbImpressora = named(new QRadioButton(this), u"rbImpressora");
    cbImpressora = named(new QComboBox(this), u"cbImpressora");
    rbTodas = named(new QRadioButton(this), u"rbTodas");
    rbPaginas = named(new QRadioButton(this), u"rbPaginas");
    edtDe = named(new QSpinBox(this), u"edtDe");
    edtAte = named(new QSpinBox(this), u"edtAte");
    auto *lblAte = named(new QLabel(this), u"lblAte");
    rbPdf = named(new QRadioButton(this), u"rbPdf");
    edtPdf = named(new QLineEdit(this), u"edtPdf");
    B_ProcuraPdf = named(new QToolButton(this), u"B_ProcuraPdf");
    rbTexto = named(new QRadioButton(this), u"rbTexto");
    edtTexto = named(new QLineEdit(this), u"edtTexto");
    B_ProcuraTexto = named(new QToolButton(this), u"B_ProcuraTexto");
    for (QToolButton *button : { B_ProcuraPdf, B_ProcuraTexto })
        button->setText(QStringLiteral("..."));
    for (QSpinBox *page : { edtDe, edtAte }) {
        page->setRange(1, 999'999);
        page->setValue(1);
    }
    edtPdf->setMinimumWidth(320);

    auto *destinations = new QButtonGroup(this);
    for (QRadioButton *button : { rbImpressora, rbPdf, rbTexto })
        destinations->addButton(button);
    auto *range = new QButtonGroup(this);
    range->addButton(rbTodas);
    range->addButton(rbPaginas);
    rbTodas->setChecked(true);

    auto *pages = new QHBoxLayout;
    pages->addWidget(rbTodas);
    pages->addSpacing(12);
    pages->addWidget(rbPaginas);
    pages->addWidget(edtDe);
    pages->addWidget(lblAte);
    pages->addWidget(edtAte);
    pages->addStretch();

    grid->addWidget(rbImpressora, 0, 0);
    grid->addWidget(cbImpressora, 0, 1, 1, 2);
    grid->addLayout(pages, 1, 1, 1, 2);
    grid->addWidget(rbPdf, 2, 0);
    grid->addWidget(edtPdf, 2, 1);
    grid->addWidget(B_ProcuraPdf, 2, 2);
    grid->addWidget(rbTexto, 3, 0);
    grid->addWidget(edtTexto, 3, 1);
    grid->addWidget(B_ProcuraTexto, 3, 2);
    // The caller's options, if it adds any, between the outputs and the buttons.
    m_optionsLayout = new QVBoxLayout;
    grid->addLayout(m_optionsLayout, 4, 0, 1, 3);
    auto *buttons = new QDialogButtonBox(this);
    B_Ok = named(buttons->addButton(QString(), QDialogButtonBox::AcceptRole), u"B_Ok");
    B_Cancelar = named(buttons->addButton(QString(), QDialogButtonBox::RejectRole), u"B_Cancelar");
    B_Ok->setDefault(true);
    grid->addWidget(buttons, 5, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &OutputDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OutputDialog::reject);

    const Remembered &last = remembered();
    const QStringList printers = printerNames();
    cbImpressora->addItems(printers);
    const QString defaultPrinter = printers.isEmpty() ? QString()
                                   : testPrinters()   ? printers.first()
                                                      : QPrinterInfo::defaultPrinterName();
    cbImpressora->setCurrentText(last.printerName.isEmpty() ? defaultPrinter : last.printerName);
    rbImpressora->setEnabled(!printers.isEmpty());
    rbTexto->setVisible(textFile);
    edtTexto->setVisible(textFile);
    B_ProcuraTexto->setVisible(textFile);
    const QString folder = proposedFolder();
    edtPdf->setText(last.pdfPath.isEmpty() ? QDir(folder).filePath(QStringLiteral("Report.pdf"))
                                           : last.pdfPath);
    edtTexto->setText(last.textPath.isEmpty() ? QDir(folder).filePath(QStringLiteral("Report.txt"))
                                              : last.textPath);
    OutputChoice::Kind kind = last.kind;
    if ((kind == OutputChoice::Kind::Printer && printers.isEmpty())
        || (kind == OutputChoice::Kind::TextFile && !textFile))
        kind = OutputChoice::Kind::Pdf;
    (kind == OutputChoice::Kind::Printer    ? rbImpressora
     : kind == OutputChoice::Kind::TextFile ? rbTexto
                                            : rbPdf)
        ->setChecked(true);

    for (QAbstractButton *button : { static_cast<QAbstractButton *>(rbImpressora),
                                     static_cast<QAbstractButton *>(rbPdf),
                                     static_cast<QAbstractButton *>(rbTexto),
                                     static_cast<QAbstractButton *>(rbTodas),
                                     static_cast<QAbstractButton *>(rbPaginas) })
        connect(button, &QAbstractButton::toggled, this, &OutputDialog::updateEnabled);
    connect(B_ProcuraPdf, &QToolButton::clicked, this, [this] {
        browse(edtPdf, QStringLiteral("Msg.FiltroPdf"));
    });
    connect(B_ProcuraTexto, &QToolButton::clicked, this, [this] {
        browse(edtTexto, QStringLiteral("Msg.FiltroTexto"));
    });

    TranslationTable::named(TableName).apply(
        this, QStringLiteral("OutputDialog"), LanguageDispatcher::currentLanguage());
    if (printers.isEmpty())
        cbImpressora->setPlaceholderText(text(QStringLiteral("Msg.SemImpressora")));
    updateEnabled();
}

QString OutputDialog::text(const QString &key) const
{
    return TranslationTable::named(TableName).text(key, LanguageDispatcher::currentLanguage());
}

void OutputDialog::addOption(const OutputOption &option)
{
    auto *box = new QCheckBox(option.caption, this);
    box->setObjectName(option.name);
    box->setChecked(option.checked);
    if (m_options.isEmpty())
        m_optionsLayout->addSpacing(6);
    if (option.dependsOn.isEmpty()) {
        m_optionsLayout->addWidget(box);
    } else {
        // Set in under the option it depends on.
        auto *row = new QHBoxLayout;
        row->addSpacing(20);
        row->addWidget(box);
        m_optionsLayout->addLayout(row);
    }
    m_options.append({ option, box });
    connect(box, &QCheckBox::toggled, this, &OutputDialog::updateEnabled);
    updateEnabled();
}

void OutputDialog::offerSigning()
{
    if (chkAssinar)
        return;
    chkAssinar = named(new QCheckBox(this), u"chkAssinar");
    edtCertificado = named(new QLineEdit(this), u"edtCertificado");
    B_ProcuraCertificado = named(new QToolButton(this), u"B_ProcuraCertificado");
    edtSenha = named(new QLineEdit(this), u"edtSenha");
    auto *lblCertificado = named(new QLabel(this), u"lblCertificado");
    auto *lblSenha = named(new QLabel(this), u"lblSenha");
    B_ProcuraCertificado->setText(QStringLiteral("..."));
    edtSenha->setEchoMode(QLineEdit::Password);
    edtCertificado->setText(remembered().certificatePath);
    lblCertificado->setBuddy(edtCertificado);
    lblSenha->setBuddy(edtSenha);
    if (m_options.isEmpty())
        m_optionsLayout->addSpacing(6);
    m_optionsLayout->addWidget(chkAssinar);
    auto *fields = new QGridLayout;
    fields->setContentsMargins(20, 0, 0, 0);
    fields->addWidget(lblCertificado, 0, 0);
    fields->addWidget(edtCertificado, 0, 1);
    fields->addWidget(B_ProcuraCertificado, 0, 2);
    fields->addWidget(lblSenha, 1, 0);
    fields->addWidget(edtSenha, 1, 1);
    m_optionsLayout->addLayout(fields);
    connect(chkAssinar, &QCheckBox::toggled, this, &OutputDialog::updateEnabled);
    connect(B_ProcuraCertificado, &QToolButton::clicked, this, [this] {
        QString start = edtCertificado->text().trimmed();
        if (start.isEmpty() || !QFileInfo(start).absoluteDir().exists())
            start = proposedFolder();
        const QString path
            = testChooser()
                  ? (*testChooser())(start)
                  : QFileDialog::getOpenFileName(
                      this, windowTitle(), start, text(QStringLiteral("Msg.FiltroCertificado")));
        if (!path.isEmpty())
            edtCertificado->setText(path);
    });
    TranslationTable::named(TableName).apply(
        this, QStringLiteral("OutputDialog"), LanguageDispatcher::currentLanguage());
    updateEnabled();
}

QCheckBox *OutputDialog::option(const QString &name) const
{
    for (const auto &[option, box] : m_options) {
        if (option.name == name)
            return box;
    }
    return nullptr;
}

OutputChoice::Kind OutputDialog::checkedKind() const
{
    return rbImpressora->isChecked() ? OutputChoice::Kind::Printer
           : rbTexto->isChecked()    ? OutputChoice::Kind::TextFile
                                     : OutputChoice::Kind::Pdf;
}

void OutputDialog::updateEnabled()
{
    const bool printer = rbImpressora->isChecked();
    cbImpressora->setEnabled(printer);
    rbTodas->setEnabled(printer);
    rbPaginas->setEnabled(printer);
    edtDe->setEnabled(printer && rbPaginas->isChecked());
    edtAte->setEnabled(printer && rbPaginas->isChecked());
    edtPdf->setEnabled(rbPdf->isChecked());
    B_ProcuraPdf->setEnabled(rbPdf->isChecked());
    edtTexto->setEnabled(rbTexto->isChecked());
    B_ProcuraTexto->setEnabled(rbTexto->isChecked());
    if (chkAssinar) {
        // Only a PDF is signed.
        chkAssinar->setEnabled(rbPdf->isChecked());
        const bool signing = chkAssinar->isEnabled() && chkAssinar->isChecked();
        for (QWidget *field :
             std::initializer_list<QWidget *> { edtCertificado, B_ProcuraCertificado, edtSenha })
            field->setEnabled(signing);
    }
    // In the order they were added: an option's dependency is settled before it.
    const OutputChoice::Kind kind = checkedKind();
    for (const auto &[option, box] : m_options) {
        bool applies = option.kinds.contains(kind);
        if (applies && !option.dependsOn.isEmpty()) {
            const QCheckBox *needed = this->option(option.dependsOn);
            applies = needed && needed->isEnabled() && needed->isChecked();
        }
        box->setEnabled(applies);
    }
}

void OutputDialog::browse(QLineEdit *edit, const QString &filterKey)
{
    // A name in a folder that is gone would open the chooser in the process's working folder.
    QString start = edit->text().trimmed();
    const QFileInfo named(start);
    if (start.isEmpty() || !named.isAbsolute() || !named.absoluteDir().exists())
        start = QDir(proposedFolder()).filePath(named.fileName());
    const QString path
        = testChooser() ? (*testChooser())(start)
                        : QFileDialog::getSaveFileName(this, windowTitle(), start, text(filterKey));
    if (path.isEmpty())
        return;
    edit->setText(path);
    // The chooser asked before an existing file was chosen: OK does not ask again.
    m_chosenInChooser.insert(QDir::cleanPath(path));
}

OutputChoice OutputDialog::choice() const
{
    OutputChoice choice;
    for (const auto &[option, box] : m_options) {
        if (box->isEnabled() && box->isChecked())
            choice.options.append(option.name);
    }
    if (rbImpressora->isChecked()) {
        choice.kind = OutputChoice::Kind::Printer;
        choice.printerName = cbImpressora->currentText();
        if (rbPaginas->isChecked()) {
            choice.fromPage = edtDe->value();
            choice.toPage = edtAte->value();
        }
    } else if (rbTexto->isChecked()) {
        choice.kind = OutputChoice::Kind::TextFile;
        choice.path = edtTexto->text().trimmed();
    } else {
        choice.kind = OutputChoice::Kind::Pdf;
        choice.path = edtPdf->text().trimmed();
        if (chkAssinar && chkAssinar->isChecked()) {
            choice.certificatePath = edtCertificado->text().trimmed();
            choice.certificatePassword = edtSenha->text();
        }
    }
    return choice;
}

void OutputDialog::accept()
{
    const OutputChoice chosen = choice();
    if (chosen.kind == OutputChoice::Kind::Printer && chosen.printerName.isEmpty()) {
        MessageDlg(
            text(QStringLiteral("Msg.SemImpressora")), MsgDlgType::Warning, QMessageBox::Ok, this);
        return;
    }
    if (chosen.fromPage > chosen.toPage) {
        MessageDlg(
            text(QStringLiteral("Msg.FaixaInvalida")), MsgDlgType::Warning, QMessageBox::Ok, this);
        edtDe->setFocus();
        return;
    }
    if (chosen.isFile() && chosen.path.isEmpty()) {
        MessageDlg(
            text(QStringLiteral("Msg.InformeArquivo")), MsgDlgType::Warning, QMessageBox::Ok, this);
        (chosen.kind == OutputChoice::Kind::Pdf ? edtPdf : edtTexto)->setFocus();
        return;
    }
    if (chkAssinar && chkAssinar->isEnabled() && chkAssinar->isChecked()
        && !QFileInfo(chosen.certificatePath).isFile()) {
        MessageDlg(text(QStringLiteral("Msg.InformeCertificado")),
                   MsgDlgType::Warning,
                   QMessageBox::Ok,
                   this);
        edtCertificado->setFocus();
        return;
    }
    if (chosen.isFile() && !acceptTarget(chosen.path))
        return;
    Remembered &last = remembered();
    last.kind = chosen.kind;
    if (chosen.kind == OutputChoice::Kind::Printer)
        last.printerName = chosen.printerName;
    else if (chosen.kind == OutputChoice::Kind::Pdf)
        last.pdfPath = QDir::cleanPath(chosen.path);
    if (!chosen.certificatePath.isEmpty())
        last.certificatePath = chosen.certificatePath;
    else
        last.textPath = QDir::cleanPath(chosen.path);
    QDialog::accept();
}

bool OutputDialog::acceptTarget(const QString &path)
{
    QLineEdit *edit = rbTexto->isChecked() ? edtTexto : edtPdf;
    try {
        checkLibraryOutputTarget(path);
    } catch (const Error &refusal) {
        ShowMessage(refusal.message(), this);
        edit->setFocus();
        return false;
    }
    // A remembered or typed name may be another run's file: replacing it is asked for.
    if (QFileInfo::exists(path) && !m_chosenInChooser.contains(QDir::cleanPath(path))
        && MessageDlg(text(QStringLiteral("Msg.Substituir")).arg(path),
                      MsgDlgType::Confirmation,
                      QMessageBox::Yes | QMessageBox::No,
                      this)
               != QMessageBox::Yes) {
        edit->setFocus();
        return false;
    }
    return true;
}

} // namespace koral
