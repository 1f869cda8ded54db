// A report window previews and prints through the engine.

#include "base/error.h"
#include "base/languagedispatcher.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/pipeline.h"
#include "framework/outputdialog.h"
#include "framework/pageviewer.h"
#include "framework/printing.h"
#include "framework/progressdialog.h"
#include "framework/tf_preview.h"
#include "framework/tf_print_form5.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace koral;

namespace {

// Builds the report that the tests print: 20 detail rows of 5 mm under an 8 mm header on pages 60
// mm high. The report keeps a pointer to `rows` and the header event captures `this`, so an
// instance has to stay where it was built and outlive any run of its report.
struct Rows
{
    // Declared before `report`, so it is destroyed after the report that points to it.
    MemoryPipeline rows { { "nome" } };
    Report report { "Teste" };
    Rows()
    {
        report.pageSize = QSizeF(100, 60);
        report.pipeline = &rows;
        // Makes the report fit for text-file output: the file opens with this field name on a line
        // of its own, followed by one line per row.
        report.textFileFields = { "nome" };
        Band *header = report.addBand(&Report::pageHeader, "cabecalho", Band::Kind::PageHeader, 8);
        auto *page = header->add<Label>("folha", QRectF(0, 0, 60, 5), QString());
        // The caption is set anew each time the header prints, so the text "Folha n" found in an
        // output tells which page of the report it came from, whatever its position in the file.
        header->beforePrint = [this, page] {
            page->caption = QStringLiteral("Folha %1").arg(report.absolutePageNumber);
        };
        report.addBand(&Report::detail, "detalhe", Band::Kind::Detail, 5)
            ->add<DataField>("nome", QRectF(0, 0, 60, 5), "nome");
        // Twenty rows need three pages: the 52 mm under the header would hold 10 rows and give two
        // pages, but the margins take enough room to push the rest onto a third. Page 2 is
        // therefore a middle page, with output before it and after it.
        for (int i = 1; i <= 20; ++i)
            rows.addRow({ QStringLiteral("linha %1").arg(i) });
    }
    // Something happens as page n starts: the header's event of that page runs it.
    void onPage(int n, std::function<void()> what)
    {
        Band *header = report.pageHeader.get();
        // Chains onto the event already set instead of replacing it. The capture copies the old
        // handler before the assignment overwrites it, and that copy runs first, so the page has
        // its number even on the page where `what` acts. An exception from `what` leaves through
        // the report run.
        header->beforePrint = [this, header, n, what, numbering = header->beforePrint] {
            numbering();
            if (report.absolutePageNumber == n)
                what();
        };
    }
};

// A file that cannot be opened gives a marker text instead of an empty array, so a missing file
// and an empty one fail a comparison differently.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Answers the message boxes that come up while it lives, recording their texts.
struct MessageAnswerer
{
    QStringList seen;
    QTimer timer;
    // A message box blocks its caller in an event loop of its own, and the timer keeps firing
    // inside that loop, which is how the box gets closed. The connection captures `this`, so the
    // object must not be moved.
    MessageAnswerer()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen.append(box->text());
                // Closes the box without pressing a button of it, which is enough for notices but
                // gives no answer to a question.
                box->accept();
            }
        });
        timer.start();
    }
};

// Answers the message boxes that come up while it lives with `answer` when they have that button
// (else OK), recording their texts.
struct DialogAnswerer
{
    // Read at each tick, so a test can set it after construction, as long as it does so before the
    // question comes up.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QStringList seen;
    QTimer timer;
    DialogAnswerer()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Passes over a box that is not on screen yet or has already been closed, so that one
            // box is not recorded twice.
            if (!box || !box->isVisible())
                return;
            seen.append(box->text());
            if (QAbstractButton *button = box->button(answer))
                button->click();
            else
                box->done(QMessageBox::Ok);
        });
        timer.start();
    }
};

// Stands for the file chooser while it lives: records the folder each opened in and answers
// `chosen` (empty: cancelled).
struct ChooserAnswerer
{
    // Read when the chooser is called, so it must be set before the browse button is clicked.
    QString chosen;
    QStringList folders;
    // The dialog passes a start path that includes a file name; only its folder part is recorded.
    OutputDialog::FileChooser chooser = [this](const QString &start) {
        folders.append(QFileInfo(start).absolutePath());
        return chosen;
    };
    // The dialog gets the address of the `chooser` member, so the destructor has to take it back
    // before that member is gone.
    ChooserAnswerer() { OutputDialog::setFileChooserForTesting(&chooser); }
    ~ChooserAnswerer() { OutputDialog::setFileChooserForTesting(nullptr); }
};

