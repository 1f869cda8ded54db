// The entries book to PDF: koral-bench-book ADDRESS DOCUMENTS MONTHS
// Prints the book of the demo data set at ADDRESS (made beforehand with DOCUMENTS documents over
// MONTHS months by `livro-entradas demo-db`) for the main company's group over those months, as
// `livro-entradas imprimir` does, and splits the time between the database (connection, the run's
// checks and queries, every open and fetch of the book's pipelines), the layout and the PDF.

#include "base/error.h"
#include "book/bookrun.h"
#include "book/entriesbook.h"
#include "db/connectionaddress.h"
#include "db/database.h"
#include "db/hostconnection.h"
#include "engine/filedevices.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/pipeline.h"
#include "engine/threadedsink.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <QTextStream>

#include <chrono>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace koral;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Time spent inside one kind of work. Only the outermost of nested calls counts, so that a
// pipeline that reads another while it opens is not counted twice.
struct Stopwatch
{
    Clock::duration total {};
    int depth = 0;
};

class Timed
{
public:
    explicit Timed(Stopwatch &watch)
        : m_watch(watch)
    {
        if (m_watch.depth++ == 0)
            m_start = Clock::now();
    }
    ~Timed()
    {
        if (--m_watch.depth == 0)
            m_watch.total += Clock::now() - m_start;
    }
    Timed(const Timed &) = delete;
    Timed &operator=(const Timed &) = delete;

private:
    Stopwatch &m_watch;
    Clock::time_point m_start;
};

// Stands in for one of the book's pipelines and times its opens and fetches.
class TimedPipeline : public DataPipeline
{
public:
    TimedPipeline(DataPipeline &inner, Stopwatch &database)
        : m_inner(inner)
        , m_database(database)
    {
        setFields(inner.fieldNames());
    }

    void open(const RowView *master) override
    {
        {
            Timed timed(m_database);
            m_inner.open(master);
        }
        ++opens;
        // A query's fields do not change during a run: read them once, not for every document.
        if (opens == 1)
            setFields(m_inner.fieldNames());
    }
    bool fetch(QList<QVariant> &row) override
    {
        bool fetched = false;
        {
            Timed timed(m_database);
            fetched = m_inner.fetch(row);
        }
        if (fetched)
            ++rows;
        return fetched;
    }
    QStringList fieldNames() const override { return m_inner.fieldNames(); }

    qint64 opens = 0;
    qint64 rows = 0;

private:
    DataPipeline &m_inner;
    Stopwatch &m_database;
};

// Puts a TimedPipeline in place of every pipeline of a report and of its child reports: the
// reports' own and those components name, which must stay the same object for the layout.
class PipelineTimers
{
public:
    explicit PipelineTimers(Stopwatch &database)
        : m_database(database)
    { }

    // Answers the stand-in of the report's own pipeline.
    TimedPipeline *wrap(Report &report)
    {
        std::vector<Report *> reports;
        collect(report, reports);
        for (Report *each : reports) {
            if (each->pipeline)
                each->pipeline = timed(each->pipeline);
        }
        for (Report *each : reports) {
            forEachBand(*each, [this](Band &band) {
                for (const auto &component : band.components)
                    retarget(*component);
            });
        }
        return static_cast<TimedPipeline *>(report.pipeline);
    }

    qint64 opens() const
    {
        qint64 sum = 0;
        for (const auto &entry : m_timers)
            sum += entry.second->opens;
        return sum;
    }
    qint64 rows() const
    {
        qint64 sum = 0;
        for (const auto &entry : m_timers)
            sum += entry.second->rows;
        return sum;
    }

private:
    template<typename Visit>
    static void forEachBand(Report &report, Visit visit)
    {
        for (Band *band : { report.title.get(),
                            report.pageHeader.get(),
                            report.detail.get(),
                            report.pageFooter.get(),
                            report.summary.get() }) {
            if (band)
                visit(*band);
        }
        for (const auto &group : report.groups) {
            if (group->header)
                visit(*group->header);
            if (group->footer)
                visit(*group->footer);
        }
    }

    static void collectChildren(Component &component, std::vector<Report *> &reports)
    {
        if (auto *region = dynamic_cast<Region *>(&component)) {
            for (const auto &child : region->children)
                collectChildren(*child, reports);
        } else if (auto *sub = dynamic_cast<SubReport *>(&component)) {
            if (sub->report)
                collect(*sub->report, reports);
        }
    }

    static void collect(Report &report, std::vector<Report *> &reports)
    {
        reports.push_back(&report);
        forEachBand(report, [&reports](Band &band) {
            for (const auto &component : band.components)
                collectChildren(*component, reports);
        });
    }

    TimedPipeline *timed(DataPipeline *pipeline)
    {
        if (!pipeline)
            return nullptr;
        auto &stand = m_timers[pipeline];
        if (!stand)
            stand = std::make_unique<TimedPipeline>(*pipeline, m_database);
        return stand.get();
    }

