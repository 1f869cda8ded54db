#include "generator.h"

#include "base/error.h"
#include "layout.h"
#include "pagerules.h"
#include "pipeline.h"
#include "rendercontext.h"

#include <QHash>

#include <deque>
#include <optional>

namespace koral {

namespace {

struct Cancelled
{
};

// A row and its number in the run, which tells two rows apart even when their values are equal.
struct Row
{
    QList<QVariant> values;
    quint64 id = 0;
};

// Reads a pipeline with a look ahead, for groups that must be measured whole.
class RowCursor
{
public:
    RowCursor(DataPipeline &pipeline, quint64 &lastId)
        : m_pipeline(pipeline)
        , m_lastId(lastId)
    { }

    bool next(Row &row)
    {
        if (!m_ahead.empty()) {
            row = std::move(m_ahead.front());
            m_ahead.pop_front();
            return true;
        }
        return fetch(row);
    }

    // The row k places after the current one (0: the next), or null past the end.
    const Row *peek(size_t k)
    {
        while (m_ahead.size() <= k) {
            Row row;
            if (!fetch(row))
                return nullptr;
            m_ahead.push_back(std::move(row));
        }
        return &m_ahead.at(k);
    }

private:
    bool fetch(Row &row)
    {
        if (!m_pipeline.fetch(row.values))
            return false;
        row.id = ++m_lastId;
        return true;
    }

    DataPipeline &m_pipeline;
    quint64 &m_lastId;
    std::deque<Row> m_ahead;
};

class CurrentRow : public RowView
{
public:
    DataPipeline *pipeline = nullptr;
    QList<QVariant> values;
    quint64 id = 0;
    QVariant value(const QString &field) const override
    {
        return values.isEmpty() ? QVariant() : values.value(pipeline->fieldIndex(field));
    }
};

// The break columns of a report's groups in its pipeline, looked up once a walk, when it first
// compares two rows.
class GroupBreaks
{
public:
    GroupBreaks(const Report &report, const DataPipeline &pipeline)
        : m_report(report)
        , m_pipeline(pipeline)
    { }

    int count() const { return int(m_report.groups.size()); }

    int level(const Row &previous, const Row &row)
    {
        if (!m_resolved) {
            for (const auto &group : m_report.groups)
                m_columns.append(m_pipeline.fieldIndex(group->breakField));
            m_resolved = true;
        }
        return groupBreakLevel(m_columns, previous.values, row.values);
    }

private:
    const Report &m_report;
    const DataPipeline &m_pipeline;
    QList<int> m_columns;
    bool m_resolved = false;
};

// What a walk over rows does at each step (see walkRows).
template<typename Current, typename Footer, typename Header, typename Detail>
struct WalkSteps
{
    Current current; // (row): the row becomes the current one
    Footer footer; // (level): a group ends
    Header header; // (level, row): a group begins with the row
    Detail detail; // (): the current row's detail
};

// The one walk over a report's rows, for printing them, for measuring a group kept together and
// for laying out an inline child: before each row the groups that end close, innermost first, with
// the previous row current; those that begin open, outermost first, with the row current; then the
// row's detail. After the last row the groups still open close. `only`: walk just the group at that
// level which the first row begins, stopping before the row that ends it; -1: every row.
template<typename NextRow, typename Steps>
void walkRows(GroupBreaks &breaks, NextRow &&nextRow, Steps &&steps, int only = -1)
{
    const int groups = breaks.count();
    const int outer = std::max(only, 0);
    std::optional<Row> previous;
    while (const Row *row = nextRow()) {
        int level = outer;
        if (previous) {
            level = breaks.level(*previous, *row);
            if (level <= only)
                break;
            steps.current(*previous);
            for (int i = groups; i-- > level;)
                steps.footer(i);
        }
        steps.current(*row);
        for (int i = level; i < groups; ++i)
            steps.header(i, *row);
        steps.detail();
        previous = *row;
    }
    if (previous) {
        steps.current(*previous);
        for (int i = groups; i-- > outer;)
            steps.footer(i);
    }
}

template<typename Visit>
void forEachComponent(Report &report, const Visit &visit)
{
    auto visitBand = [&](Band *band) {
        if (!band)
            return;
        std::function<void(Component &)> walk = [&](Component &component) {
            visit(component);
            if (auto *region = dynamic_cast<Region *>(&component)) {
                for (auto &child : region->children)
                    walk(*child);
            }
        };
        for (auto &component : band->components)
            walk(*component);
    };
    for (Band *band : { report.title.get(),
                        report.pageHeader.get(),
                        report.detail.get(),
                        report.pageFooter.get(),
                        report.summary.get() })
        visitBand(band);
    for (auto &group : report.groups) {
        visitBand(group->header.get());
        visitBand(group->footer.get());
    }
}

class Generator : public RenderContext
{
public:
    Generator(PageSink &sink, const GenerateOptions &options)
        : m_sink(sink)
        , m_options(options)
    { }