// The output dialog shown, its PDF chosen with that name: what OK makes of it.
struct PdfDialog
{
    OutputDialog dialog;
    explicit PdfDialog(const QString &path)
    {
        dialog.rbPdf->setChecked(true);
        dialog.edtPdf->setText(path);
        dialog.show();
    }
    // Whether OK closed the dialog; a refusal or a "no" leaves it open.
    bool ok()
    {
        dialog.B_Ok->click();
        // Both conditions count: a refused dialog is still visible, and a cancelled one is hidden
        // but not Accepted.
        return !dialog.isVisible() && dialog.result() == QDialog::Accepted;
    }
};

// The pages of a PDF as pdftotext lays them out.
QStringList pdfPages(const QString &path)
{
    QProcess text;
    text.start("pdftotext", { "-layout", path, "-" });
    text.waitForFinished();
    // pdftotext ends each page with a form feed, so three pages split into four pieces and the
    // empty last one is dropped below. If the tool gives no output, the single empty piece is
    // dropped too and the list is empty, which fails the page counts.
    QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

Page pageSaying(const QString &text)
{
    Page page;
    page.sizeMm = QSizeF(100, 60);
    TextCommand command;
    command.rect = QRectF(10, 10, 80, 10);
    command.text = text;
    page.commands.append(command);
    return page;
}

// A cover before the report's first page and a back cover after its last, as a caller's wrap
// puts its own pages around the device's.
class CoverSink : public PageSink
{
public:
    explicit CoverSink(PageSink &target)
        : m_target(target)
    { }
    void beginReport(const QStringList &fields) override { m_target.beginReport(fields); }
    void addPage(Page page) override
    {
        // The cover waits for the first page instead of being added in beginReport, so it goes out
        // only when there is a page for it to precede.
        if (!m_covered)
            m_target.addPage(pageSaying("Capa"));
        m_covered = true;
        m_target.addPage(std::move(page));
    }
    bool wantsRecords() const override { return m_target.wantsRecords(); }
    void endReport() override
    {
        // Has to come before the target's endReport, while the target still takes pages. An
        // aborted run goes through abortReport instead and gets no back cover.
        m_target.addPage(pageSaying("Contracapa"));
        m_target.endReport();
    }
    void abortReport() override { m_target.abortReport(); }

private:
    PageSink &m_target;
    bool m_covered = false;
};

// The book's three choices as a caller offers them: terms and closing for pages only, closing
// only with terms, the official run for pages only.
QList<OutputOption> bookOptions()
{
    const QList<OutputChoice::Kind> pages { OutputChoice::Kind::Printer, OutputChoice::Kind::Pdf };
    return { { "chkTermos", "Termos de abertura e encerramento", pages, {}, false },
             { "chkEncerrar", "Encerrar o livro ao fim", pages, "chkTermos", true },
             { "chkOficial", "Emissão oficial (registra a numeração)", pages, {}, true } };
}

} // namespace

// Qt Test runs the slots in the order declared here, and that order matters: the dialog remembers
// accepted choices for the whole process, so the test that expects the first proposal, Report.pdf,
// has to run before the one that accepts dialogs. Printer names, language, chooser and progress
// delay are process-wide as well, so a test that changes one puts it back.
class tst_Printing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The default for all the tests. Those that press Cancel in the progress box set the delay to
    // 0 for their run and then return it to -1.
    void initTestCase() { ProgressDialog::setShowDelay(-1); }
    void previewFromTheReportButton();
    void printerSkipsPagesOutsideTheRange();
    void outputDialogOffersWhatTheReportCanDo_data();
    void outputDialogOffersWhatTheReportCanDo();
    void outputDialogRemembersTheSessionsChoice();
    void outputDialogRefusesAnIncompleteChoice_data();
    void outputDialogRefusesAnIncompleteChoice();
    void outputDialogSpeaksTheWindowsLanguage();
    void outputDialogProposesAFolderThatExists_data();
    void outputDialogProposesAFolderThatExists();
    void outputDialogSaysWhyATargetIsRefused_data();
    void outputDialogSaysWhyATargetIsRefused();
    void outputDialogAsksBeforeReplacingAFile_data();
    void outputDialogAsksBeforeReplacingAFile();
    void aFileIsWholeOrUnchanged_data();
    void aFileIsWholeOrUnchanged();
    void printingGoesThroughTheOutputDialog();
    void callersOptionsFollowTheOutput_data();
    void callersOptionsFollowTheOutput();
    void hooksSeeOnlyAWholeOutput_data();
    void hooksSeeOnlyAWholeOutput();
    void theCallersOptionsReachItsHooks();
};