    void retarget(Component &component)
    {
        if (auto *field = dynamic_cast<DataField *>(&component)) {
            field->pipeline = timed(field->pipeline);
        } else if (auto *memo = dynamic_cast<Memo *>(&component)) {
            memo->pipeline = timed(memo->pipeline);
        } else if (auto *sum = dynamic_cast<RunningSum *>(&component)) {
            sum->pipeline = timed(sum->pipeline);
        } else if (auto *region = dynamic_cast<Region *>(&component)) {
            for (const auto &child : region->children)
                retarget(*child);
        }
    }

    Stopwatch &m_database;
    std::map<DataPipeline *, std::unique_ptr<TimedPipeline>> m_timers;
};

// Times what a sink does with the pages: the PDF device on the writer's thread, or the handing
// over (waiting for a free place in the queue) on the run's.
class TimedSink : public PageSink
{
public:
    TimedSink(PageSink &target, Stopwatch &output)
        : m_target(target)
        , m_output(output)
    { }
    void beginReport(const QStringList &fields) override
    {
        Timed timed(m_output);
        m_target.beginReport(fields);
    }
    void addPage(Page page) override
    {
        if (++pages == 1)
            firstPage = Clock::now();
        Timed timed(m_output);
        m_target.addPage(std::move(page));
    }
    void addRecord(const QStringList &values) override { m_target.addRecord(values); }
    // A PDF takes no text-file records: the layout makes none.
    bool wantsRecords() const override { return m_target.wantsRecords(); }
    void endReport() override
    {
        Timed timed(m_output);
        m_target.endReport();
    }
    void abortReport() override { m_target.abortReport(); }

    int pages = 0;
    Clock::time_point firstPage {};

private:
    PageSink &m_target;
    Stopwatch &m_output;
};

// A figure of /proc/self/status in MB ("RssAnon", "RssFile"), or -1.
double statusMegabytes(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(name + ':')))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

struct Figures
{
    // The memory at the layout's end: the program's own, and the database files' pages that
    // SQLite reads through memory maps (the system's cache, counted in the peak too).
    double ownMemory = 0;
    double mappedFiles = 0;
    qint64 bookDocuments = 0;
    int pages = 0;
    qint64 pdfBytes = 0;
    qint64 layoutOpens = 0;
    qint64 layoutRows = 0;
    Clock::duration total {};
    Clock::duration connect {};
    Clock::duration beforeLayout {};
    Clock::duration generate {};
    // From the run's start (the user's click, the connection already open) to the first page.
    Clock::duration firstPage {};
    Stopwatch database;
    Stopwatch output;
    Stopwatch handover;
    bool serial = false;
};

