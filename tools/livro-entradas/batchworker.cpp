#include "batchworker.h"

#include "base/brazilianids.h"
#include "base/error.h"
#include "batchchild.h"
#include "bookserver.h"
#include "book/batchboard.h"
#include "book/officialrun.h"
#include "db/database.h"
#include "db/namedlock.h"
#include "interruption.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a process that waits for groups other processes hold looks at them again.
constexpr int LookAgainMs = 1000;
// How often a terminal's progress line reads the whole batch's.
constexpr int ProgressMs = 500;

using State = koral::BatchBook::State;

} // namespace

// A process that prints the batch's books one after another: idle, or printing a group's month.
struct BatchWorker::Printer
{
    QProcess *process = nullptr;
    QByteArray received; // what it has said of the book under way so far
    GroupRun *run = nullptr;
    int month = -1;
    bool ended = false;
};

BatchWorker::FileState BatchWorker::fileState(const QString &path)
{
    struct stat status = {};
    FileState state;
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
        state.exists = true;
        state.inode = status.st_ino;
        state.modified = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    }
    return state;
}

BatchWorker::BatchWorker(koral::Database &database,
                         koral::BatchBoard *board,
                         BatchOptions options,
                         QTextStream &out,
                         QTextStream &err)
    : m_database(database)
    , m_board(board)
    , m_options(std::move(options))
    , m_out(out)
    , m_err(err)
    , m_terminal(isatty(STDERR_FILENO))
{
    m_lookAgain.setSingleShot(true);
    QObject::connect(&m_lookAgain, &QTimer::timeout, &m_loop, [this] { startMore(); });
    QObject::connect(&m_watch, &QTimer::timeout, &m_loop, [this] { watchInterrupt(); });
}

// The groups this process held go before its session does.
BatchWorker::~BatchWorker() = default;

int BatchWorker::run(const QList<BatchGroup> &groups, int unlisted)
{
    for (const BatchGroup &group : groups)
        m_runs.emplace_back().group = group;
    m_total = int(groups.size() * m_options.months.size());
    m_unlisted = unlisted;
    m_failed = unlisted;

    const InterruptHandler interruptHandler;
    // A signal only sets the flag; a look now and then, from the event loop, stops new books from
    // starting and passes the signal, once, to the books printing: each stops between two pages as
    // a single run does.
    m_watch.start(100);
    QTimer::singleShot(0, &m_loop, [this] { startMore(); });
    m_loop.exec();
    stopPrinters();
    m_watch.stop();
    m_lookAgain.stop();
    eraseProgress();
    for (GroupRun &run : m_runs)
        run.claim.reset();
    summary(m_total);
    return m_printed + m_byOthers + m_alreadyRecorded == m_total && m_failed == 0 && !interrupted
               ? 0
               : 1;
}

void BatchWorker::watchInterrupt()
{
    if (!interrupted) {
        showProgress();
        return;
    }
    if (!m_forwarded) {
        m_forwarded = interrupted;
        for (GroupRun &run : m_runs) {
            if (run.printer && run.printer->process->processId() > 0) {
                ::kill(pid_t(run.printer->process->processId()), m_forwarded);
                run.signalled = true;
            }
        }
    }
    if (m_running == 0)
        m_loop.quit();
}