    void run(Report &report)
    {
        collectRunningSums(report);
        report.absolutePageNumber = 0;
        report.pageNumber = 0;
        if (report.beforePrint)
            report.beforePrint();
        m_sink.beginReport(report.textFileFields);
        m_recordReport = &report;
        // The first page starts with the first band it holds, once the first row is read, so
        // that its header shows that row as every later header shows the row it starts with.
        m_pageReport = &report;
        printBody(report, nullptr);
        if (m_absolute == 0)
            startPage(report);
        finishPage();
        if (report.afterPrint)
            report.afterPrint();
        m_sink.endReport();
    }

    // RenderContext
    QVariant value(DataPipeline *pipeline, const QString &field) override
    {
        DataPipeline *source = pipeline ? pipeline : m_pipelineOfBand;
        if (!source)
            return QVariant();
        auto found = m_current.find(source);
        return found == m_current.end() ? QVariant() : found->value(field);
    }

    double runningSum(const RunningSum *sum) override { return m_sums.value(sum); }
    quint64 rowSerial() const override
    {
        const auto found = m_current.constFind(m_pipelineOfBand);
        return found == m_current.constEnd() ? 0 : found->id;
    }

    double renderInline(Report &child, double top, double left, QList<PageCommand> &out) override
    {
        // Measuring and drawing the same row lay the child out once; so do measuring a group kept
        // together ahead and printing its rows, however many.
        const auto key = std::make_pair(&child, rowSerial());
        auto cached = m_inlineCache.find(key);
        if (cached == m_inlineCache.end()) {
            InlineLayout layout;
            layout.height = layoutInline(child, layout.commands);
            if (m_inlineCache.size() > m_inlineCacheLimit)
                forgetPrintedLayouts();
            cached = m_inlineCache.insert(key, layout);
        }
        out.reserve(out.size() + cached->commands.size());
        for (PageCommand command : cached->commands) {
            translateCommand(command, QPointF(left, top));
            out.append(std::move(command));
        }
        return cached->height;
    }

private:
    struct InlineLayout
    {
        double height = 0;
        QList<PageCommand> commands;
    };

    // Rows are numbered as they are read, so the layouts of rows before the one printing are done
    // with; those of rows read ahead wait for their row. The limit grows with what is kept, so
    // that a long group read ahead is not searched at every row.
    void forgetPrintedLayouts()
    {
        m_inlineCache.removeIf(
            [this](const auto &entry) { return entry.key().second < m_printingRow; });
        m_inlineCacheLimit = std::max<qsizetype>(64, 2 * m_inlineCache.size());
    }

    void collectRunningSums(Report &report)
    {
        forEachComponent(report, [&](Component &component) {
            if (auto *sum = dynamic_cast<RunningSum *>(&component)) {
                m_sumsByPipeline.append({ sum, sum->pipeline ? sum->pipeline : report.pipeline });
                m_sums.insert(sum, 0.0);
            } else if (auto *sub = dynamic_cast<SubReport *>(&component)) {
                if (sub->mode == SubReport::Mode::Section)
                    collectRunningSums(*sub->report);
            }
        });
    }