void tst_Printing::previewFromTheReportButton()
{
    Rows data;
    struct Window : TF_Print_Form5
    {
        Report *report = nullptr;
        Window()
        {
            // `report` is dereferenced only at the click, so it can be assigned after the form is
            // built, but it must be set before the button is pressed.
            B_VisualizaOnClick = [this](QObject *sender) {
                Preview(sender, *report);
            };
        }
    };
    std::unique_ptr<Window> window(createForm<Window>());
    window->report = &data.report;
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    // Starts at a value no preview can have. A QVERIFY that fails in the callback below returns
    // from the callback only, and the -1 left here then fails the page count as well.
    int pages = -1;
    bool guarded = false;
    // The click further down does not return until the preview closes, so the checks on the open
    // preview are queued first and run in its event loop. What they find is carried out in `pages`
    // and `guarded`, because F_Preview is null again by the time the click returns.
    QTimer::singleShot(0, [&] {
        QVERIFY(F_Preview);
        QVERIFY(QTest::qWaitForWindowActive(F_Preview));
        pages = F_Preview->ppViewer1->pageCount();
        // BotaoClicado is true while the click's handler is still running; that is what makes the
        // second click harmless, and it must be false again once the preview has closed.
        guarded = window->BotaoClicado;
        // A second click while the preview is open does nothing.
        window->B_Visualiza->click();
        F_Preview->close();
    });
    window->B_Visualiza->click();
    QCOMPARE(pages, 3); // 20 rows of 5 mm under an 8 mm header on 60 mm pages with margins
    QVERIFY(guarded);
    QVERIFY(!F_Preview);
    QVERIFY(!window->BotaoClicado);
}

void tst_Printing::printerSkipsPagesOutsideTheRange()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("impresso.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // The range belongs to the QPrinter, and PrinterDevice honours it: of the three pages made, 2
    // and 3 are printed and counted.
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    Rows data;
    PrinterDevice device(printer);
    QVERIFY(generateReport(data.report, device));
    QCOMPARE(device.pagesPrinted(), 2);
    QProcess text;
    text.start("pdftotext", { "-layout", path, "-" });
    QVERIFY(text.waitForFinished());
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    // The first printed page says "Folha 2", not "Folha 1": skipping a page at the device does not
    // renumber the report.
    QVERIFY2(printed.contains("Folha 2") && printed.contains("Folha 3")
                 && !printed.contains("Folha 1"),
             qPrintable(printed));
}

void tst_Printing::outputDialogOffersWhatTheReportCanDo_data()
{
    QTest::addColumn<QStringList>("printers");
    QTest::addColumn<bool>("textFile");
    // Holds the object name of a radio button, which the test looks up with findChild, so it must
    // match the name set in the dialog.
    QTest::addColumn<QString>("checked");
    QTest::addColumn<bool>("printerEnabled");
    QTest::addColumn<bool>("textVisible");
    QTest::newRow("no printer on the machine: the PDF file, the printer out of reach")
        << QStringList() << true << "rbPdf" << false << true;
    QTest::newRow("printers listed, the PDF file first all the same")
        << QStringList { "laser", "jato" } << true << "rbPdf" << true << true;
    QTest::newRow("a report without text-file fields offers no text file")
        << QStringList { "laser" } << false << "rbPdf" << true << false;
}

void tst_Printing::outputDialogOffersWhatTheReportCanDo()
{
    QFETCH(QStringList, printers);
    QFETCH(bool, textFile);
    // The dialog reads the printer names while it is constructed. The override is a pointer to a
    // local list, so it is removed right after the constructor, before a failing check can return
    // and leave it dangling.
    OutputDialog::setPrinterNamesForTesting(&printers);
    OutputDialog dialog(nullptr, textFile);
    OutputDialog::setPrinterNamesForTesting(nullptr);
    QFETCH(QString, checked);
    QVERIFY(dialog.findChild<QRadioButton *>(checked)->isChecked());
    QTEST(dialog.rbImpressora->isEnabled(), "printerEnabled");
    // This dialog is never shown, so isVisible() would be false for every widget; isHidden() tells
    // only whether the button itself was hidden.
    QTEST(!dialog.rbTexto->isHidden(), "textVisible");
    QCOMPARE(dialog.cbImpressora->count(), printers.size());
    // The first PDF goes to Report.pdf in the documents folder.
    QCOMPARE(QFileInfo(dialog.edtPdf->text()).fileName(), "Report.pdf");
    const OutputChoice choice = dialog.choice();
    QCOMPARE(choice.kind, OutputChoice::Kind::Pdf);
    QCOMPARE(choice.path, dialog.edtPdf->text());
}

