#pragma once

#include "batchchild.h"
#include "batchplan.h"
#include "book/bookrecords.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <list>
#include <memory>

class QProcess;

namespace koral {
class BatchBoard;
struct BatchBook;
struct BookGroup;
class Database;
class NamedLock;
} // namespace koral

// What every book of a batch is printed with.
struct BatchOptions
{
    QString address; // --db as given, for each book's process
    QList<QDate> months; // the first day of each
    QDir folder;
    bool text = false;
    bool official = false;
    bool reprinting = false;
    bool continuing = false;
    bool closeLast = false; // the batch's last month closes the volume
    qint64 firstBook = 0;
    qint64 firstPage = 0;
    int parallel = 1;
    QStringList passed; // the options each book's process is given as they are
    // A signing batch: the certificate's password, asked once and passed to each book's process
    // on its standard input.
    bool signing = false;
    QString password;
};

// One process's part of a batch. It prints the months of the groups it takes, each month as
// `livro-entradas imprimir` prints it, through up to --paralelo printing processes that print
// their books one after another (`livro-entradas lote-livros`), and reports
// every book: those it printed and, through the board, those the batch's other processes
// printed. Without a board (a database without the batches' table) it prints every group itself.
class BatchWorker
{
public:
    BatchWorker(koral::Database &database,
                koral::BatchBoard *board,
                BatchOptions options,
                QTextStream &out,
                QTextStream &err);
    ~BatchWorker();
    BatchWorker(const BatchWorker &) = delete;
    BatchWorker &operator=(const BatchWorker &) = delete;

    // Prints the groups' books until every one is done, here or elsewhere, or the process is
    // interrupted; unlisted codes count as failures. Returns the exit status: 0 only when every
    // book was printed or recorded.
    int run(const QList<BatchGroup> &groups, int unlisted);

private:
    struct Printer;
    // What tells whether a file was written: whether it exists, its inode and its time.
    struct FileState
    {
        bool exists = false;
        quint64 inode = 0;
        qint64 modified = 0;
        bool operator==(const FileState &) const = default;
    };
    static FileState fileState(const QString &path);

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
        bool stopped = false; // a month failed or was interrupted: no later one is printed
        qint64 lastBook = 0;
        qint64 lastPage = 0;
        Printer *printer = nullptr; // the process printing the group's month now
        FileState before; // the month's file as it was before its book started
        bool signalled = false; // the child was passed the batch's interrupt
        // Official batches: the months whose whole period a run recorded, and whether the group
        // has any record to carry on from.
        QHash<int, koral::OfficialRun> recorded;
        bool hasRecord = false;
        QSet<int> done; // the months this process has counted and reported
    };

    bool take(GroupRun &run);
    void readRecords(GroupRun &run, const koral::BookGroup &group);
    void start(GroupRun &run);
    void finish(GroupRun &run, int month, const ChildResult &result);
    Printer &idlePrinter();
    void printerEnded(Printer &printer, bool startFailed);
    void stopPrinters();
    void startMore();
    void watchInterrupt();

    void post(const GroupRun &run, int month, koral::BatchBook book);
    void notPrintedAfter(GroupRun &run, int month);
    void skipDone(GroupRun &run) const;
    static void settle(GroupRun &run);
    QString fileOf(const GroupRun &run, int month) const;
    QDate lastDayOf(int month) const;
    QStringList childArguments(const GroupRun &run, int month) const;

    int done() const;
    void showProgress();
    void eraseProgress();
    void bookLine(const GroupRun &run, int month, const QString &text);
    void summary(int total);

    koral::Database &m_database;
    koral::BatchBoard *m_board;
    const BatchOptions m_options;
    QTextStream &m_out;
    QTextStream &m_err;
    std::list<GroupRun> m_runs;
    std::list<Printer> m_printers;
    QEventLoop m_loop;
    QTimer m_lookAgain; // groups held elsewhere are looked at again now and then
    QTimer m_watch; // passes an interrupt on, and keeps the progress line going

    int m_total = 0;
    int m_unlisted = 0;
    int m_printed = 0;
    int m_byOthers = 0; // printed by the other processes of the batch
    int m_alreadyRecorded = 0;
    int m_failed = 0;
    int m_notPrinted = 0;
    int m_stopped = 0; // interrupted while they printed
    int m_running = 0;
    int m_forwarded = 0; // the signal passed on to the books printing

    const bool m_terminal;
    bool m_progressShown = false;
    QElapsedTimer m_progressRead;
    int m_batchDone = 0;
    int m_batchRunning = 0;
};
