#include "generator.h"

#include "base/error.h"
#include "layout.h"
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

// Reads a pipeline with a look ahead, for groups that must be measured whole.
// A row and its number in the run, which tells two rows apart even when their values are equal.
struct Row
{
    QList<QVariant> values;
    quint64 id = 0;
};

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
        // Measuring and drawing the same row lay the child out once.
        const auto key = std::make_pair(&child, rowSerial());
        auto cached = m_inlineCache.find(key);
        if (cached == m_inlineCache.end()) {
            InlineLayout layout;
            layout.height = layoutInline(child, layout.commands);
            if (m_inlineCache.size() > 64)
                m_inlineCache.clear();
            cached = m_inlineCache.insert(key, layout);
        }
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
    bool pageBodyEmpty() const { return m_y <= bodyTop() + 1e-9; }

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
        if (m_y + height > bodyBottom() + 1e-9 && !pageBodyEmpty())
            newPage();
        if (band.beforePrint) {
            band.beforePrint();
            if (!band.visible)
                return;
            height = measureBand(band, report);
            if (m_y + height > bodyBottom() + 1e-9 && !pageBodyEmpty())
                newPage();
        }
        QList<PageCommand> commands = renderBand(band, report, height);
        placeCommands(std::move(commands), height);
        if (band.afterPrint)
            band.afterPrint();
        runSections(band, report);
    }

    void placeCommands(QList<PageCommand> commands, double height)
    {
        double done = 0;
        for (;;) {
            const double room = bodyBottom() - m_y;
            if (height - done <= room + 1e-9) {
                emitSlice(commands, done, height, m_y);
                m_y += height - done;
                return;
            }
            // Cut where the page ends, but above any text the cut would go through.
            double cut = done + room;
            for (const PageCommand &command : commands) {
                if (const auto *text = std::get_if<TextCommand>(&command)) {
                    if (text->rect.top() < cut && text->rect.bottom() > cut
                        && text->rect.top() > done)
                        cut = std::min(cut, text->rect.top());
                }
            }
            if (cut <= done + 1e-9)
                cut = done + room;
            emitSlice(commands, done, cut, m_y);
            newPage();
            done = cut;
        }
    }

    void emitSlice(const QList<PageCommand> &commands, double from, double to, double pageTop)
    {
        QList<PageCommand> slice;
        for (const PageCommand &command : commands) {
            if (const auto *text = std::get_if<TextCommand>(&command)) {
                if (text->rect.top() >= from - 1e-9 && text->rect.top() < to - 1e-9)
                    slice.append(command);
            } else if (const auto *line = std::get_if<LineCommand>(&command)) {
                const double top = std::min(line->from.y(), line->to.y());
                const double bottom = std::max(line->from.y(), line->to.y());
                if (bottom < from - 1e-9 || top > to + 1e-9
                    || (top >= to - 1e-9 && to < 1e300 && bottom > top))
                    continue;
                LineCommand clipped = *line;
                clipped.from.setY(std::clamp(clipped.from.y(), from, to));
                clipped.to.setY(std::clamp(clipped.to.y(), from, to));
                slice.append(clipped);
            } else if (const auto *box = std::get_if<RectCommand>(&command)) {
                if (box->rect.bottom() < from - 1e-9 || box->rect.top() >= to - 1e-9)
                    continue;
                RectCommand clipped = *box;
                clipped.rect.setTop(std::max(box->rect.top(), from));
                clipped.rect.setBottom(std::min(box->rect.bottom(), to));
                slice.append(clipped);
            }
        }
        for (PageCommand &command : slice)
            translateCommand(command, QPointF(0, -from));
        emit(std::move(slice), pageTop);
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

    static int breakLevel(Report &report,
                          DataPipeline &pipeline,
                          const Row &previous,
                          const Row &row)
    {
        for (size_t i = 0; i < report.groups.size(); ++i) {
            const int index = pipeline.fieldIndex(report.groups[i]->breakField);
            if (previous.values.value(index) != row.values.value(index))
                return int(i);
        }
        return int(report.groups.size());
    }

    // The height of a group from its header to its footer, from the row that starts it.
    double measureGroup(Report &report, size_t level, const Row &first, RowCursor &cursor)
    {
        DataPipeline &pipeline = *report.pipeline;
        const Row saved { m_current[&pipeline].values, m_current[&pipeline].id };
        double height = 0;
        auto bandHeight = [&](Band *band) {
            return band && band->visible ? measureBand(*band, report) : 0.0;
        };
        setCurrent(&pipeline, first);
        for (size_t i = level; i < report.groups.size(); ++i)
            height += bandHeight(report.groups[i]->header.get());
        height += bandHeight(report.detail.get());
        Row previous = first;
        for (size_t k = 0;; ++k) {
            const Row *row = cursor.peek(k);
            if (!row || breakLevel(report, pipeline, previous, *row) <= int(level))
                break;
            const int inner = breakLevel(report, pipeline, previous, *row);
            setCurrent(&pipeline, previous);
            for (size_t i = report.groups.size(); i-- > size_t(inner);)
                height += bandHeight(report.groups[i]->footer.get());
            setCurrent(&pipeline, *row);
            for (size_t i = inner; i < report.groups.size(); ++i)
                height += bandHeight(report.groups[i]->header.get());
            height += bandHeight(report.detail.get());
            previous = *row;
        }
        setCurrent(&pipeline, previous);
        for (size_t i = report.groups.size(); i-- > level;)
            height += bandHeight(report.groups[i]->footer.get());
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
        if (&report == m_recordReport && report.textFileRecords && !report.textFileFields.isEmpty())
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
            Row row;
            std::optional<Row> previous;
            while (cursor.next(row)) {
                int level = 0;
                if (previous) {
                    level = breakLevel(report, pipeline, *previous, row);
                    setCurrent(&pipeline, *previous);
                    for (size_t i = report.groups.size(); i-- > size_t(level);)
                        placeBand(*report.groups[i]->footer, report);
                }
                setCurrent(&pipeline, row);
                for (size_t i = level; i < report.groups.size(); ++i) {
                    Group &group = *report.groups[i];
                    if (group.keepTogether && !pageBodyEmpty()) {
                        // A group taller than a page starts on a fresh one too, and breaks
                        // only where it must.
                        const double height = measureGroup(report, i, row, cursor);
                        if (m_y + height > bodyBottom() + 1e-9)
                            newPage();
                    }
                    placeBand(*group.header, report);
                }
                printDetail(report);
                previous = row;
            }
            if (previous) {
                setCurrent(&pipeline, *previous);
                for (size_t i = report.groups.size(); i-- > 0;)
                    placeBand(*report.groups[i]->footer, report);
            }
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
            Row row;
            std::optional<Row> previous;
            while (cursor.next(row)) {
                int level = 0;
                if (previous) {
                    level = breakLevel(child, *pipeline, *previous, row);
                    setCurrent(pipeline, *previous);
                    for (size_t i = child.groups.size(); i-- > size_t(level);)
                        stack(child.groups[i]->footer.get());
                }
                setCurrent(pipeline, row);
                for (size_t i = level; i < child.groups.size(); ++i)
                    stack(child.groups[i]->header.get());
                stack(child.detail.get());
                previous = row;
            }
            if (previous) {
                setCurrent(pipeline, *previous);
                for (size_t i = child.groups.size(); i-- > 0;)
                    stack(child.groups[i]->footer.get());
            }
            stack(child.summary.get());
            m_current[pipeline] = saved;
        } else {
            stack(child.detail.get());
            stack(child.summary.get());
        }
        return y;
    }

    PageSink &m_sink;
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