    void setCurrent(DataPipeline *pipeline, const Row &current)
    {
        CurrentRow &row = m_current[pipeline];
        row.pipeline = pipeline;
        row.values = current.values;
        row.id = current.id;
    }

    // --- pages

    double bodyTop() const { return m_pageReport->topMargin + headerHeight(); }
    double bodyBottom() const
    {
        const double footer = m_pageReport->pageFooter ? m_pageReport->pageFooter->height : 0;
        return m_pageReport->pageSize.height() - m_pageReport->bottomMargin - footer;
    }
    double headerHeight() const { return m_headerHeight; }
    PageBody body() const { return { bodyTop(), m_y, bodyBottom() }; }

    void startPage(Report &report)
    {
        m_pageReport = &report;
        ++m_absolute;
        for (Report *r : m_reportStack)
            r->absolutePageNumber = m_absolute;
        report.absolutePageNumber = m_absolute;
        ++report.pageNumber;
        m_page = Page();
        m_page.absoluteNumber = m_absolute;
        m_page.sizeMm = report.pageSize;
        m_y = report.topMargin;
        m_headerHeight = 0;
        if (report.startPage)
            report.startPage();
        if (Band *header = report.pageHeader.get()) {
            if (header->beforePrint)
                header->beforePrint();
            if (header->visible) {
                const double height = measureBand(*header, report);
                emit(renderBand(*header, report, height), m_y);
                m_headerHeight = height;
                m_y += height;
            }
            if (header->afterPrint)
                header->afterPrint();
        }
        if (report.pageOutline)
            m_page.outline = report.pageOutline();
        m_pageOpen = true;
    }

    void finishPage()
    {
        if (!m_pageOpen)
            return;
        Report &report = *m_pageReport;
        if (Band *footer = report.pageFooter.get()) {
            if (footer->beforePrint)
                footer->beforePrint();
            if (footer->visible) {
                const double top = report.pageSize.height() - report.bottomMargin - footer->height;
                emit(renderBand(*footer, report, footer->height), top);
                if (footer->afterPrint)
                    footer->afterPrint();
            }
        }
        if (report.endPage)
            report.endPage();
        m_pageOpen = false;
        m_sink.addPage(std::move(m_page));
        m_page = Page();
        if (m_options.progress && !m_options.progress(m_absolute))
            throw Cancelled();
    }

    void newPage()
    {
        Report &report = *m_pageReport;
        finishPage();
        startPage(report);
    }

    void emit(QList<PageCommand> commands, double top)
    {
        const QPointF offset(m_pageReport->leftMargin, top);
        for (PageCommand &command : commands) {
            translateCommand(command, offset);
            m_page.commands.append(std::move(command));
        }
    }

    // --- bands

    double measureBand(Band &band, Report &report)
    {
        DataPipeline *saved = m_pipelineOfBand;
        m_pipelineOfBand = report.pipeline;
        double height = band.height;
        for (auto &component : band.components) {
            if (component->visible)
                height = std::max(height, component->measureBottom(*this));
        }
        m_pipelineOfBand = saved;
        return height;
    }

    QList<PageCommand> renderBand(Band &band, Report &report, double height)
    {
        DataPipeline *saved = m_pipelineOfBand;
        m_pipelineOfBand = report.pipeline;
        QList<PageCommand> commands;
        commands.reserve(band.components.size() + 8);
        for (auto &component : band.components) {
            if (component->visible)
                component->render(*this, 0, height, commands);
        }
        m_pipelineOfBand = saved;
        return commands;
    }

    // Measures, finds room, runs the band's events, draws it and places it on the page; a band
    // taller than a whole page is cut between pages.
    void placeBand(Band &band, Report &report)
    {
        if (!band.visible)
            return;
        if (!m_pageOpen)
            startPage(*m_pageReport);
        double height = measureBand(band, report);
        if (startsNextPage(body(), height))
            newPage();
        if (band.beforePrint) {
            band.beforePrint();
            if (!band.visible)
                return;
            height = measureBand(band, report);
            if (startsNextPage(body(), height))
                newPage();
        }
        placeCommands(renderBand(band, report, height), height);
        if (band.afterPrint)
            band.afterPrint();
        runSections(band, report);
    }