// Takes a group no process holds: reads what its records and the batch's other processes did
// with it, reports that, and keeps it when months are left to print. False when another process
// holds it.
bool BatchWorker::take(GroupRun &run)
{
    const QList<QDate> &months = m_options.months;
    std::unique_ptr<koral::NamedLock> claim;
    try {
        if (m_board) {
            claim = m_board->claim(run.group.key.toInt());
            if (!claim)
                return false;
        }
        if (m_options.official) {
            const std::optional<koral::BookGroup> group
                = koral::bookGroup(m_database, run.group.key.toInt());
            if (group) {
                // A run that ended between its first page and its confirmation is settled first,
                // so that a month whose file took its name counts as recorded. A book of the
                // group printing now (left by a process that is gone, or the window's) keeps the
                // group for later.
                std::optional<koral::OfficialRunLock> lock;
                try {
                    lock.emplace(m_database, *group);
                } catch (const koral::Error &) {
                    return false;
                }
                for (const QString &settled :
                     koral::OfficialRuns(m_database, *group).settlePending()) {
                    eraseProgress();
                    m_err << run.group.label << ": " << settled << '\n' << Qt::flush;
                }
                lock.reset();
                readRecords(run, *group);
            }
        }
        QHash<int, koral::BatchBook> rows;
        if (m_board) {
            for (const koral::BatchBook &book : m_board->books(run.group.key.toInt())) {
                const int month = int(months.indexOf(book.month));
                if (month >= 0)
                    rows.insert(month, book);
            }
        }
        int failedMonth = -1;
        for (int month = 0; month < months.size(); ++month) {
            if (run.done.contains(month))
                continue;
            const std::optional<koral::BatchBook> row
                = rows.contains(month) ? std::optional(rows.value(month)) : std::nullopt;
            if (row && row->state == State::Written) {
                run.done.insert(month);
                ++m_byOthers;
                run.lastBook = row->lastBook;
                run.lastPage = row->lastPage;
                bookLine(run,
                         month,
                         QStringLiteral("gravado por ") + row->who() + QStringLiteral(": ")
                             + pagesText(row->pages,
                                         row->terms,
                                         row->lastBook,
                                         row->lastPage,
                                         row->file,
                                         signatureText(row->signer)));
                continue;
            }
            if (run.recorded.contains(month)) {
                run.done.insert(month);
                ++m_alreadyRecorded;
                const QString described = koral::describeRun(run.recorded.value(month));
                bookLine(run,
                         month,
                         QStringLiteral("já registrado: ") + described
                             + QStringLiteral(" — não reimpresso."));
                if (!row || !row->settled()) {
                    koral::BatchBook book;
                    book.state = State::Recorded;
                    book.reason = described;
                    post(run, month, book);
                }
                continue;
            }
            if (failedMonth >= 0) {
                run.done.insert(month);
                ++m_notPrinted;
                bookLine(run,
                         month,
                         QStringLiteral("não impresso: o livro de %1 falhou.")
                             .arg(monthText(months.at(failedMonth))));
                continue;
            }
            if (row && row->state == State::Failed) {
                run.done.insert(month);
                ++m_failed;
                failedMonth = month;
                bookLine(run,
                         month,
                         QStringLiteral("falhou em ") + row->who() + QStringLiteral(": ")
                             + row->reason);
            }
            // Not started, interrupted, or left printing by a process that is gone: printed here.
        }
        if (failedMonth >= 0) {
            run.stopped = true;
            settle(run);
            return true;
        }
        run.next = 0;
        skipDone(run);
        if (run.next >= months.size()) {
            settle(run);
            return true;
        }
        run.claim = std::move(claim);
        run.phase = GroupRun::Phase::Mine;
    } catch (const koral::Error &error) {
        // What the group stands at cannot be read: its first month left fails.
        run.next = 0;
        skipDone(run);
        if (run.next < months.size()) {
            const int month = run.next;
            run.done.insert(month);
            ++m_failed;
            bookLine(run, month, QStringLiteral("falhou: ") + error.message());
            koral::BatchBook book;
            book.state = State::Failed;
            book.reason = error.message();
            post(run, month, book);
            notPrintedAfter(run, month);
        }
        settle(run);
    }
    return true;
}

// An official batch does not print again what the records hold, so that an interrupted batch run
// again finishes the rest: a month whose whole period a run recorded is done, and the group's
// next month carries on from its last record. A month that only shares days with a run is left
// to its child, which refuses it.
void BatchWorker::readRecords(GroupRun &run, const koral::BookGroup &group)
{
    const QList<QDate> &months = m_options.months;
    const QList<koral::OfficialRun> overlapping
        = koral::BookRecords::runsOverlapping(m_database,
                                              group.cnpj,
                                              group.stateRegistration,
                                              months.first(),
                                              lastDayOf(int(months.size()) - 1));
    run.recorded.clear();
    for (const koral::OfficialRun &recorded : overlapping) {
        const int month = int(months.indexOf(recorded.first));
        if (month >= 0 && recorded.last == lastDayOf(month))
            run.recorded.insert(month, recorded);
    }
    run.hasRecord = !overlapping.isEmpty()
                    || koral::BookRecords::lastRun(m_database, group.cnpj, group.stateRegistration);
}