void tst_Printing::outputDialogRemembersTheSessionsChoice()
{
    QTemporaryDir dir;
    const QStringList printers { "laser", "jato" };
    // Stays in force until the third dialog has been built, since each constructor reads the list
    // again and "jato" can be selected again only if it is listed.
    OutputDialog::setPrinterNamesForTesting(&printers);
    {
        OutputDialog first;
        first.rbImpressora->setChecked(true);
        first.cbImpressora->setCurrentText("jato");
        first.rbPaginas->setChecked(true);
        first.edtDe->setValue(2);
        first.edtAte->setValue(5);
        const OutputChoice choice = first.choice();
        QCOMPARE(choice.kind, OutputChoice::Kind::Printer);
        QCOMPARE(choice.printerName, "jato");
        QCOMPARE(choice.fromPage, 2);
        QCOMPARE(choice.toPage, 5);
        first.edtPdf->setText("/tmp/livro/marco.pdf");
        // accept() is what stores the choice for the next dialog; it is called directly, without
        // showing the dialog.
        first.accept();
    }
    {
        OutputDialog second;
        QVERIFY(second.rbImpressora->isChecked());
        QCOMPARE(second.cbImpressora->currentText(), "jato");
        second.rbPdf->setChecked(true);
        second.edtPdf->setText(dir.filePath("abril.pdf"));
        second.accept();
    }
    OutputDialog third;
    OutputDialog::setPrinterNamesForTesting(nullptr);
    QVERIFY(third.rbPdf->isChecked());
    // Only an accepted file choice is remembered: the PDF's name typed while the printer was
    // chosen was not.
    QCOMPARE(third.edtPdf->text(), dir.filePath("abril.pdf"));
    third.rbTodas->setChecked(true);
}

void tst_Printing::outputDialogRefusesAnIncompleteChoice_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("a page range that ends before it starts") << "rbImpressora" << 5 << 2 << ""
                                                             << "A faixa de páginas é inválida.";
    QTest::newRow("a PDF without a name") << "rbPdf" << 0 << 0 << "  "
                                          << "Informe o nome do arquivo.";
    QTest::newRow("a text file without a name") << "rbTexto" << 0 << 0 << ""
                                                << "Informe o nome do arquivo.";
}

void tst_Printing::outputDialogRefusesAnIncompleteChoice()
{
    // Runs the dialog modally and lets two timers play the user: one presses OK at once, the other
    // closes the dialog a second later if it is still open.
    QFETCH(QString, destination);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, path);
    const QStringList printers { "laser" };
    OutputDialog::setPrinterNamesForTesting(&printers);
    OutputDialog dialog;
    OutputDialog::setPrinterNamesForTesting(nullptr);
    dialog.findChild<QRadioButton *>(destination)->setChecked(true);
    // A zero means the row is not about page ranges, and the range controls stay as they are.
    if (from) {
        dialog.rbPaginas->setChecked(true);
        dialog.edtDe->setValue(from);
        dialog.edtAte->setValue(to);
    }
    // Both name fields get the same text; only the one belonging to the chosen destination is
    // judged. The PDF row uses two spaces to show that a blank name counts as none.
    dialog.edtPdf->setText(path);
    dialog.edtTexto->setText(path);
    MessageAnswerer answerer;
    QTimer::singleShot(0, &dialog, [&] { dialog.B_Ok->click(); });
    // The value -1 is neither Accepted (1) nor Rejected (0), so exec() returns it only if the
    // dialog outlasted the OK. The second's wait leaves ample time for the message to be answered,
    // which is tried every 10 ms.
    QTimer::singleShot(1000, &dialog, [&] { dialog.done(-1); });
    QCOMPARE(dialog.exec(), -1); // still open after OK
    QFETCH(QString, message);
    QCOMPARE(answerer.seen, QStringList { message });
}

void tst_Printing::outputDialogSpeaksTheWindowsLanguage()
{
    LanguageDispatcher dispatcher;
    dispatcher.setActiveLanguage(LanguageDispatcher::English);
    // The dialog takes its texts from the current dispatcher when it is built, so the dispatcher
    // can be withdrawn straight afterwards and the texts stay English. It has to be withdrawn
    // before this local object is destroyed. With none current, as in the other tests, the texts
    // are Portuguese.
    LanguageDispatcher::setCurrent(&dispatcher);
    OutputDialog dialog;
    LanguageDispatcher::setCurrent(nullptr);
    QCOMPARE(dialog.windowTitle(), "Print");
    QCOMPARE(dialog.rbPdf->text(), "P&DF file");
    QCOMPARE(dialog.rbTexto->text(), "&Text file");
    QCOMPARE(dialog.B_Cancelar->text(), "Cancel");
}

