#pragma once

#include "engine/pagesink.h"
#include "outputdialog.h"

class QPrinter;
class QPainter;
class QWidget;

#include <functional>
#include <memory>

namespace koral {

class Report;
class TF_Preview;

// The preview window while one is open.
extern TF_Preview *F_Preview;

// Pages to a printer as they are made; pages outside the chosen range are skipped.
class PrinterDevice : public PageSink
{
public:
    explicit PrinterDevice(QPrinter &printer);
    ~PrinterDevice() override;

    void addPage(Page page) override;
    bool wantsRecords() const override { return false; }
    // Throws koral::Error when the printer did not take the job.
    void endReport() override;
    void abortReport() override;

    int pagesPrinted() const { return m_printed; }

private:
    QPrinter &m_printer;
    std::unique_ptr<QPainter> m_painter;
    int m_printed = 0;
};

// The name the user reads for a report (the PDF title, the print job's name): its document
// title, never the name of a component.
QString documentName(const Report &report);

// What a caller adds to an output: its own choices in the output dialog, and its say at the
// output's start and end. Every part may be left empty.
struct PrintHooks
{
    // Check boxes the output dialog offers beside the outputs.
    QList<OutputOption> options;
    // Whether the output dialog offers to sign a PDF: the certificate and its password come in
    // the choice, for the hooks to sign with.
    bool signing = false;
    // After the choice was made and the target checked, before any page. Returning false gives
    // up quietly (the caller told the user why); a koral::Error gives up with its message. Nothing
    // is written either way.
    std::function<bool(const OutputChoice &choice)> starting;
    // A sink that takes the report's pages and hands them, with pages of its own among them, to
    // the device; null: the device takes the pages as they are. It lives until `completed` has
    // returned, so that what it noted of the pages can be read there.
    std::function<std::unique_ptr<PageSink>(PageSink &device, const OutputChoice &choice)> wrap;
    // A PDF file is whole, before it takes the target's name: the SHA-256 of its bytes. A
    // koral::Error here keeps what the target had and gives up with its message.
    std::function<void(const QByteArray &sha256)> beforePublish;
    // Once the output is complete: the file in its place, the print job handed to the printer.
    // Never after a cancel or a failure.
    std::function<void(const OutputChoice &choice)> completed;
};

// The output dialog (a printer with a page range, a PDF file, a text file) and then the report
// printed there. Answers false when the user gave up in the dialog, in the progress box or in
// the hooks' start.
bool printReport(Report &report, QWidget *parent, const PrintHooks &hooks = {});

// The report printed to the chosen output with a progress box that can cancel it. A file is
// written whole under a temporary name and takes the target's place only after the last page: a
// cancel leaves what was there before and says so, and a failure says it too before it goes on.
// Answers false when the user cancelled or the hooks' start gave up.
bool printReportTo(Report &report,
                   const OutputChoice &choice,
                   QWidget *parent,
                   const PrintHooks &hooks = {});

// The preview's Imprime: the output dialog, then the pages the preview made (wholeReport) to the
// printer or the PDF file, without running the report again. A preview that did not make the
// whole report (null), and the text file, which takes records rather than pages, run the report
// again. Answers false when the user gave up.
bool printPreviewed(Report &report, const PageCache *wholeReport, QWidget *parent);

// What a failure while the preview generates its pages does.
enum class PreviewFailure {
    // The preview stays open, saying that the report was not generated; the error goes to the
    // guard from there.
    StayOpen,
    // The preview closes and goes, and the error goes on to the caller of previewReport, which
    // can close its queries before the user sees it.
    CloseAndRethrow,
};

// The report generated into a preview window, shown modally; printing from the preview prints
// the report again through printReport.
void previewReport(Report &report,
                   QWidget *owner,
                   PreviewFailure onFailure = PreviewFailure::StayOpen);

} // namespace koral
