// A synthetic book, to PDF or kept for the preview.
// koral-bench-engine ROWS: six text fields, four numbers, a memo that wraps every tenth row, a
// group per row and a running sum, to PDF. Prints rows and pages per second and the peak memory
// of the process.
// koral-bench-engine --preview PAGES: landscape pages like the book's (about 250 short texts and
// 60 lines each) kept by the preview's page cache, then paged through one by one. Prints the
// pages per second both ways and the peak memory of the process.

#include "engine/filedevices.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/pagecache.h"
#include "engine/pipeline.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <limits>
#include <sys/resource.h>
#include <variant>

using namespace koral;

namespace {

// Makes its rows as they are read, so that the data holds no memory of its own.
class SyntheticRows : public DataPipeline
{
public:
    explicit SyntheticRows(int count)
        : m_count(count)
    {
        // The order of these twelve names is the order of the values in fetch(): a field added,
        // dropped or moved here has to be changed there too.
        setFields({ "id",
                    "data",
                    "especie",
                    "serie",
                    "documento",
                    "emitente",
                    "uf",
                    "valor",
                    "base",
                    "imposto",
                    "outras",
                    "observacao" });
    }
    // Rewinds to the first row, so a second open yields the same rows again. The master row is
    // ignored because the data depends on nothing but the row number.
    void open(const RowView *) override { m_next = 0; }
    bool fetch(QList<QVariant> &row) override
    {
        // At the end the caller's row is left as it was and the counter stays put, so further
        // calls keep answering false until the next open().
        if (m_next >= m_count)
            return false;
        const int i = m_next++;
        // Rows 0, 10, 20 and so on carry a remark too long for one line of the memo in the PDF
        // report; the others carry a null string.
        const QString remark = i % 10 == 0
                                   ? QStringLiteral("Mercadoria recebida com avaria parcial; "
                                                    "aguardando carta de correção do emitente.")
                                   : QString();
        // Everything derives from i, so each run sees the same data. Row 7, for example, gives
        // documento 100007, emitente "Fornecedor de Teste 7 Ltda", valor 1241.56, base 1007 and
        // imposto 181.26. The supplier's number wraps at 500, so row 507 repeats the name of row
        // 7.
        row = { i,
                QStringLiteral("15/01/2026"),
                QStringLiteral("NFE"),
                QStringLiteral("1"),
                100000 + i,
                QStringLiteral("Fornecedor de Teste %1 Ltda").arg(i % 500),
                QStringLiteral("SP"),
                1234.56 + i,
                1000.0 + i,
                180.0 + i * 0.18,
                54.56,
                remark };
        return true;
    }
    QStringList fieldNames() const override { return {}; }

private:
    int m_count;
    int m_next = 0;
};

// Linux gives ru_maxrss in kilobytes, hence the division by 1024. It is a high-water mark that
// does not go down when memory is freed, so a later call answers at least as much as an earlier
// one.
double peakMemoryMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// A landscape page as the book prints it: a header of column titles between rules, documents of
// ten short fields between two vertical rules, a footer with the carried total.
void buildPreviewReport(Report &report, DataPipeline &data)
{
    // The report holds only a pointer to the data: the caller must keep the pipeline alive for as
    // long as the report is generated.
    report.pipeline = &data;
    report.pageSize = QSizeF(297, 210);
    const FontSpec small { QStringLiteral("Arial"), 6 };
    // The printable width left between the margins. The rules, the right border and the footer's
    // background are all measured from it, so they follow a change of margins.
    const double width = 297 - report.leftMargin - report.rightMargin;
    Band *header = report.addBand(
        &Report::pageHeader, QStringLiteral("cabecalho"), Band::Kind::PageHeader, 20);
    header->add<Label>(QStringLiteral("titulo"),
                       QRectF(0, 1, width, 6),
                       QStringLiteral("Registro de Entradas"),
                       FontSpec { QStringLiteral("Arial"), 12, true },
                       Qt::AlignHCenter);
    auto *folha = header->add<Label>(
        QStringLiteral("folha"), QRectF(width - 37, 8, 37, 4), QString(), small);
    // Runs during generateReport(), after this function has returned. The label's pointer is
    // therefore captured by value, since the local variable is gone by then, while the reference
    // to the report still names the caller's object. The number has to be read at that moment
    // because it differs from page to page.
    header->beforePrint = [&report, folha] {
        folha->caption = QStringLiteral("Folha: %1").arg(report.absolutePageNumber);
    };
    // The two rules at 13 and 19 frame the column titles, which the loops below place from 14 to
    // 18.
    header->add<Line>(
        QStringLiteral("acima"), QRectF(0, 13, width, 0), Line::Direction::Horizontal);
    header->add<Line>(
        QStringLiteral("abaixo"), QRectF(0, 19, width, 0), Line::Direction::Horizontal);

    // The band's height decides how dense a page is: without margins, (210 - 20 - 5) / 6.5 leaves
    // room for 28 documents. Each one prints ten texts and two vertical rules, so about 25
    // documents give some 250 texts and 50 rules.
    Band *detail
        = report.addBand(&Report::detail, QStringLiteral("detalhe"), Band::Kind::Detail, 6.5);
    const QList<std::pair<QString, double>> texts { { "data", 2 },      { "especie", 20 },
                                                    { "serie", 30 },    { "documento", 38 },
                                                    { "emitente", 55 }, { "uf", 120 } };
    // One entry makes both the title in the header and the field in the detail from the same left
    // edge, so the two cannot drift apart. The supplier's name gets 60 instead of 16 and ends at
    // 115, just before uf at 120.
    for (const auto &[field, left] : texts) {
        header->add<Label>(field + "_titulo", QRectF(left, 14, 30, 4), field, small);
        detail->add<DataField>(
            field, QRectF(left, 1, field == "emitente" ? 60 : 16, 3), field, small);
    }
    const QList<std::pair<QString, double>> numbers {
        { "valor", 130 }, { "base", 160 }, { "imposto", 190 }, { "outras", 220 }
    };
    // Title and value share the left edge, the width of 25 and the right alignment, so they end on
    // the same line: valor runs from 130 to 155, clear of base at 160.
    for (const auto &[field, left] : numbers) {
        header->add<Label>(
            field + "_titulo", QRectF(left, 14, 25, 4), field, small, Qt::AlignRight);
        auto *number
            = detail->add<DataField>(field, QRectF(left, 1, 25, 3), field, small, Qt::AlignRight);
        number->numberMask = QStringLiteral(",0.00;-,0.00");
    }
    // One rule at each edge of the printable width. Both start at the band's top and are as high
    // as the band, so those of consecutive documents join into an unbroken line.
    for (const double left : { 0.0, width }) {
        auto *border = detail->add<Line>(
            QStringLiteral("borda"), QRectF(left, 0, 0, 6.5), Line::Direction::Vertical);
        border->followsBandHeight = true;
    }
    Band *footer
        = report.addBand(&Report::pageFooter, QStringLiteral("rodape"), Band::Kind::PageFooter, 5);
    footer->add<Shape>(
        QStringLiteral("fundo"), QRectF(0, 0, width, 5), QColor(192, 192, 192), false);
    auto *sum = footer->add<RunningSum>(
        QStringLiteral("transportar"), QRectF(190, 1, 25, 3), QStringLiteral("valor"), small);
    sum->numberMask = QStringLiteral("###,###,##0.00");
}

int benchPreview(int pages)
{
    QTextStream out(stdout);
    // A row count that no run reaches, so that the number of pages alone, through the progress
    // callback below, decides where the run ends.
    SyntheticRows data(std::numeric_limits<int>::max());
    Report report(QStringLiteral("Bench"));
    buildPreviewReport(report, data);

    PageCache cache;
    GenerateOptions options;
    // The rows never end: the run stops once it has made the pages asked for.
    options.progress = [pages](int pagesDone) {
        // False asks the generator to stop. With 3 pages asked for, the answers are true after
        // pages 1 and 2 and false after page 3.
        return pagesDone < pages;
    };
    QElapsedTimer timer;
    timer.start();
    generateReport(report, cache, options);
    // Both figures are taken before the paging starts. The peak read at the end can then be
    // compared with this one to see what paging added.
    const double generating = timer.nsecsElapsed() / 1e9;
    const double afterGenerating = peakMemoryMb();

    timer.restart();
    qint64 texts = 0;
    qint64 lines = 0;
    for (int i = 0; i < cache.pageCount(); ++i) {
        for (const PageCommand &command : cache.page(i).commands) {
            // The test yields 0 or 1, so each command adds to at most one of the two counters.
            // Other kinds, such as the footer's filled shape, are in neither.
            texts += std::holds_alternative<TextCommand>(command);
            lines += std::holds_alternative<LineCommand>(command);
        }
    }
    // Covers fetching each page from the cache as well as walking through its commands to count
    // them.
    const double paging = timer.nsecsElapsed() / 1e9;
    // The averages and rates divide by the pages the cache really holds, not by the number asked
    // for.
    const int kept = cache.pageCount();
    // What the cache keeps in memory and what it has put in its file are added up, so the figure
    // does not depend on where a page lies. The cast keeps the division from dropping the
    // fraction.
    const double bytesPerPage = double(cache.bytesInMemory() + cache.bytesInFile()) / kept;
    // Each arg() fills the lowest-numbered marker still left, so the calls below must stay in the
    // order of %1 to %10, whatever order the text shows them in.
    out << QStringLiteral("preview: %1 pages kept (%2 texts and %3 lines a page, %4 bytes a page "
                          "stored) in %5 s, %6 pages/s; paged through in %7 s, %8 pages/s; peak "
                          "memory %9 MB (%10 MB after generating)\n")
               .arg(kept)
               .arg(double(texts) / kept, 0, 'f', 0)
               .arg(double(lines) / kept, 0, 'f', 0)
               .arg(bytesPerPage, 0, 'f', 0)
               .arg(generating, 0, 'f', 2)
               .arg(kept / generating, 0, 'f', 0)
               .arg(paging, 0, 'f', 2)
               .arg(kept / paging, 0, 'f', 0)
               .arg(peakMemoryMb(), 0, 'f', 1)
               .arg(afterGenerating, 0, 'f', 1);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt needs the application object before fonts can be used, and both benchmarks lay out text.
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QStringLiteral("--preview")) {
        // A missing or unreadable count gives 0 and falls through. The text "--preview" is then
        // read as a row count, gives 0 as well, and ends in the usage message with exit code 2.
        const int pages = arguments.value(2).toInt();
        if (pages > 0)
            return benchPreview(pages);
    }
    const int rows = arguments.value(1, QStringLiteral("10000")).toInt();
    if (rows <= 0) {
        QTextStream(stderr) << "uso: koral-bench-engine LINHAS | --preview PAGINAS\n";
        return 2;
    }