void printBook(const ConnectionAddress &address,
               int months,
               const QString &pdfPath,
               Figures &figures)
{
    BookRequest request;
    request.codigoEmpresa = QStringLiteral("1");
    request.empresasAgrupadas = QStringLiteral("1,2");
    // The whole period of the data set, so that every document of the group is in the book.
    request.dataInicial = QDate(2026, 1, 1);
    request.dataFinal = QDate(2026, 1, 1).addMonths(months).addDays(-1);
    request.livroText = QStringLiteral("1");
    request.livro = 1;
    request.folhaText = QStringLiteral("2");
    request.folha = 2;
    request.resumoUf = true;
    request.resumoCfop = true;
    request.substituicaoTributaria = true;

    const QString connection = QStringLiteral("koral-bench-book");
    const Clock::time_point start = Clock::now();
    struct ConnectionGuard
    {
        const QString &name;
        ~ConnectionGuard()
        {
            if (QSqlDatabase::contains(name))
                closeHostDatabase(name);
        }
    } connectionGuard { connection };
    openHostDatabase(address, connection);
    figures.connect = Clock::now() - start;
    figures.database.total += figures.connect;
    {
        Database database;
        database.setDatabaseName(QStringLiteral("Data_Base"));
        database.adopt(connection);

        BookRun run;
        EntriesBook book(run);
        PipelineTimers timers(figures.database);
        Clock::time_point runStart;
        run.printBook = [&](BookRun &, BookOutput) {
            // Until here the run checked the request, wrote the filter lists and opened its
            // queries: all of it database work.
            figures.beforeLayout = Clock::now() - runStart;
            figures.database.total += figures.beforeLayout;
            book.prepare();
            Report &report = book.report();
            const TimedPipeline *documents = timers.wrap(report);
            PdfDevice pdf(pdfPath, QStringLiteral("Registro de Entradas"));
            TimedSink writer(pdf, figures.output);
            // As the tool prints: the PDF is written on a thread of its own.
            ThreadedSink threaded(writer);
            TimedSink sink(figures.serial ? static_cast<PageSink &>(writer) : threaded,
                           figures.serial ? figures.output : figures.handover);
            const Clock::time_point generateStart = Clock::now();
            generateReport(report, sink);
            figures.generate = Clock::now() - generateStart;
            figures.ownMemory = statusMegabytes("RssAnon");
            figures.mappedFiles = statusMegabytes("RssFile");
            figures.pages = sink.pages;
            figures.firstPage = sink.firstPage - runStart;
            figures.bookDocuments = documents ? documents->rows : 0;
            figures.layoutOpens = timers.opens();
            figures.layoutRows = timers.rows();
        };
        run.printNoMovement = [](BookRun &, BookOutput) {
            throw Error(QStringLiteral("O período não tem documentos: o banco não tem os dados de "
                                       "demonstração?"));
        };
        runStart = Clock::now();
        if (const std::optional<CheckFailure> failure = run.run(request, BookOutput::Print))
            throw Error(failure->message);
        run.Q_RelatorioDetalhe.close();
    }
    figures.total = Clock::now() - start;
    figures.pdfBytes = QFileInfo(pdfPath).size();
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments();
    bool countOk = false;
    const int documents = arguments.value(2).toInt(&countOk);
    bool monthsOk = false;
    const int months = arguments.value(3).toInt(&monthsOk);
    if (arguments.size() != 4 || !countOk || documents <= 0 || !monthsOk || months < 1
        || months > 6) {
        err << "uso: koral-bench-book ENDEREÇO DOCUMENTOS MESES\n";
        return 2;
    }

    Figures figures;
    // KORAL_BENCH_SERIAL=1: the PDF written on the run's own thread, for comparison.
    figures.serial = qEnvironmentVariableIntValue("KORAL_BENCH_SERIAL") == 1;
    ConnectionAddress address;
    try {
        address = ConnectionAddress::parse(arguments.at(1));
        QTemporaryDir dir;
        if (!dir.isValid())
            throw Error(QStringLiteral("Pasta temporária: %1").arg(dir.errorString()));
        printBook(address, months, dir.filePath(QStringLiteral("livro.pdf")), figures);
    } catch (const Error &error) {
        err << "koral-bench-book: " << error.message() << '\n';
        return 1;
    }

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double total = seconds(figures.total);
    const double database = seconds(figures.database.total);
    const double beforeLayout = seconds(figures.connect + figures.beforeLayout);
    const double output = seconds(figures.output.total);
    const double handover = seconds(figures.handover.total);
    // The generator's time less what its pipelines and the device (or the wait for the writer's
    // thread) took in it.
    const double layout = seconds(figures.generate) - (database - beforeLayout)
                          - (figures.serial ? output : handover);
    const auto share = [total](double part) {
        return QStringLiteral("%1 s (%2%)").arg(part, 0, 'f', 2).arg(100 * part / total, 0, 'f', 0);
    };
    const bool sqlite = address.engine == ConnectionAddress::Engine::Sqlite;
    const QString period
        = months == 1 ? QStringLiteral("January 2026")
                      : QStringLiteral("January to %1 2026").arg(QLocale::c().monthName(months));
    out << QStringLiteral("entries book to PDF on %1, data set of %2 documents over %3 month(s):\n")
               .arg(sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL"))
               .arg(documents)
               .arg(months);
    out << QStringLiteral("  %1 documents in the book (companies 1,2, %2), %3 pages, PDF %4 MB\n")
               .arg(figures.bookDocuments)
               .arg(period)
               .arg(figures.pages)
               .arg(figures.pdfBytes / 1048576.0, 0, 'f', 1);
    out << QStringLiteral("  %1 s in all: %2 documents/s, %3 pages/s\n")
               .arg(total, 0, 'f', 2)
               .arg(figures.bookDocuments / total, 0, 'f', 0)
               .arg(figures.pages / total, 0, 'f', 1);
    if (figures.serial)
        out << QStringLiteral("  database %1, layout %2, PDF output %3 (one thread)\n")
                   .arg(share(database), share(layout), share(output));
    else
        out << QStringLiteral("  database %1, layout %2, waiting for the writer %3; PDF output %4 "
                              "on its own thread\n")
                   .arg(share(database), share(layout), share(handover), share(output));
    out << QStringLiteral("  database: %1 s connecting, checking and opening the run's queries, "
                          "%2 s in %3 opens and %4 fetched rows of the book's pipelines\n")
               .arg(beforeLayout, 0, 'f', 2)
               .arg(database - beforeLayout, 0, 'f', 2)
               .arg(figures.layoutOpens)
               .arg(figures.layoutRows);
    out << QStringLiteral("  the first page %1 s after the run's start\n")
               .arg(seconds(figures.firstPage), 0, 'f', 2);
    out << QStringLiteral("  peak memory %1 MB; at the layout's end %2 MB of its own and %3 MB of "
                          "mapped files (the program's and the database's)\n")
               .arg(usage.ru_maxrss / 1024.0, 0, 'f', 1)
               .arg(figures.ownMemory, 0, 'f', 1)
               .arg(figures.mappedFiles, 0, 'f', 1);
    return 0;
}