void tst_Printing::outputDialogProposesAFolderThatExists_data()
{
    QTest::addColumn<bool>("documents"); // whether the account has a Documents folder
    QTest::addColumn<QString>("folder"); // relative to the home folder
    QTest::newRow("an account with a documents folder gets its files there") << true << "Documents";
    QTest::newRow("an account without one gets them in the home folder") << false << "";
}

void tst_Printing::outputDialogProposesAFolderThatExists()
{
    QFETCH(bool, documents);
    QFETCH(QString, folder);
    QTemporaryDir home;
    if (documents)
        QVERIFY(QDir(home.path()).mkdir("Documents"));
    // QStandardPaths reads the documents folder from the XDG settings, else under HOME.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Runs however the test ends, a failed check included, and before the temporary home is
    // deleted. It also clears the remembered choice, which would otherwise point later tests at a
    // folder that is gone. A null `oldConfig` means the variable was unset, which differs from
    // being set to an empty value.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
        OutputDialog::forgetTheSessionForTesting();
    });
    qputenv("HOME", home.path().toLocal8Bit());
    // Points at a folder that was never created, so the real account's folder settings cannot
    // decide the result.
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(".config").toLocal8Bit());
    // Must follow the change of environment and precede the first dialog: a remembered path would
    // be proposed in place of the documents folder.
    OutputDialog::forgetTheSessionForTesting();
    // With an empty `folder` this is the home folder itself; cleanPath removes any trailing slash,
    // so the text comparisons hold.
    const QString expected = QDir::cleanPath(QDir(home.path()).filePath(folder));

    // The files proposed at first, and OK on them writes where they name.
    OutputDialog dialog;
    QCOMPARE(dialog.edtPdf->text(), QDir(expected).filePath("Report.pdf"));
    QCOMPARE(dialog.edtTexto->text(), QDir(expected).filePath("Report.txt"));
    {
        // A second dialog confirms the proposed name, leaving `dialog` open to try the chooser. No
        // answerer is needed, since the folder exists and the file does not.
        PdfDialog proposed(dialog.edtPdf->text());
        QVERIFY(proposed.ok());
    }

    // The chooser opens there when the name's folder is gone, else in the name's folder.
    DialogAnswerer answerer;
    ChooserAnswerer chooser;
    QTemporaryDir other;
    // The first name lies in a folder that does not exist and must fall back to `expected`; the
    // second lies in `other`, which does exist. `chosen` stays empty, so both calls are cancelled
    // and the name typed last remains.
    for (const QString &named : { QStringLiteral("/pasta/que/sumiu/livro.pdf"),
                                  QDir(other.path()).filePath("livro.pdf") }) {
        dialog.edtPdf->setText(named);
        dialog.B_ProcuraPdf->click();
    }
    QCOMPARE(chooser.folders, (QStringList { expected, other.path() }));
    QCOMPARE(dialog.edtPdf->text(), QDir(other.path()).filePath("livro.pdf")); // cancelled
    QVERIFY(answerer.seen.isEmpty());
}

void tst_Printing::outputDialogSaysWhyATargetIsRefused_data()
{
    QTest::addColumn<QString>("path"); // %1: a scratch folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("a file in a folder that does not exist") << "%1/nada/livro.pdf"
                                                            << "a pasta %1/nada não existe.";
    QTest::newRow("a folder") << "%1"
                              << "é uma pasta, não um arquivo.";
    QTest::newRow("a device") << "/dev/null"
                              << "é um dispositivo, não um arquivo comum.";
}

void tst_Printing::outputDialogSaysWhyATargetIsRefused()
{
    QTemporaryDir dir;
    QFETCH(QString, path);
    QFETCH(QString, reason);
    // Uses replace() and not arg() because some rows, such as /dev/null, have no %1 to fill.
    path.replace("%1", dir.path());
    reason.replace("%1", dir.path());
    DialogAnswerer answerer;
    PdfDialog target(path);
    QVERIFY(!target.ok());
    // Both values go in through one arg() call, so a percent sign in the path is not taken for a
    // place marker.
    QCOMPARE(answerer.seen,
             QStringList { QStringLiteral("Não é possível gravar em %1: %2").arg(path, reason) });
    // A refusal puts the focus back on the name to be corrected. focusWidget() is asked of the
    // dialog, so the check does not depend on the window being active.
    QCOMPARE(target.dialog.focusWidget(), target.dialog.edtPdf);
}