    // Declared before the report that points to it, so it is also destroyed after it.
    SyntheticRows data(rows);
    Report report(QStringLiteral("Bench"));
    report.pipeline = &data;
    const FontSpec small { QStringLiteral("Arial"), 6 };
    Band *header = report.addBand(
        &Report::pageHeader, QStringLiteral("cabecalho"), Band::Kind::PageHeader, 20);
    header->add<Label>(QStringLiteral("titulo"),
                       QRectF(0, 1, 197, 6),
                       QStringLiteral("Registro de Entradas"),
                       FontSpec { QStringLiteral("Arial"), 12, true },
                       Qt::AlignHCenter);
    auto *folha
        = header->add<Label>(QStringLiteral("folha"), QRectF(160, 10, 37, 4), QString(), small);
    // Capturing by reference is enough here, unlike in buildPreviewReport(): generateReport() runs
    // in this same scope, while the label's pointer still exists.
    header->beforePrint = [&] {
        folha->caption = QStringLiteral("Folha: %1").arg(report.absolutePageNumber);
    };
    // The ids are all different, so every row starts a new group and the cost of group changes and
    // of keeping a group together is paid once per row.
    report.addGroup(QStringLiteral("documento"), QStringLiteral("id"))->keepTogether = true;
    Band *detail
        = report.addBand(&Report::detail, QStringLiteral("detalhe"), Band::Kind::Detail, 5);
    const QList<std::pair<QString, double>> texts { { "data", 0 },      { "especie", 13 },
                                                    { "serie", 20 },    { "documento", 26 },
                                                    { "emitente", 38 }, { "uf", 80 } };
    for (const auto &[field, left] : texts)
        detail->add<DataField>(field, QRectF(left, 1, 40, 3), field, small);
    const QList<std::pair<QString, double>> numbers {
        { "valor", 85 }, { "base", 105 }, { "imposto", 125 }, { "outras", 145 }
    };
    for (const auto &[field, left] : numbers) {
        auto *number
            = detail->add<DataField>(field, QRectF(left, 1, 18, 3), field, small, Qt::AlignRight);
        number->numberMask = QStringLiteral(",0.00;-,0.00");
    }
    // Only 28 wide, so the remark of every tenth row wraps; this is what brings rows of uneven
    // height into the measurement.
    detail->add<Memo>(QStringLiteral("observacao"),
                      QRectF(168, 1, 28, 3),
                      QStringLiteral("observacao"),
                      FontSpec { QStringLiteral("Arial"), 5 });
    auto *border
        = detail->add<Line>(QStringLiteral("borda"), QRectF(0, 0, 0, 5), Line::Direction::Vertical);
    // The line is created 5 high, like the band. Following the band's height matters for the rows
    // whose remark needs more room.
    border->followsBandHeight = true;
    Band *footer
        = report.addBand(&Report::pageFooter, QStringLiteral("rodape"), Band::Kind::PageFooter, 5);
    footer->add<Shape>(QStringLiteral("fundo"), QRectF(0, 0, 197, 5), QColor(192, 192, 192), false);
    auto *sum = footer->add<RunningSum>(
        QStringLiteral("transportar"), QRectF(90, 1, 30, 3), QStringLiteral("valor"), small);
    sum->numberMask = QStringLiteral("###,###,##0.00");

    // The directory is removed with its contents when this object goes. The device is declared
    // after it and so is destroyed first, before its file disappears.
    QTemporaryDir dir;
    PdfDevice pdf(dir.filePath(QStringLiteral("bench.pdf")));
    QElapsedTimer timer;
    // Started only now, so that building the report and creating the device stay out of the rates.
    timer.start();
    generateReport(report, pdf);
    const double seconds = timer.nsecsElapsed() / 1e9;
    out << QStringLiteral("engine to PDF: %1 rows, %2 pages in %3 s: %4 rows/s, %5 pages/s, peak "
                          "memory %6 MB\n")
               .arg(rows)
               .arg(pdf.pagesWritten())
               .arg(seconds, 0, 'f', 2)
               .arg(rows / seconds, 0, 'f', 0)
               .arg(pdf.pagesWritten() / seconds, 0, 'f', 1)
               .arg(peakMemoryMb(), 0, 'f', 1);
    return 0;
}