    void placeCommands(QList<PageCommand> commands, double height)
    {
        double done = 0;
        for (;;) {
            const double cut = bandCut(commands, done, height, bodyBottom() - m_y);
            // The band's last part takes its commands; the parts before it take copies.
            emit(cut >= height ? bandSlice(std::move(commands), done, cut)
                               : bandSlice(commands, done, cut),
                 m_y);
            if (cut >= height) {
                m_y += height - done;
                return;
            }
            newPage();
            done = cut;
        }
    }

    // Section child reports of a band start new pages of their own, with their own header and
    // footer.
    void runSections(Band &band, Report &report)
    {
        for (auto &component : band.components) {
            auto *section = dynamic_cast<SubReport *>(component.get());
            if (!section || section->mode != SubReport::Mode::Section || !section->visible)
                continue;
            Report &child = *section->report;
            child.pageNumber = 0;
            finishPage();
            m_reportStack.append(&report);
            if (child.beforePrint)
                child.beforePrint();
            startPage(child);
            m_page.section = child.sectionTitle;
            printBody(child, nullptr);
            finishPage();
            if (child.afterPrint)
                child.afterPrint();
            m_reportStack.removeLast();
            // The parent goes on on a fresh page of its own, once it prints anything more.
            m_pageReport = &report;
        }
    }

    // --- rows and groups

    // The height of a group from its header to its footer, from the row that starts it.
    double measureGroup(
        Report &report, GroupBreaks &breaks, int level, const Row &first, RowCursor &cursor)
    {
        DataPipeline &pipeline = *report.pipeline;
        const Row saved { m_current[&pipeline].values, m_current[&pipeline].id };
        double height = 0;
        auto add = [&](Band *band) {
            if (band && band->visible)
                height += measureBand(*band, report);
        };
        // The first row, then the rows after it, read ahead without taking them.
        size_t given = 0;
        walkRows(
            breaks,
            [&] { return given++ == 0 ? &first : cursor.peek(given - 2); },
            WalkSteps {
                .current = [&](const Row &row) { setCurrent(&pipeline, row); },
                .footer = [&](int i) { add(report.groups[i]->footer.get()); },
                .header = [&](int i, const Row &) { add(report.groups[i]->header.get()); },
                .detail = [&] { add(report.detail.get()); },
            },
            level);
        setCurrent(&pipeline, saved);
        return height;
    }

    void printDetail(Report &report)
    {
        if (!report.detail)
            return;
        placeBand(*report.detail, report);
        // The row is printed: it counts in the running sums and goes to record devices.
        for (const auto &[sum, pipeline] : std::as_const(m_sumsByPipeline)) {
            if (pipeline == report.pipeline && report.detail->visible)
                m_sums[sum] += value(pipeline, sum->field).toDouble();
        }
        if (&report == m_recordReport && report.textFileRecords && !report.textFileFields.isEmpty()
            && m_wantsRecords)
            m_sink.addRecord(record(report));
    }

    QStringList record(Report &report)
    {
        QStringList values;
        DataPipeline *saved = m_pipelineOfBand;
        m_pipelineOfBand = report.pipeline;
        for (const QString &field : std::as_const(report.textFileFields)) {
            QString text = value(report.pipeline, field).toString();
            for (auto &component : report.detail->components) {
                if (auto *data = dynamic_cast<DataField *>(component.get());
                    data && data->field == field)
                    text = data->text(*this);
            }
            values.append(text);
        }
        m_pipelineOfBand = saved;
        return values;
    }

