#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace koral {

class Database;
class NamedLock;

// One book of a batch (koral.lote_livro): a company group's month, which process printed it or
// prints it now, and how it ended.
struct BatchBook
{
    enum class State : char {
        Printing = 'I',
        Written = 'G',
        Recorded = 'R', // an official run recorded it before the batch: not printed again
        Failed = 'F',
        NotPrinted = 'N', // an earlier month of the group failed
        Interrupted = 'X', // printed again by the next process to take the group
    };

    int group = 0; // the group's code in the company list
    QString cnpj;
    QString stateRegistration;
    QDate month; // its first day
    State state = State::Printing;
    QString host;
    qint64 process = 0;
    QDateTime started;
    QDateTime ended;
    int pages = 0;
    int terms = 0;
    int lastBook = 0;
    int lastPage = 0;
    QString file;
    QString reason; // why it failed or was not printed
    QString signer; // the certificate holder who signed a written book; empty: not signed

    // Whether the batch is done with it: written, recorded before, failed or not printed.
    bool settled() const;
    // "maquina1 (processo 4242)"
    QString who() const;
};

// Where the processes of one batch meet in the database. A batch is the work of a command (its
// key); any number of processes, on one machine or many, run the same command and share its
// books: each takes a group no one else holds (the group's lock), prints its months and writes
// how each ended, which the others read. A group's lock goes with the process that held it, so
// a process that dies leaves its groups to the others.
class BatchBoard
{
public:
    // The rows are written as this host and process.
    BatchBoard(Database &database, QString batch);
    ~BatchBoard();
    BatchBoard(const BatchBoard &) = delete;
    BatchBoard &operator=(const BatchBoard &) = delete;

    // Joins the batch for this object's life. The first process of a run (no other process is in
    // the batch) starts it anew: the rows a finished run of the same command left go.
    void join();

    // The group's lock, for as long as the answer lives; null when another process holds it.
    std::unique_ptr<NamedLock> claim(int group);
    // Whether any process holds the group's lock now. It takes nothing.
    static bool isClaimed(Database &database, int group);

    // The group's books in this run of the batch, by month.
    QList<BatchBook> books(int group);
    // Writes the book as this process's: a book being printed (started now), or how it ended.
    void write(BatchBook book);
    // How many books of this run are in each state.
    QHash<BatchBook::State, int> counts();

    // Every book of every batch of the months from first to last, the latest of each group and
    // month last.
    static QList<BatchBook> booksOfPeriod(Database &database,
                                          const QDate &first,
                                          const QDate &last);

private:
    Database &m_database;
    QString m_batch;
    QString m_host;
    qint64 m_process = 0;
    std::unique_ptr<NamedLock> m_member;
};

} // namespace koral
