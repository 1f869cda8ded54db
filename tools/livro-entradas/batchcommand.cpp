#include "batchcommand.h"

#include "arguments.h"
#include "base/brazilianids.h"
#include "base/error.h"
#include "base/taggedvalue.h"
#include "batchchild.h"
#include "batchplan.h"
#include "book/batchboard.h"
#include "book/booknumbering.h"
#include "book/bookrecords.h"
#include "book/officialrun.h"
#include "db/connectionaddress.h"
#include "db/database.h"
#include "db/databaseroutines.h"
#include "db/namedlock.h"
#include "hostdb/hostdatabasekit.h"
#include "interruption.h"
#include "toolconnection.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

const QString Connection = QStringLiteral("livro-entradas-lote");

const char Usage[]
    = "uso: livro-entradas imprimir --db ENDEREÇO --empresa CÓDIGO,CÓDIGO,...|todas "
      "--competencias MM/AAAA[-MM/AAAA] --pasta PASTA "
      "(--continuar | --livro N --folha N | --reimprimir) [--texto] [--paralelo N] [--oficial] "
      "[--termos [--encerrar]] [--cfop C,C,...] [--categoria C,C,...] [--uf UF] [--resumo-uf] "
      "[--resumo-cfop] [--subst] [--linguagem N]";

constexpr qint64 MaxNumber = 999'999'999;
constexpr int MaxParallel = 16;
// How often a process that waits for groups other processes hold looks at them again.
constexpr int LookAgainMs = 1000;
// How often a terminal's progress line reads the whole batch's.
constexpr int ProgressMs = 500;