    void printBody(Report &report, const RowView *master)
    {
        if (report.pipeline) {
            DataPipeline &pipeline = *report.pipeline;
            pipeline.open(master);
            RowCursor cursor(pipeline, m_lastRowId);
            if (const Row *first = cursor.peek(0))
                setCurrent(&pipeline, *first);
            if (report.title)
                placeBand(*report.title, report);
            GroupBreaks breaks(report, pipeline);
            Row next;
            const quint64 outerRow = m_printingRow;
            walkRows(
                breaks,
                [&] { return cursor.next(next) ? &next : nullptr; },
                WalkSteps {
                    .current =
                        [&](const Row &row) {
                            setCurrent(&pipeline, row);
                            m_printingRow = row.id;
                        },
                    .footer = [&](int i) { placeBand(*report.groups[i]->footer, report); },
                    .header =
                        [&](int i, const Row &row) {
                            Group &group = *report.groups[i];
                            // A group taller than a page starts on a fresh one too, and breaks
                            // only where it must.
                            if (measureGroupFirst(group.keepTogether, body())
                                && startsNextPage(body(),
                                                  measureGroup(report, breaks, i, row, cursor)))
                                newPage();
                            placeBand(*group.header, report);
                        },
                    .detail = [&] { printDetail(report); },
                });
            // A section's rows done, the report that printed it goes on at its own row.
            m_printingRow = outerRow;
        } else {
            if (report.title)
                placeBand(*report.title, report);
            if (report.detail)
                printDetail(report);
        }
        if (report.summary)
            placeBand(*report.summary, report);
    }

    // A child report laid out inline: bands stacked under each other, no pages.
    double layoutInline(Report &child, QList<PageCommand> &out)
    {
        double y = 0;
        auto stack = [&](Band *band) {
            if (!band || !band->visible)
                return;
            if (band->beforePrint)
                band->beforePrint();
            if (!band->visible)
                return;
            const double height = measureBand(*band, child);
            QList<PageCommand> commands = renderBand(*band, child, height);
            for (PageCommand &command : commands) {
                translateCommand(command, QPointF(0, y));
                out.append(std::move(command));
            }
            y += height;
            if (band->afterPrint)
                band->afterPrint();
        };
        stack(child.title.get());
        if (DataPipeline *pipeline = child.pipeline) {
            // The master's row is the row of the report the child prints in.
            const CurrentRow master = m_current.value(m_pipelineOfBand);
            const CurrentRow saved = m_current.value(pipeline);
            pipeline->open(master.pipeline ? &master : nullptr);
            RowCursor cursor(*pipeline, m_lastRowId);
            GroupBreaks breaks(child, *pipeline);
            Row next;
            walkRows(
                breaks,
                [&] { return cursor.next(next) ? &next : nullptr; },
                WalkSteps {
                    .current = [&](const Row &row) { setCurrent(pipeline, row); },
                    .footer = [&](int i) { stack(child.groups[i]->footer.get()); },
                    .header = [&](int i, const Row &) { stack(child.groups[i]->header.get()); },
                    .detail = [&] { stack(child.detail.get()); },
                });
            stack(child.summary.get());
            m_current[pipeline] = saved;
        } else {
            stack(child.detail.get());
            stack(child.summary.get());
        }
        return y;
    }

    PageSink &m_sink;
    const bool m_wantsRecords = m_sink.wantsRecords();
    GenerateOptions m_options;
    Page m_page;
    Report *m_pageReport = nullptr;
    Report *m_recordReport = nullptr;
    QList<Report *> m_reportStack;
    bool m_pageOpen = false;
    int m_absolute = 0;
    double m_y = 0;
    double m_headerHeight = 0;
    DataPipeline *m_pipelineOfBand = nullptr;
    QHash<DataPipeline *, CurrentRow> m_current;
    quint64 m_lastRowId = 0;
    QHash<const RunningSum *, double> m_sums;
    QList<std::pair<const RunningSum *, DataPipeline *>> m_sumsByPipeline;
    QHash<std::pair<Report *, quint64>, InlineLayout> m_inlineCache;
    qsizetype m_inlineCacheLimit = 64;
    quint64 m_printingRow = 0; // the row the printing walk is at
};

} // namespace

bool generateReport(Report &report, PageSink &sink, const GenerateOptions &options)
{
    Generator generator(sink, options);
    try {
        generator.run(report);
    } catch (const Cancelled &) {
        sink.abortReport();
        return false;
    } catch (...) {
        sink.abortReport();
        throw;
    }
    return true;
}

} // namespace koral