void tst_Printing::outputDialogAsksBeforeReplacingAFile_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("chooser"); // the name chosen in the file chooser, not typed
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("accepted");
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    QTest::newRow("a new file is written without a question")
        << false << false << yes << false << true;
    QTest::newRow("a typed or remembered name of a file that exists is replaced on yes")
        << true << false << yes << true << true;
    QTest::newRow("answered no, the dialog stays for another name")
        << true << false << no << true << false;
    // The answer is set to No on purpose: if the dialog asked again, the No would keep it open and
    // `accepted` would fail too.
    QTest::newRow("a file chosen in the chooser was asked about there")
        << true << true << no << false << true;
}

void tst_Printing::outputDialogAsksBeforeReplacingAFile()
{
    QFETCH(bool, exists);
    QFETCH(bool, chooser);
    QFETCH(int, answer);
    QTemporaryDir dir;
    const QString path = dir.filePath("livro.pdf");
    if (exists) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("o livro oficial de fevereiro");
    }
    DialogAnswerer answerer;
    answerer.answer = QMessageBox::StandardButton(answer);
    // For the chooser case the dialog starts with another name, so the existing file's name can
    // only have come from the chooser.
    PdfDialog target(chooser ? dir.filePath("outro.pdf") : path);
    ChooserAnswerer files;
    if (chooser) {
        // The system's chooser asks its own question about an existing file.
        files.chosen = path;
        target.dialog.B_ProcuraPdf->click();
        QCOMPARE(target.dialog.edtPdf->text(), path);
    }
    QTEST(target.ok(), "accepted");
    const QString question = QStringLiteral("O arquivo %1 já existe. Substituí-lo?").arg(path);
    QFETCH(bool, asked);
    QCOMPARE(answerer.seen, asked ? QStringList { question } : QStringList());
    // The old text is 28 bytes long, so 28 means the file was not truncated; QFileInfo gives 0 for
    // a file that does not exist.
    QCOMPARE(QFileInfo(path).size(), exists ? 28 : 0); // OK only chooses: nothing is written yet
}

void tst_Printing::aFileIsWholeOrUnchanged_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<QString>("expected"); // the message; empty: the new file in place
    const int pdf = int(OutputChoice::Kind::Pdf);
    const int text = int(OutputChoice::Kind::TextFile);
    QTest::newRow("a PDF printed to its end replaces the old one") << pdf << false << false << "";
    QTest::newRow("a PDF cancelled on page 2 leaves the old file")
        << pdf << true << false << "Impressão cancelada. O arquivo %1 não foi alterado.";
    QTest::newRow("a PDF failing on page 2 leaves the old file and says so")
        << pdf << false << true << "a consulta falhou\n\nO arquivo %1 não foi alterado.";
    QTest::newRow("a text file printed to its end replaces the old one")
        << text << false << false << "";
    QTest::newRow("a text file cancelled on page 2 leaves the old file")
        << text << true << false << "Impressão cancelada. O arquivo %1 não foi alterado.";
    QTest::newRow("a text file failing on page 2 leaves the old file and says so")
        << text << false << true << "a consulta falhou\n\nO arquivo %1 não foi alterado.";
}

// Three endings report in three ways: success returns true in silence, a cancel returns false
// after a message box, and a failure leaves printReportTo as an Error whose text has the note
// about the file added. In the last two, the old file must keep its content.
void tst_Printing::aFileIsWholeOrUnchanged()
{
    QFETCH(int, kind);
    QFETCH(bool, cancel);
    QFETCH(bool, fail);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("livro.out");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("o livro de fevereiro");
    }
    Rows data;
    // Page 2 is the moment chosen because page 1 has been made by then, so there is partial output
    // that must not reach the old file.
    data.onPage(2, [&] {
        if (fail)
            throw Error("a consulta falhou");
        if (cancel) {
            // The user presses Cancel in the progress box while page 2 is made.
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *progress = qobject_cast<ProgressDialog *>(widget))
                    progress->cancel();
        }
    });
    // With no delay the progress box exists by page 2 and can be found among the top-level
    // widgets.
    ProgressDialog::setShowDelay(0);
    OutputChoice choice;
    choice.kind = OutputChoice::Kind(kind);
    choice.path = path;
    // Without it the notice that follows a cancel would wait for a click for ever.
    MessageAnswerer answerer;
    QString failure;
    bool done = false;
    try {
        done = printReportTo(data.report, choice, nullptr);
    } catch (const Error &error) {
        failure = error.message();
    }
    // Put back before the first check, because a failing QCOMPARE returns at once and would leave
    // the delay at 0 for the later tests.
    ProgressDialog::setShowDelay(-1);
    const QStringList leftovers = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(leftovers, QStringList { "livro.out" }); // no temporary file stays behind
    if (expected.isEmpty()) {
        QVERIFY(done);
        QVERIFY(failure.isEmpty());
        QVERIFY(answerer.seen.isEmpty());
        const QByteArray written = contents(path);
        QVERIFY(kind == int(OutputChoice::Kind::Pdf) ? written.startsWith("%PDF")
                                                     : written.startsWith("nome\n"));
        return;
    }
    QCOMPARE(contents(path), QByteArray("o livro de fevereiro"));
    QVERIFY(!done);
    expected = expected.arg(path);
    // A failure's text comes from the exception and a cancel's from the message box. value(0)
    // gives an empty string if no box came up, so the comparison fails instead of reading past the
    // end of the list.
    QCOMPARE(fail ? failure : answerer.seen.value(0), expected);
}