// The key of the batch's work: processes given the same books, numbering, options and folder
// share them, whatever their --paralelo.
QString batchKey(const Arguments &arguments,
                 const QStringList &options,
                 const QStringList &flags,
                 const QString &folder)
{
    QStringList parts { QStringLiteral("livro-entradas/lote/1"), folder };
    for (const QString &option : options) {
        if (option != u"--paralelo" && option != u"--db" && option != u"--pasta")
            parts << option + u'='
                         + (arguments.has(option) ? arguments.value(option).trimmed()
                                                  : QStringLiteral("-"));
    }
    for (const QString &flag : flags)
        parts << flag + u'=' + (arguments.has(flag) ? u'1' : u'0');
    return QString::fromLatin1(
        QCryptographicHash::hash(parts.join(u'\n').toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A group of the batch, as this process sees it: waiting to be taken (by this process or
// another), printing here, or done with (here or elsewhere).
struct GroupRun
{
    enum class Phase { Waiting, Mine, Settled };

    BatchGroup group;
    Phase phase = Phase::Waiting;
    std::unique_ptr<koral::NamedLock> claim; // while this process prints the group
    int next = 0; // the month to print next
    bool busy = false;
    bool stopped = false; // a month failed or was interrupted: the ones after it are not printed
    qint64 lastBook = 0;
    qint64 lastPage = 0;
    QProcess *process = nullptr; // the child printing the group's month now
    bool signalled = false; // the child was passed the batch's interrupt
    // Official batches: the months whose whole period a run recorded, and whether the group has
    // any record to carry on from.
    QHash<int, koral::OfficialRun> recorded;
    bool hasRecord = false;
    QSet<int> done; // the months this process has counted and reported
};

} // namespace

int batchCommand(const QStringList &words, QTextStream &out, QTextStream &err)
{
    const QStringList passedValues { QStringLiteral("--cfop"),
                                     QStringLiteral("--categoria"),
                                     QStringLiteral("--uf"),
                                     QStringLiteral("--linguagem") };
    const QStringList passedFlags { QStringLiteral("--oficial"),
                                    QStringLiteral("--termos"),
                                    QStringLiteral("--resumo-uf"),
                                    QStringLiteral("--resumo-cfop"),
                                    QStringLiteral("--subst") };
    // The single book's period and file options are taken only to be refused by name.
    const QStringList singleBook { QStringLiteral("--inicio"),
                                   QStringLiteral("--fim"),
                                   QStringLiteral("--pdf") };
    const QStringList valueOptions = QStringList {
        QStringLiteral("--db"),      QStringLiteral("--empresa"), QStringLiteral("--competencias"),
        QStringLiteral("--pasta"),   QStringLiteral("--livro"),   QStringLiteral("--folha"),
        QStringLiteral("--paralelo")
    } + passedValues;
    const QStringList flagOptions = QStringList { QStringLiteral("--continuar"),
                                                  QStringLiteral("--reimprimir"),
                                                  QStringLiteral("--texto"),
                                                  QStringLiteral("--encerrar") }
                                    + passedFlags;
    const Arguments arguments(words, valueOptions + singleBook, flagOptions);
    for (const QString &option : singleBook) {
        if (arguments.has(option))
            throw koral::Error(QStringLiteral("A opção %1 não se usa com --competencias: cada "
                                              "livro cobre o mês inteiro e vai para --pasta.")
                                   .arg(option));
    }
    for (const char *required : { "--db", "--empresa", "--competencias", "--pasta" }) {
        if (!arguments.has(QLatin1String(required)))
            throw koral::Error(QString::fromUtf8(Usage));
    }
    if (!arguments.positional().isEmpty())
        throw koral::Error(QString::fromUtf8(Usage));
    const bool continuing = arguments.has(QStringLiteral("--continuar"));
    const bool reprinting = arguments.has(QStringLiteral("--reimprimir"));
    const bool typedBook = arguments.has(QStringLiteral("--livro"));
    const bool typedPage = arguments.has(QStringLiteral("--folha"));
    if (typedBook != typedPage || int(continuing) + int(reprinting) + int(typedBook) != 1)
        throw koral::Error(QString::fromUtf8(Usage));
    const bool text = arguments.has(QStringLiteral("--texto"));
    const bool terms = arguments.has(QStringLiteral("--termos"));
    const bool closeLast = arguments.has(QStringLiteral("--encerrar"));
    const bool official = arguments.has(QStringLiteral("--oficial"));
    // Terms are pages: a text file has none; closing a volume is done by its closing term. An
    // official run is of the printed book, and a reprint repeats one already recorded.
    if ((terms && text) || (closeLast && !terms) || (official && (text || reprinting)))
        throw koral::Error(QString::fromUtf8(Usage));
    // An official run holds every entry of its period: filters would fail every book alike.
    if (official) {
        koral::BookRequest filters;
        filters.memoCfop = arguments.value(QStringLiteral("--cfop")).split(u',').join(u'\n');
        filters.memoCategorias
            = arguments.value(QStringLiteral("--categoria")).split(u',').join(u'\n');
        filters.uf = arguments.value(QStringLiteral("--uf"));
        if (const std::optional<QString> refusal = koral::officialRunFilterRefusal(filters)) {
            err << *refusal << '\n';
            return 2;
        }
    }
    const QList<QDate> months = monthsOf(arguments.value(QStringLiteral("--competencias")));
    const QStringList codes = companyCodes(arguments.value(QStringLiteral("--empresa")));
    const qint64 firstBook = arguments.integer(QStringLiteral("--livro"), 0, 1, MaxNumber);
    const qint64 firstPage = arguments.integer(QStringLiteral("--folha"), 0, 1, MaxNumber);
    const int parallel = int(arguments.integer(QStringLiteral("--paralelo"), 1, 1, MaxParallel));
    arguments.integer(QStringLiteral("--linguagem"), 1, 1, 3);

    const QString folderText = arguments.value(QStringLiteral("--pasta"));
    const QFileInfo folderInfo(folderText);
    if (folderText.trimmed().isEmpty() || !folderInfo.isDir())
        throw koral::Error(QStringLiteral("--pasta: a pasta \"%1\" não existe ou não é uma pasta.")
                               .arg(folderText));
    if (::access(QFile::encodeName(folderInfo.absoluteFilePath()).constData(), W_OK | X_OK) != 0)
        throw koral::Error(
            QStringLiteral("--pasta: não é possível gravar na pasta \"%1\".").arg(folderText));
    const QDir folder(folderInfo.absoluteFilePath());

    // One session for the whole batch: it reads the company list, holds the groups this process
    // prints and writes how each of its books ends. Each book opens its own.
    const QString addressText = arguments.value(QStringLiteral("--db"));
    const koral::ConnectionAddress address = koral::ConnectionAddress::parse(addressText);
    const ToolConnection connection(address, Connection);
    koral::Database database;
    database.setDatabaseName(QStringLiteral("Data_Base"));
    database.adopt(Connection);
    const QList<BatchGroup> list = companyList(database);
    // A state the states table does not hold would fail every book alike: once, here.
    const QString uf = arguments.value(QStringLiteral("--uf")).trimmed().toUpper();
    if (!uf.isEmpty()) {
        const koral::TaggedValue name = koral::BuscaCampo(QStringLiteral("koral_mat.estado"),
                                                          QStringLiteral("nome"),
                                                          QStringLiteral("uf"),
                                                          QString(),
                                                          koral::TaggedValue(uf));
        if (name.isNull() || name.isEmpty()) {
            err << "UF inválida ou não cadastrada.\n";
            return 2;
        }
    }
    // An official batch goes on from the records, and every batch shares its books with the
    // other processes of the same command through the library's objects.
    if (official && lacksLibraryObjects(Connection, address, err))
        return 2;
    const bool libraryObjects = official
                                || koral::HostDatabaseKit::hasLibraryObjects(
                                    QSqlDatabase::database(Connection, false), address.engine);
    if (!libraryObjects)
        err << "O banco de dados " << address.toString()
            << " não tem os objetos do livro: este lote não se divide com outros processos (use "
               "atualizar-db para criá-los).\n"
            << Qt::flush;

    QStringList unlisted;
    const QList<BatchGroup> groups = groupsOf(list, codes, &unlisted);
    for (const QString &code : std::as_const(unlisted))
        out << "Empresa " << code << " não cadastrada.\n" << Qt::flush;
    // The failures of codes not in the list are lines of their own, not books of the total.
    const int unlistedCount = int(unlisted.size());
    int failed = unlistedCount;
    if (groups.isEmpty() && failed == 0)
        throw koral::Error(QStringLiteral("Nenhuma empresa a imprimir."));

    std::optional<koral::BatchBoard> board;
    if (libraryObjects) {
        board.emplace(database, batchKey(arguments, valueOptions, flagOptions, folder.path()));
        board->join();
    }

    std::list<GroupRun> runs;
    for (const BatchGroup &group : groups)
        runs.emplace_back().group = group;

    const auto lastDayOf = [&](int month) {
        return months.at(month).addMonths(1).addDays(-1);
    };
    const int total = int(groups.size() * months.size());
    int printed = 0;
    int byOthers = 0; // printed by the other processes of the batch
    int alreadyRecorded = 0;
    int notPrinted = 0;
    int stoppedBooks = 0; // interrupted while they printed
    int running = 0;
    const bool terminal = isatty(STDERR_FILENO);
    bool progressShown = false;
    const auto eraseProgress = [&] {
        if (progressShown)
            err << "\r\033[K" << Qt::flush;
        progressShown = false;
    };
    const auto done = [&] {
        return printed + byOthers + alreadyRecorded + failed - unlistedCount + notPrinted
               + stoppedBooks;
    };
    // On a terminal, the whole batch's progress: what every process of it has done, read from the
    // database now and then.
    QElapsedTimer progressRead;
    int batchDone = 0;
    int batchRunning = 0;
    const auto showProgress = [&] {
        if (!terminal)
            return;
        if (board && (!progressRead.isValid() || progressRead.elapsed() >= ProgressMs)) {
            progressRead.start();
            try {
                const QHash<koral::BatchBook::State, int> counts = board->counts();
                using State = koral::BatchBook::State;
                batchDone = counts.value(State::Written) + counts.value(State::Recorded)
                            + counts.value(State::Failed) + counts.value(State::NotPrinted);
                batchRunning = counts.value(State::Printing);
            } catch (const koral::Error &) {
                // The figures of the last look stay.
            }
        }
        // Once this process has seen every book done, what the database said a moment ago is
        // out of date.
        const int concluded = std::max(done(), batchDone);
        const int underWay = concluded >= total ? running : std::max(running, batchRunning);
        err << "\r\033[KLivros: " << concluded << " de " << total << " concluídos, " << underWay
            << " em andamento";
        if (board)
            err << " (" << running << " neste processo)";
        err << Qt::flush;
        progressShown = true;
    };
    const auto bookLine = [&](const GroupRun &run, int month, const QString &text) {
        eraseProgress();
        out << run.group.label << ' ' << monthText(months.at(month)) << ": " << text << '\n'
            << Qt::flush;
    };
    // Writes how a month of the group stands for the other processes of the batch to read. A
    // write that fails is said and the batch goes on: the groups' locks, not these rows, keep two
    // processes from printing one book.
    const auto post = [&](const GroupRun &run, int month, koral::BatchBook book) {
        if (!board)
            return;
        book.group = run.group.key.toInt();
        book.cnpj = koral::digitsOf(run.group.cnpj);
        book.stateRegistration = run.group.ie;
        book.month = months.at(month);
        try {
            board->write(book);
        } catch (const koral::Error &error) {
            eraseProgress();
            err << run.group.label << ' ' << monthText(months.at(month))
                << ": o andamento do lote não foi gravado: " << error.message() << '\n'
                << Qt::flush;
        }
    };
    const auto skipDone = [&](GroupRun &run) {
        while (run.next < months.size() && run.done.contains(run.next))
            ++run.next;
    };
    // A month failed: a later month would leave a gap in the numbering, so none is printed.
    const auto notPrintedAfter = [&](GroupRun &run, int month) {
        const QString text = QStringLiteral("não impresso: o livro de %1 falhou.")
                                 .arg(monthText(months.at(month)));
        for (int later = month + 1; later < months.size(); ++later) {
            if (run.done.contains(later))
                continue;
            run.done.insert(later);
            ++notPrinted;
            bookLine(run, later, text);
            koral::BatchBook book;
            book.state = koral::BatchBook::State::NotPrinted;
            book.reason = text;
            post(run, later, book);
        }
        run.stopped = true;
        run.next = int(months.size());
    };
    const auto settle = [](GroupRun &run) {
        run.claim.reset();
        run.phase = GroupRun::Phase::Settled;
    };

    // Takes a group no process holds: reads what its records and the batch's other processes
    // did with it, reports that, and keeps it when months are left to print. False when another
    // process holds it.
    const auto take = [&](GroupRun &run) -> bool {
        std::unique_ptr<koral::NamedLock> claim;
        try {
            if (board) {
                claim = board->claim(run.group.key.toInt());
                if (!claim)
                    return false;
            }
            // An official batch does not print again what the records hold, so that an
            // interrupted batch run again finishes the rest: a month whose whole period a run
            // recorded is done, and the group's next month carries on from its last record. A
            // month that only shares days with a run is left to its child, which refuses it.
            if (official) {
                const std::optional<koral::BookGroup> group
                    = koral::bookGroup(database, run.group.key.toInt());
                if (group) {
                    // A run that ended between its first page and its confirmation is settled
                    // first, so that a month whose file took its name counts as recorded. A book
                    // of the group printing now (left by a process that is gone, or the window's)
                    // keeps the group for later.
                    std::optional<koral::OfficialRunLock> lock;
                    try {
                        lock.emplace(database, *group);
                    } catch (const koral::Error &) {
                        return false;
                    }
                    for (const QString &settled :
                         koral::OfficialRuns(database, *group).settlePending()) {
                        eraseProgress();
                        err << run.group.label << ": " << settled << '\n' << Qt::flush;
                    }
                    lock.reset();
                    const QList<koral::OfficialRun> overlapping
                        = koral::BookRecords::runsOverlapping(database,
                                                              group->cnpj,
                                                              group->stateRegistration,
                                                              months.first(),
                                                              lastDayOf(int(months.size()) - 1));
                    run.recorded.clear();
                    for (const koral::OfficialRun &recorded : overlapping) {
                        const int month = int(months.indexOf(recorded.first));
                        if (month >= 0 && recorded.last == lastDayOf(month))
                            run.recorded.insert(month, recorded);
                    }
                    run.hasRecord = !overlapping.isEmpty()
                                    || koral::BookRecords::lastRun(
                                        database, group->cnpj, group->stateRegistration);
                }
            }
            QHash<int, koral::BatchBook> rows;
            if (board) {
                for (const koral::BatchBook &book : board->books(run.group.key.toInt())) {
                    const int month = int(months.indexOf(book.month));
                    if (month >= 0)
                        rows.insert(month, book);
                }
            }
            using State = koral::BatchBook::State;
            int failedMonth = -1;
            for (int month = 0; month < months.size(); ++month) {
                if (run.done.contains(month))
                    continue;
                const std::optional<koral::BatchBook> row
                    = rows.contains(month) ? std::optional(rows.value(month)) : std::nullopt;
                if (row && row->state == State::Written) {
                    run.done.insert(month);
                    ++byOthers;
                    run.lastBook = row->lastBook;
                    run.lastPage = row->lastPage;
                    bookLine(
                        run,
                        month,
                        QStringLiteral("gravado por ") + row->who() + QStringLiteral(": ")
                            + pagesText(
                                row->pages, row->terms, row->lastBook, row->lastPage, row->file));
                    continue;
                }
                if (run.recorded.contains(month)) {
                    run.done.insert(month);
                    ++alreadyRecorded;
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
                    ++notPrinted;
                    bookLine(run,
                             month,
                             QStringLiteral("não impresso: o livro de %1 falhou.")
                                 .arg(monthText(months.at(failedMonth))));
                    continue;
                }
                if (row && row->state == State::Failed) {
                    run.done.insert(month);
                    ++failed;
                    failedMonth = month;
                    bookLine(run,
                             month,
                             QStringLiteral("falhou em ") + row->who() + QStringLiteral(": ")
                                 + row->reason);
                }
                // Not started, interrupted, or left printing by a process that is gone: printed
                // here.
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
                ++failed;
                bookLine(run, month, QStringLiteral("falhou: ") + error.message());
                koral::BatchBook book;
                book.state = koral::BatchBook::State::Failed;
                book.reason = error.message();
                post(run, month, book);
                notPrintedAfter(run, month);
            }
            settle(run);
        }
        return true;
    };

    QStringList passed;
    for (const QString &option : passedValues) {
        if (arguments.has(option))
            passed << option << arguments.value(option);
    }
    for (const QString &option : passedFlags) {
        if (arguments.has(option))
            passed << option;
    }

    const QString program = QCoreApplication::applicationFilePath();
    const QString extension = text ? QStringLiteral(".txt") : QStringLiteral(".pdf");
    QEventLoop loop;
    std::function<void()> startMore;
    const auto fileOf = [&](const GroupRun &run, int month) {
        return folder.absoluteFilePath(run.group.fileStem + u'-'
                                       + months.at(month).toString(QStringLiteral("yyyy-MM"))
                                       + extension);
    };
    const auto finish = [&](GroupRun &run, int month, QProcess *process, bool startFailed) {
        const ChildResult result = childResult(*process, startFailed);
        process->deleteLater();
        --running;
        run.busy = false;
        run.process = nullptr;
        koral::BatchBook book;
        book.file = fileOf(run, month);
        if (result.ok) {
            ++printed;
            run.done.insert(month);
            run.lastBook = result.lastBook;
            run.lastPage = result.lastPage;
            run.hasRecord = official; // each official child records before it ends
            bookLine(run,
                     month,
                     pagesText(result.pages,
                               result.terms,
                               result.lastBook,
                               result.lastPage,
                               fileOf(run, month)));
            for (const QString &warning : result.warnings)
                err << run.group.label << ' ' << monthText(months.at(month)) << ": " << warning
                    << '\n'
                    << Qt::flush;
            book.state = koral::BatchBook::State::Written;
            book.pages = result.pages;
            book.terms = result.terms;
            book.lastBook = int(result.lastBook);
            book.lastPage = int(result.lastPage);
            post(run, month, book);
        } else if (run.signalled) {
            // Stopped as a single run stops, between two pages, and says what became of its
            // file. The months after it count among those the interrupted batch did not print;
            // the batch's other processes take the group on.
            ++stoppedBooks;
            run.stopped = true;
            run.done.insert(month);
            static const QString stoppedByItself = QStringLiteral("Impressão interrompida.");
            QString detail = result.crashed ? QString() : result.failure;
            if (detail.startsWith(stoppedByItself))
                detail = detail.mid(stoppedByItself.size()).trimmed();
            const QString text = detail.isEmpty() ? QStringLiteral("interrompido.")
                                                  : QStringLiteral("interrompido. ") + detail;
            bookLine(run, month, text);
            book.state = koral::BatchBook::State::Interrupted;
            book.reason = text;
            post(run, month, book);
        } else if (official && koral::isOfficialRunBusy(result.failure)) {
            // A book of the group began elsewhere after this process took it (a process left
            // by a batch that is gone, or the window): the group waits for it, as a group held
            // by another process does.
            book.state = koral::BatchBook::State::Interrupted;
            book.reason = result.failure;
            post(run, month, book);
            run.next = month;
            run.claim.reset();
            run.phase = GroupRun::Phase::Waiting;
        } else {
            ++failed;
            run.done.insert(month);
            bookLine(run, month, QStringLiteral("falhou: ") + result.failure);
            book.state = koral::BatchBook::State::Failed;
            book.reason = result.failure;
            post(run, month, book);
            notPrintedAfter(run, month);
        }
        if (run.phase == GroupRun::Phase::Mine) {
            skipDone(run);
            if (run.stopped || run.next >= months.size())
                settle(run);
        }
        showProgress();
        // Started from the event loop, never from inside a child's own signal.
        QTimer::singleShot(0, &loop, startMore);
    };
    const auto start = [&](GroupRun &run) {
        const int month = run.next++;
        const QDate first = months.at(month);
        QStringList childArguments { QStringLiteral("imprimir"),
                                     QStringLiteral("--db"),
                                     addressText,
                                     QStringLiteral("--empresa"),
                                     run.group.key,
                                     QStringLiteral("--inicio"),
                                     first.toString(QStringLiteral("dd/MM/yyyy")),
                                     QStringLiteral("--fim"),
                                     lastDayOf(month).toString(QStringLiteral("dd/MM/yyyy")),
                                     text ? QStringLiteral("--texto") : QStringLiteral("--pdf"),
                                     fileOf(run, month) };
        // An official month carries on from the group's last record, which the month before it
        // wrote (and which knows whether that month closed its volume); the numbers typed start
        // only a group that has none.
        if (reprinting)
            childArguments << QStringLiteral("--reimprimir");
        else if (official && run.hasRecord)
            childArguments << QStringLiteral("--continuar");
        else if (month > 0 && !official)
            childArguments << QStringLiteral("--livro") << QString::number(run.lastBook)
                           << QStringLiteral("--folha") << QString::number(run.lastPage + 1);
        else if (continuing)
            childArguments << QStringLiteral("--continuar");
        else
            childArguments << QStringLiteral("--livro") << QString::number(firstBook)
                           << QStringLiteral("--folha") << QString::number(firstPage);
        childArguments << passed;
        if (closeLast && month == months.size() - 1)
            childArguments << QStringLiteral("--encerrar");
        childArguments << QStringLiteral("--lote");

        koral::BatchBook book;
        book.state = koral::BatchBook::State::Printing;
        book.file = fileOf(run, month);
        post(run, month, book);

        auto *process = new QProcess(&loop);
        prepareChild(*process);
        run.busy = true;
        run.process = process;
        run.signalled = false;
        ++running;
        // Whichever of the two comes first; a child that never started sends no "finished".
        auto ended = std::make_shared<bool>(false);
        QObject::connect(process,
                         &QProcess::finished,
                         &loop,
                         [&finish, &run, month, process, ended](int, QProcess::ExitStatus) {
                             if (!std::exchange(*ended, true))
                                 finish(run, month, process, false);
                         });
        QObject::connect(process,
                         &QProcess::errorOccurred,
                         &loop,
                         [&finish, &run, month, process, ended](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart && !std::exchange(*ended, true))
                                 finish(run, month, process, true);
                         });
        process->start(program, childArguments);
    };
    // Groups held by other processes are looked at again now and then: one whose process ended
    // is taken on, one that another process finished is reported.
    QTimer lookAgain;
    lookAgain.setSingleShot(true);
    QObject::connect(&lookAgain, &QTimer::timeout, &loop, [&] { startMore(); });
    startMore = [&] {
        QSet<const GroupRun *> looked;
        while (!interrupted && running < parallel) {
            // The groups this process holds go on first; then one that no one holds.
            const auto ready = std::find_if(runs.begin(), runs.end(), [&](GroupRun &run) {
                if (run.phase != GroupRun::Phase::Mine)
                    return false;
                skipDone(run);
                return !run.busy && !run.stopped && run.next < months.size();
            });
            if (ready != runs.end()) {
                start(*ready);
                continue;
            }
            const auto waiting = std::find_if(runs.begin(), runs.end(), [&](const GroupRun &run) {
                return run.phase == GroupRun::Phase::Waiting && !looked.contains(&run);
            });
            if (waiting == runs.end())
                break;
            looked.insert(&*waiting);
            take(*waiting);
        }
        const bool waitingLeft = std::any_of(runs.cbegin(), runs.cend(), [](const GroupRun &run) {
            return run.phase == GroupRun::Phase::Waiting;
        });
        showProgress();
        if (running == 0 && (!waitingLeft || interrupted)) {
            loop.quit();
            return;
        }
        if (waitingLeft && !interrupted && running < parallel && !lookAgain.isActive())
            lookAgain.start(LookAgainMs);
    };

    const InterruptHandler interruptHandler;
    // A signal only sets the flag; a look now and then, from the event loop, stops new books from
    // starting and passes the signal, once, to the books printing: each stops between two pages as
    // a single run does.
    int forwarded = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (terminal && !interrupted)
            showProgress();
        if (!interrupted)
            return;
        if (!forwarded) {
            forwarded = interrupted;
            for (GroupRun &run : runs) {
                if (run.process && run.process->processId() > 0) {
                    ::kill(pid_t(run.process->processId()), forwarded);
                    run.signalled = true;
                }
            }
        }
        if (running == 0)
            loop.quit();
    });
    watch.start(100);
    QTimer::singleShot(0, &loop, startMore);
    loop.exec();
    eraseProgress();
    // The groups this process held go before its session does.
    runs.clear();
    board.reset();

    const int notStarted = total - done();
    notPrinted += notStarted + stoppedBooks;
    if (interrupted) {
        QStringList parts;
        if (stoppedBooks > 0)
            parts << plural(stoppedBooks, "livro interrompido", "livros interrompidos");
        if (notStarted > 0)
            parts << plural(notStarted, "livro não foi impresso", "livros não foram impressos");
        out << "Lote interrompido" << (parts.isEmpty() ? QString() : u": " + parts.join(u", "))
            << ".\n";
    }
    out << "Lote: " << plural(printed, "livro gravado", "livros gravados") << ", ";
    if (byOthers > 0)
        out << plural(byOthers, "gravado por outros processos", "gravados por outros processos")
            << ", ";
    if (official)
        out << plural(alreadyRecorded, "já registrado", "já registrados") << ", ";
    out << failed << " com falha, " << plural(notPrinted, "não impresso", "não impressos") << ".\n"
        << Qt::flush;
    database.close();
    return printed + byOthers + alreadyRecorded == total && failed == 0 && !interrupted ? 0 : 1;
}