QStringList BatchWorker::childArguments(const GroupRun &run, int month) const
{
    const QDate first = m_options.months.at(month);
    QStringList arguments { QStringLiteral("imprimir"),
                            QStringLiteral("--db"),
                            m_options.address,
                            QStringLiteral("--empresa"),
                            run.group.key,
                            QStringLiteral("--inicio"),
                            first.toString(QStringLiteral("dd/MM/yyyy")),
                            QStringLiteral("--fim"),
                            lastDayOf(month).toString(QStringLiteral("dd/MM/yyyy")),
                            m_options.text ? QStringLiteral("--texto") : QStringLiteral("--pdf"),
                            fileOf(run, month) };
    // An official month carries on from the group's last record, which the month before it wrote
    // (and which knows whether that month closed its volume); the numbers typed start only a
    // group that has none.
    if (m_options.reprinting)
        arguments << QStringLiteral("--reimprimir");
    else if (m_options.official && run.hasRecord)
        arguments << QStringLiteral("--continuar");
    else if (month > 0 && !m_options.official)
        arguments << QStringLiteral("--livro") << QString::number(run.lastBook)
                  << QStringLiteral("--folha") << QString::number(run.lastPage + 1);
    else if (m_options.continuing)
        arguments << QStringLiteral("--continuar");
    else
        arguments << QStringLiteral("--livro") << QString::number(m_options.firstBook)
                  << QStringLiteral("--folha") << QString::number(m_options.firstPage);
    arguments << m_options.passed;
    if (m_options.closeLast && month == m_options.months.size() - 1)
        arguments << QStringLiteral("--encerrar");
    arguments << QStringLiteral("--lote");
    return arguments;
}


// An idle printing process, started when none is.
BatchWorker::Printer &BatchWorker::idlePrinter()
{
    for (Printer &printer : m_printers) {
        if (!printer.run && !printer.ended)
            return printer;
    }
    Printer &printer = m_printers.emplace_back();
    auto *process = new QProcess(&m_loop);
    printer.process = process;
    prepareChild(*process);
    Printer *held = &printer;
    // Whichever of the two comes first; a process that never started sends no "finished".
    QObject::connect(process, &QProcess::finished, &m_loop, [this, held](int, QProcess::ExitStatus) {
        printerEnded(*held, false);
    });
    QObject::connect(
        process, &QProcess::errorOccurred, &m_loop, [this, held](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                printerEnded(*held, true);
        });
    QObject::connect(process, &QProcess::readyReadStandardOutput, &m_loop, [this, held] {
        held->received += held->process->readAllStandardOutput();
        const qsizetype end = held->received.indexOf('\n');
        if (end < 0 || !held->run)
            return;
        const QStringList answer = decodedFields(held->received.left(end + 1));
        held->received.remove(0, end + 1);
        GroupRun &run = *std::exchange(held->run, nullptr);
        finish(run,
               std::exchange(held->month, -1),
               answer.size() == 3
                   ? bookResult(answer.at(0).toInt(), answer.at(1), answer.at(2))
                   : bookResult(1, QString(), QStringLiteral("resposta ilegível do livro.")));
    });
    process->start(QCoreApplication::applicationFilePath(), { QStringLiteral("lote-livros") });
    // The password first, the same for every book (an empty line when nothing is signed).
    process->write(encodedFields({ m_options.signing ? m_options.password : QString() }));
    return printer;
}

void BatchWorker::printerEnded(Printer &printer, bool startFailed)
{
    if (std::exchange(printer.ended, true))
        return;
    QObject::disconnect(printer.process, nullptr, &m_loop, nullptr);
    if (printer.run) {
        GroupRun &run = *std::exchange(printer.run, nullptr);
        finish(run, std::exchange(printer.month, -1), endedResult(*printer.process, startFailed));
    }
    printer.process->deleteLater();
    m_printers.remove_if([&](const Printer &each) { return &each == &printer; });
}

void BatchWorker::start(GroupRun &run)
{
    const int month = run.next++;
    koral::BatchBook book;
    book.state = State::Printing;
    book.file = fileOf(run, month);
    post(run, month, book);

    Printer &printer = idlePrinter();
    run.busy = true;
    run.printer = &printer;
    run.signalled = false;
    run.before = fileState(book.file);
    ++m_running;
    printer.run = &run;
    printer.month = month;
    // The arguments of `imprimir`, without the command's name.
    printer.process->write(encodedFields(childArguments(run, month).mid(1)));
}

