#include "printing.h"

#include "base/error.h"
#include "base/languagedispatcher.h"
#include "db/outputtarget.h"
#include "db/statementwait.h"
#include "engine/filedevices.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/threadedsink.h"
#include "messagedlg.h"
#include "outputdialog.h"
#include "progressdialog.h"
#include "tf_preview.h"
#include "translationtable.h"

#include <QCoreApplication>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTimer>

#include <optional>

namespace koral {

TF_Preview *F_Preview = nullptr;

PrinterDevice::PrinterDevice(QPrinter &printer)
    : m_printer(printer)
{ }

PrinterDevice::~PrinterDevice()
{
    abortReport();
}

void PrinterDevice::addPage(Page page)
{
    const bool ranged = m_printer.printRange() == QPrinter::PageRange;
    if (ranged
        && (page.absoluteNumber < m_printer.fromPage() || page.absoluteNumber > m_printer.toPage()))
        return;
    m_printer.setFullPage(true);
    m_printer.setPageSize(
        QPageSize(page.sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(&m_printer))
            throw Error(QStringLiteral("Não foi possível iniciar a impressão em %1.")
                            .arg(m_printer.printerName()));
    } else if (!m_printer.newPage()) {
        throw Error(QStringLiteral("A impressora %1 recusou uma nova página.")
                        .arg(m_printer.printerName()));
    }
    const QRect target = m_printer.pageLayout().fullRectPixels(m_printer.resolution());
    paintPage(page, *m_painter, QRectF(0, 0, target.width(), target.height()));
    ++m_printed;
}

void PrinterDevice::endReport()
{
    const bool ended = !m_painter || m_painter->end();
    m_painter.reset();
    if (!ended || m_printer.printerState() == QPrinter::Error)
        throw Error(QStringLiteral("A impressora %1 não aceitou o trabalho de impressão.")
                        .arg(m_printer.printerName()));
}

void PrinterDevice::abortReport()
{
    if (m_painter && m_painter->isActive())
        m_printer.abort();
    m_painter.reset();
}

namespace {

QString outputText(const QString &key)
{
    return TranslationTable::named(QStringLiteral("siLang_OutputDialog"))
        .text(key, LanguageDispatcher::currentLanguage());
}

} // namespace

QString documentName(const Report &report)
{
    return report.documentTitle.isEmpty() ? QStringLiteral("Relatório") : report.documentTitle;
}

namespace {

using PageSource = std::function<bool(PageSink &sink, const GenerateOptions &options)>;

// The output dialog's choice, once the dialog is gone from the screen; nothing when the user gave
// up in it.
std::optional<OutputChoice> chooseOutput(QWidget *parent,
                                         bool textFile,
                                         const QList<OutputOption> &options,
                                         bool signing = false)
{
    OutputChoice choice;
    {
        OutputDialog dialog(parent, textFile);
        for (const OutputOption &option : options)
            dialog.addOption(option);
        if (signing)
            dialog.offerSigning();
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        choice = dialog.choice();
    }
    // The long work that follows must not leave the closed dialog painted over the window.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (parent)
        parent->window()->repaint();
    return choice;
}

// The pages of source to the chosen output, with a progress box that can cancel them, also while
// they wait on the database. See printReportTo.
bool outputPages(const PageSource &source,
                 const QString &title,
                 const QString &keywords,
                 const OutputChoice &choice,
                 QWidget *parent,
                 const PrintHooks &hooks)
{
    QPrinter printer(QPrinter::HighResolution);
    std::unique_ptr<PdfDevice> file;
    std::unique_ptr<PageSink> device;
    switch (choice.kind) {
    case OutputChoice::Kind::Printer:
        printer.setPrinterName(choice.printerName);
        printer.setDocName(title);
        if (choice.fromPage > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(choice.fromPage, choice.toPage);
        }
        device = std::make_unique<PrinterDevice>(printer);
        break;
    case OutputChoice::Kind::Pdf:
        file = std::make_unique<PdfDevice>(choice.path, title);
        file->setKeywords(keywords);
        // The caller hears of the whole file before it takes its name.
        file->setPublishLater(bool(hooks.beforePublish));
        // The PDF is written on the other core while the next pages are laid out.
        device = std::make_unique<ThreadedSink>(*file);
        break;
    case OutputChoice::Kind::TextFile:
        device = std::make_unique<TextFileDevice>(choice.path);
        break;
    }
    std::unique_ptr<PageSink> wrapper = hooks.wrap ? hooks.wrap(*device, choice) : nullptr;
    PageSink &sink = wrapper ? *wrapper : *device;
    ProgressDialog progress(parent);
    GenerateOptions options;
    options.progress = progress.callback();
    bool done = false;
    try {
        StatementWait waiting([&progress] { return progress.poll(); });
        done = source(sink, options);
        if (done && file && hooks.beforePublish) {
            hooks.beforePublish(file->sha256());
            file->publish();
        }
    } catch (const StatementCancelled &) {
        // Cancelled while the report waited on the database: the device has let go of its pages.
        done = false;
    } catch (const Error &failure) {
        if (!choice.isFile())
            throw;
        throw Error(failure.message() + QStringLiteral("\n\n")
                    + outputText(QStringLiteral("Msg.NaoAlterado")).arg(choice.path));
    }
    // The run is over: what follows is told without the box.
    progress.hide();
    if (!done && choice.isFile() && !progress.closing())
        MessageDlg(outputText(QStringLiteral("Msg.Cancelado")).arg(choice.path),
                   MsgDlgType::Information,
                   QMessageBox::Ok,
                   parent);
    if (done && hooks.completed)
        hooks.completed(choice);
    return done;
}

// The pages a preview keeps, handed to a device as a run would hand them.
bool replayPages(const PageCache &pages, PageSink &sink, const GenerateOptions &options)
{
    try {
        sink.beginReport({});
        for (int i = 0; i < pages.pageCount(); ++i) {
            sink.addPage(pages.page(i));
            if (options.progress && !options.progress(i + 1)) {
                sink.abortReport();
                return false;
            }
        }
        sink.endReport();
    } catch (...) {
        sink.abortReport();
        throw;
    }
    return true;
}

} // namespace

bool printReport(Report &report, QWidget *parent, const PrintHooks &hooks)
{
    const std::optional<OutputChoice> choice
        = chooseOutput(parent, !report.textFileFields.isEmpty(), hooks.options, hooks.signing);
    return choice && printReportTo(report, *choice, parent, hooks);
}

bool printReportTo(Report &report,
                   const OutputChoice &choice,
                   QWidget *parent,
                   const PrintHooks &hooks)
{
    // The target is checked before the caller starts anything for it.
    if (choice.isFile())
        checkLibraryOutputTarget(choice.path);
    if (hooks.starting && !hooks.starting(choice))
        return false;
    return outputPages(
        [&report](PageSink &sink, const GenerateOptions &options) {
            return generateReport(report, sink, options);
        },
        documentName(report),
        report.documentKeywords,
        choice,
        parent,
        hooks);
}

bool printPreviewed(Report &report, const PageCache *wholeReport, QWidget *parent)
{
    // A part of the report printed as if whole would be a wrong book: only whole pages are
    // printed again, and a cancelled preview runs the report once more.
    if (!wholeReport)
        return printReport(report, parent);
    const std::optional<OutputChoice> choice
        = chooseOutput(parent, !report.textFileFields.isEmpty(), {});
    if (!choice)
        return false;
    // The text file holds the report's records, which pages do not keep: the report runs again.
    if (choice->kind == OutputChoice::Kind::TextFile)
        return printReportTo(report, *choice, parent);
    if (choice->isFile())
        checkLibraryOutputTarget(choice->path);
    return outputPages(
        [wholeReport](PageSink &sink, const GenerateOptions &options) {
            return replayPages(*wholeReport, sink, options);
        },
        documentName(report),
        report.documentKeywords,
        *choice,
        parent,
        {});
}

void previewReport(Report &report, QWidget *owner, PreviewFailure onFailure)
{
    std::unique_ptr<TF_Preview> preview(createForm<TF_Preview>(owner));
    // The reference is cleared and the window freed also when the preview raises.
    F_Preview = preview.get();
    struct ClearReference
    {
        ~ClearReference() { F_Preview = nullptr; }
    } clear;
    PreviewSource source;
    std::exception_ptr failure;
    TF_Preview *window = preview.get();
    source.generate
        = [&report, &failure, onFailure, window](PageSink &sink, const GenerateOptions &options) {
              if (onFailure == PreviewFailure::StayOpen)
                  return generateReport(report, sink, options);
              try {
                  return generateReport(report, sink, options);
              } catch (const StatementCancelled &) {
                  // A cancel, not a failure: the preview keeps what it made.
                  throw;
              } catch (...) {
                  failure = std::current_exception();
                  QTimer::singleShot(0, window, [window] { window->reject(); });
                  return false;
              }
          };
    source.print = [&report](QWidget *parent, const PageCache *wholeReport) {
        printPreviewed(report, wholeReport, parent);
    };
    preview->Execute(source);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace koral