void tst_Printing::printingGoesThroughTheOutputDialog()
{
    // The report's print button and the preview's both print through printReport: the output
    // dialog chooses, and giving up there prints nothing.
    QTemporaryDir dir;
    Rows data;
    const QString path = dir.filePath("linhas.txt");
    // printReport does not return until its dialog is answered, so the answer is queued first. The
    // second answer is queued only after the first print has finished, so each timer meets its own
    // dialog.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<OutputDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->rbTexto->setChecked(true);
        dialog->edtTexto->setText(path);
        dialog->B_Ok->click();
    });
    QVERIFY(printReport(data.report, nullptr));
    QCOMPARE(contents(path).count('\n'), 21); // the field names and 20 rows
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<OutputDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->B_Cancelar->click();
    });
    QVERIFY(!printReport(data.report, nullptr));
}

void tst_Printing::callersOptionsFollowTheOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("terms");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("chosen");
    const QStringList all { "chkTermos", "chkEncerrar", "chkOficial" };
    QTest::newRow("a PDF with terms: every option applies") << "rbPdf" << true << all << all;
    QTest::newRow("a printer takes the same pages as a PDF")
        << "rbImpressora" << true << all << all;
    // The two lists differ in both directions here: chkTermos is enabled but not checked,
    // chkEncerrar is checked but not enabled. An option has to be both to be chosen, which leaves
    // chkOficial.
    QTest::newRow("without terms there is no volume to close, though its box stays checked")
        << "rbPdf" << false << QStringList { "chkTermos", "chkOficial" }
        << QStringList { "chkOficial" };
    QTest::newRow("a text file has no pages: no option applies, whatever is checked")
        << "rbTexto" << true << QStringList() << QStringList();
}

void tst_Printing::callersOptionsFollowTheOutput()
{
    QFETCH(QString, output);
    QFETCH(bool, terms);
    const QStringList printers { "laser" };
    OutputDialog::setPrinterNamesForTesting(&printers);
    OutputDialog dialog;
    OutputDialog::setPrinterNamesForTesting(nullptr);
    for (const OutputOption &option : bookOptions())
        dialog.addOption(option);
    QCOMPARE(dialog.option("chkEncerrar")->text(), "Encerrar o livro ao fim");
    QVERIFY(dialog.option("chkOficial")->isChecked()); // as the caller set it
    dialog.findChild<QRadioButton *>(output)->setChecked(true);
    dialog.option("chkTermos")->setChecked(terms);
    QStringList enabled;
    // Walks the options in the order they were added, which is the order the expected lists are
    // written in.
    for (const OutputOption &option : bookOptions()) {
        if (dialog.option(option.name)->isEnabled())
            enabled.append(option.name);
    }
    QTEST(enabled, "enabled");
    QTEST(dialog.choice().options, "chosen");
}

void tst_Printing::hooksSeeOnlyAWholeOutput_data()
{
    QTest::addColumn<QString>("start"); // what starting does: "go", "give up", "throw"
    QTest::addColumn<QString>("trouble"); // on page 2: "", "cancel", "fail"
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("failure");
    const QStringList started { "starting" };
    const QStringList wrapped { "starting", "wrap" };
    QTest::newRow("printed to its end: started, wrapped, then completed with the file in place")
        << "go"
        << "" << QStringList { "starting", "wrap", "completed" } << "";
    QTest::newRow("cancelled on page 2: never completed") << "go"
                                                          << "cancel" << wrapped << "";
    QTest::newRow("failing on page 2: never completed") << "go"
                                                        << "fail" << wrapped << "a consulta falhou";
    QTest::newRow("the caller gives up at the start: nothing wrapped nor written")
        << "give up"
        << "" << started << "";
    QTest::newRow("the caller's start fails: its message, nothing written")
        << "throw"
        << "" << started << "faltam os dados dos termos";
}

