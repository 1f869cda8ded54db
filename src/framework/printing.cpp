#include "printing.h"

#include "base/error.h"
#include "base/languagedispatcher.h"
#include "db/outputtarget.h"
#include "engine/filedevices.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/threadedsink.h"
#include "messagedlg.h"
#include "outputdialog.h"
#include "progressdialog.h"
#include "tf_preview.h"
#include "translationtable.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTimer>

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

bool printReport(Report &report, QWidget *parent, const PrintHooks &hooks)
{
    OutputChoice choice;
    {
        OutputDialog dialog(parent, !report.textFileFields.isEmpty());
        for (const OutputOption &option : hooks.options)
            dialog.addOption(option);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        choice = dialog.choice();
    }
    return printReportTo(report, choice, parent, hooks);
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
    QPrinter printer(QPrinter::HighResolution);
    std::unique_ptr<PdfDevice> file;
    std::unique_ptr<PageSink> device;
    switch (choice.kind) {
    case OutputChoice::Kind::Printer:
        printer.setPrinterName(choice.printerName);
        printer.setDocName(documentName(report));
        if (choice.fromPage > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(choice.fromPage, choice.toPage);
        }
        device = std::make_unique<PrinterDevice>(printer);
        break;
    case OutputChoice::Kind::Pdf:
        file = std::make_unique<PdfDevice>(choice.path, documentName(report));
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
        done = generateReport(report, sink, options);
        if (done && file && hooks.beforePublish) {
            hooks.beforePublish(file->sha256());
            file->publish();
        }
    } catch (const Error &failure) {
        if (!choice.isFile())
            throw;
        throw Error(failure.message() + QStringLiteral("\n\n")
                    + outputText(QStringLiteral("Msg.NaoAlterado")).arg(choice.path));
    }
    if (!done && choice.isFile())
        MessageDlg(outputText(QStringLiteral("Msg.Cancelado")).arg(choice.path),
                   MsgDlgType::Information,
                   QMessageBox::Ok,
                   parent);
    if (done && hooks.completed)
        hooks.completed(choice);
    return done;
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
              } catch (...) {
                  failure = std::current_exception();
                  QTimer::singleShot(0, window, [window] { window->reject(); });
                  return false;
              }
          };
    source.print = [&report](QWidget *parent) {
        printReport(report, parent);
    };
    preview->Execute(source);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace koral