// Ends the printing processes once the batch is done: each finishes at the end of its input.
void BatchWorker::stopPrinters()
{
    for (Printer &printer : m_printers) {
        QObject::disconnect(printer.process, nullptr, &m_loop, nullptr);
        if (!printer.ended)
            printer.process->closeWriteChannel();
    }
    for (Printer &printer : m_printers) {
        if (!printer.ended && !printer.process->waitForFinished(30'000))
            printer.process->kill();
        printer.process->deleteLater();
    }
    m_printers.clear();
}

void BatchWorker::finish(GroupRun &run, int month, const ChildResult &result)
{
    --m_running;
    run.busy = false;
    run.printer = nullptr;
    // A book that failed after its file took its place (a process that ended before it answered)
    // leaves nothing: the file goes. An official book's file stays with its record, which the
    // next run of the group settles by the file.
    if (!result.ok && !m_options.official && fileState(fileOf(run, month)) != run.before
        && fileState(fileOf(run, month)).exists)
        QFile::remove(fileOf(run, month));
    koral::BatchBook book;
    book.file = fileOf(run, month);
    if (result.ok) {
        ++m_printed;
        run.done.insert(month);
        run.lastBook = result.lastBook;
        run.lastPage = result.lastPage;
        run.hasRecord = m_options.official; // each official child records before it ends
        book.signer = result.signer;
        bookLine(run,
                 month,
                 pagesText(result.pages,
                           result.terms,
                           result.lastBook,
                           result.lastPage,
                           book.file,
                           signatureText(result.signer)));
        for (const QString &warning : result.warnings)
            m_err << run.group.label << ' ' << monthText(m_options.months.at(month)) << ": "
                  << warning << '\n'
                  << Qt::flush;
        book.state = State::Written;
        book.pages = result.pages;
        book.terms = result.terms;
        book.lastBook = int(result.lastBook);
        book.lastPage = int(result.lastPage);
        post(run, month, book);
    } else if (run.signalled) {
        // Stopped as a single run stops, between two pages, and says what became of its file.
        // The months after it count among those the interrupted batch did not print; the batch's
        // other processes take the group on.
        ++m_stopped;
        run.stopped = true;
        run.done.insert(month);
        static const QString stoppedByItself = QStringLiteral("Impressão interrompida.");
        QString detail = result.crashed ? QString() : result.failure;
        if (detail.startsWith(stoppedByItself))
            detail = detail.mid(stoppedByItself.size()).trimmed();
        const QString text = detail.isEmpty() ? QStringLiteral("interrompido.")
                                              : QStringLiteral("interrompido. ") + detail;
        bookLine(run, month, text);
        book.state = State::Interrupted;
        book.reason = text;
        post(run, month, book);
    } else if (m_options.official && koral::isOfficialRunBusy(result.failure)) {
        // A book of the group began elsewhere after this process took it (a process left by a
        // batch that is gone, or the window): the group waits for it, as a group held by another
        // process does.
        book.state = State::Interrupted;
        book.reason = result.failure;
        post(run, month, book);
        run.next = month;
        run.claim.reset();
        run.phase = GroupRun::Phase::Waiting;
    } else {
        ++m_failed;
        run.done.insert(month);
        bookLine(run, month, QStringLiteral("falhou: ") + result.failure);
        book.state = State::Failed;
        book.reason = result.failure;
        post(run, month, book);
        notPrintedAfter(run, month);
    }
    if (run.phase == GroupRun::Phase::Mine) {
        skipDone(run);
        if (run.stopped || run.next >= m_options.months.size())
            settle(run);
    }
    showProgress();
    // Started from the event loop, never from inside a child's own signal.
    QTimer::singleShot(0, &m_loop, [this] { startMore(); });
}

void BatchWorker::startMore()
{
    QSet<const GroupRun *> looked;
    while (!interrupted && m_running < m_options.parallel) {
        // The groups this process holds go on first; then one that no one holds.
        const auto ready = std::find_if(m_runs.begin(), m_runs.end(), [&](GroupRun &run) {
            if (run.phase != GroupRun::Phase::Mine)
                return false;
            skipDone(run);
            return !run.busy && !run.stopped && run.next < m_options.months.size();
        });
        if (ready != m_runs.end()) {
            start(*ready);
            continue;
        }
        const auto waiting = std::find_if(m_runs.begin(), m_runs.end(), [&](const GroupRun &run) {
            return run.phase == GroupRun::Phase::Waiting && !looked.contains(&run);
        });
        if (waiting == m_runs.end())
            break;
        looked.insert(&*waiting);
        take(*waiting);
    }
    // Groups held by other processes are looked at again now and then: one whose process ended
    // is taken on, one that another process finished is reported.
    const bool waitingLeft = std::any_of(m_runs.cbegin(), m_runs.cend(), [](const GroupRun &run) {
        return run.phase == GroupRun::Phase::Waiting;
    });
    showProgress();
    if (m_running == 0 && (!waitingLeft || interrupted)) {
        m_loop.quit();
        return;
    }
    if (waitingLeft && !interrupted && m_running < m_options.parallel && !m_lookAgain.isActive())
        m_lookAgain.start(LookAgainMs);
}

// Writes how a month of the group stands for the other processes of the batch to read. A write
// that fails is said and the batch goes on: the groups' locks, not these rows, keep two
// processes from printing one book.
void BatchWorker::post(const GroupRun &run, int month, koral::BatchBook book)
{
    if (!m_board)
        return;
    book.group = run.group.key.toInt();
    book.cnpj = koral::digitsOf(run.group.cnpj);
    book.stateRegistration = run.group.ie;
    book.month = m_options.months.at(month);
    try {
        m_board->write(book);
    } catch (const koral::Error &error) {
        eraseProgress();
        m_err << run.group.label << ' ' << monthText(book.month)
              << ": o andamento do lote não foi gravado: " << error.message() << '\n'
              << Qt::flush;
    }
}

// A month failed: a later month would leave a gap in the numbering, so none is printed.
void BatchWorker::notPrintedAfter(GroupRun &run, int month)
{
    const QString text = QStringLiteral("não impresso: o livro de %1 falhou.")
                             .arg(monthText(m_options.months.at(month)));
    for (int later = month + 1; later < m_options.months.size(); ++later) {
        if (run.done.contains(later))
            continue;
        run.done.insert(later);
        ++m_notPrinted;
        bookLine(run, later, text);
        koral::BatchBook book;
        book.state = State::NotPrinted;
        book.reason = text;
        post(run, later, book);
    }
    run.stopped = true;
    run.next = int(m_options.months.size());
}

void BatchWorker::skipDone(GroupRun &run) const
{
    while (run.next < m_options.months.size() && run.done.contains(run.next))
        ++run.next;
}

void BatchWorker::settle(GroupRun &run)
{
    run.claim.reset();
    run.phase = GroupRun::Phase::Settled;
}

QString BatchWorker::fileOf(const GroupRun &run, int month) const
{
    return m_options.folder.absoluteFilePath(
        run.group.fileStem + u'-' + m_options.months.at(month).toString(QStringLiteral("yyyy-MM"))
        + (m_options.text ? QStringLiteral(".txt") : QStringLiteral(".pdf")));
}

QDate BatchWorker::lastDayOf(int month) const
{
    return m_options.months.at(month).addMonths(1).addDays(-1);
}

int BatchWorker::done() const
{
    return m_printed + m_byOthers + m_alreadyRecorded + m_failed - m_unlisted + m_notPrinted
           + m_stopped;
}

// On a terminal, the whole batch's progress: what every process of it has done, read from the
// database now and then.
void BatchWorker::showProgress()
{
    if (!m_terminal)
        return;
    if (m_board && (!m_progressRead.isValid() || m_progressRead.elapsed() >= ProgressMs)) {
        m_progressRead.start();
        try {
            const QHash<State, int> counts = m_board->counts();
            m_batchDone = counts.value(State::Written) + counts.value(State::Recorded)
                          + counts.value(State::Failed) + counts.value(State::NotPrinted);
            m_batchRunning = counts.value(State::Printing);
        } catch (const koral::Error &) {
            // The figures of the last look stay.
        }
    }
    // Once this process has seen every book done, what the database said a moment ago is out of
    // date.
    const int concluded = std::max(done(), m_batchDone);
    const int underWay = concluded >= m_total ? m_running : std::max(m_running, m_batchRunning);
    m_err << "\r\033[KLivros: " << concluded << " de " << m_total << " concluídos, " << underWay
          << " em andamento";
    if (m_board)
        m_err << " (" << m_running << " neste processo)";
    m_err << Qt::flush;
    m_progressShown = true;
}

void BatchWorker::eraseProgress()
{
    if (m_progressShown)
        m_err << "\r\033[K" << Qt::flush;
    m_progressShown = false;
}

void BatchWorker::bookLine(const GroupRun &run, int month, const QString &text)
{
    eraseProgress();
    m_out << run.group.label << ' ' << monthText(m_options.months.at(month)) << ": " << text << '\n'
          << Qt::flush;
}

void BatchWorker::summary(int total)
{
    const int notStarted = total - done();
    m_notPrinted += notStarted + m_stopped;
    if (interrupted) {
        QStringList parts;
        if (m_stopped > 0)
            parts << plural(m_stopped, "livro interrompido", "livros interrompidos");
        if (notStarted > 0)
            parts << plural(notStarted, "livro não foi impresso", "livros não foram impressos");
        m_out << "Lote interrompido" << (parts.isEmpty() ? QString() : u": " + parts.join(u", "))
              << ".\n";
    }
    m_out << "Lote: " << plural(m_printed, "livro gravado", "livros gravados") << ", ";
    if (m_byOthers > 0)
        m_out << plural(m_byOthers, "gravado por outros processos", "gravados por outros processos")
              << ", ";
    if (m_options.official)
        m_out << plural(m_alreadyRecorded, "já registrado", "já registrados") << ", ";
    m_out << m_failed << " com falha, " << plural(m_notPrinted, "não impresso", "não impressos")
          << ".\n"
          << Qt::flush;
}