// Follows the hooks through one print: `starting` may stop it by returning false or throwing,
// `wrap` comes next and may put a sink in front of the device, then the pages are made, and
// `completed` is called only after a whole output. Any other ending leaves the old file as it was.
void tst_Printing::hooksSeeOnlyAWholeOutput()
{
    QFETCH(QString, start);
    QFETCH(QString, trouble);
    QTemporaryDir dir;
    const QString path = dir.filePath("livro.pdf");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("o livro de fevereiro");
    }
    Rows data;
    data.onPage(2, [&] {
        if (trouble == "fail")
            throw Error("a consulta falhou");
        if (trouble == "cancel") {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *progress = qobject_cast<ProgressDialog *>(widget))
                    progress->cancel();
        }
    });
    QStringList calls;
    PrintHooks hooks;
    hooks.starting = [&](const OutputChoice &) {
        calls.append("starting");
        if (start == "throw")
            throw Error("faltam os dados dos termos");
        return start == "go";
    };
    hooks.wrap = [&](PageSink &device, const OutputChoice &) {
        calls.append("wrap");
        // The wrapper keeps a reference to the device it is given, so it must not be used after
        // that device is gone.
        return std::make_unique<CoverSink>(device);
    };
    hooks.completed = [&](const OutputChoice &) {
        calls.append("completed");
        // The file is in its place when the caller hears of it.
        QVERIFY(contents(path).startsWith("%PDF"));
    };
    OutputChoice choice;
    choice.kind = OutputChoice::Kind::Pdf;
    choice.path = path;
    ProgressDialog::setShowDelay(0);
    MessageAnswerer answerer;
    QString failure;
    bool done = false;
    try {
        done = printReportTo(data.report, choice, nullptr, hooks);
    } catch (const Error &error) {
        // Keeps the first line only: an error during the pages carries the note about the
        // unchanged file after a line break, and aFileIsWholeOrUnchanged checks that part.
        failure = error.message().section('\n', 0, 0);
    }
    ProgressDialog::setShowDelay(-1);
    QTEST(calls, "calls");
    QTEST(failure, "failure");
    // The return value and the `completed` hook have to agree in every row, so a caller may rely
    // on either.
    QCOMPARE(done, calls.contains("completed"));
    if (!done) {
        QCOMPARE(contents(path), QByteArray("o livro de fevereiro"));
        return;
    }
    // The wrapper's pages around the report's three.
    const QStringList pages = pdfPages(path);
    QCOMPARE(pages.size(), 5);
    // The page after the cover still says "Folha 1": the wrapper adds its pages at the sink, after
    // the report has numbered its own.
    QVERIFY2(pages.first().contains("Capa") && pages.at(1).contains("Folha 1")
                 && pages.last().contains("Contracapa"),
             qPrintable(pages.join("|")));
}

void tst_Printing::theCallersOptionsReachItsHooks()
{
    // printReport offers the caller's options and hands the choice made to every hook.
    QTemporaryDir dir;
    Rows data;
    const QString path = dir.filePath("livro.pdf");
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<OutputDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->rbPdf->setChecked(true);
        dialog->edtPdf->setText(path);
        // The only option that needs setting: the other two start checked, and chkEncerrar becomes
        // available along with the terms.
        dialog->option("chkTermos")->setChecked(true);
        dialog->B_Ok->click();
    });
    PrintHooks hooks;
    hooks.options = bookOptions();
    // Gets one entry per hook, so the comparison below shows both that each of the three was
    // called once and that each saw the same options.
    QList<QStringList> seen;
    hooks.starting = [&](const OutputChoice &choice) {
        seen.append(choice.options);
        return true;
    };
    hooks.wrap = [&](PageSink &, const OutputChoice &choice) {
        seen.append(choice.options);
        // A null wrapper is allowed and means that the pages go straight to the device.
        return nullptr;
    };
    hooks.completed = [&](const OutputChoice &choice) {
        seen.append(choice.options);
    };
    QVERIFY(printReport(data.report, nullptr, hooks));
    const QStringList chosen { "chkTermos", "chkEncerrar", "chkOficial" };
    QCOMPARE(seen, (QList<QStringList> { chosen, chosen, chosen }));
    QCOMPARE(pdfPages(path).size(), 3); // no wrapper: the report's own pages
}

// Creates the QApplication the widgets need and runs the slots. The moc output is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_Printing)
#include "tst_printing.moc"
