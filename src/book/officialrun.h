#pragma once

#include "bookrecords.h"
#include "bookrequest.h"

#include <QDate>
#include <QString>

#include <memory>
#include <optional>

namespace koral {

class Database;
class NamedLock;

// The company group whose book an official run numbers: the trimmed CNPJ (or CPF) and state
// registration of its companies, as the company list groups them.
struct BookGroup
{
    QString cnpj;
    QString stateRegistration;

    // "CNPJ 11222333000181, IE 110042490114" (the registration left out when there is none).
    QString describe() const;
};

// The group of the company code, when it exists and the user may see it.
std::optional<BookGroup> bookGroup(Database &database, int company);

// "emissão oficial nº 7 (01/03/2026 a 31/03/2026, livro 001, folhas 002 a 045, registrada em
// 05/04/2026 10:22 por maria)": how a message names an earlier run.
QString describeRun(const OfficialRun &run);

// The book and page of a page; the first of a run: typed, carried on from the group's last
// official run, or those an official run recorded for the same period.
struct StartNumbers
{
    int book = 0;
    int page = 0;
};

// Where a group's next official run must start: the day after its last recorded period ends, on
// the page after its last recorded page (page 2 of the next book when that run closed its volume
// with the closing term).
struct NextRun
{
    QDate first;
    StartNumbers start;
};

// The next run after the group's confirmed runs (in any order); nothing when there is none.
std::optional<NextRun> nextRun(const QList<OfficialRun> &recorded);

// Why a new official run of first..last starting at the page cannot follow the group's confirmed
// runs, or nothing. The book keeps the order of the dates and its sheets are numbered in sequence:
// a day is emitted once, and once a group has a run, the next one starts on the day after the
// last recorded period and on the page after the last recorded page, neither earlier nor later.
// The message names the last run and where the next one must start. A group's first run starts
// anywhere (a book carried on from another system).
std::optional<QString> runOrderRefusal(const QList<OfficialRun> &recorded,
                                       const QDate &first,
                                       const QDate &last,
                                       const StartNumbers &start);

// Why an official run of the request is refused, or nothing: an official run holds every entry
// of its period, so it takes no CFOP, category or state filter.
std::optional<QString> officialRunFilterRefusal(const BookRequest &request);

// A new verification code, "ABCD-EFGH-JKMN": twelve characters of the Crockford alphabet taken
// from the SHA-256 of the run's group, period and first page with 128 random bits, so that a
// code cannot be guessed from a run.
QString newVerificationCode(const BookGroup &group,
                            const QDate &first,
                            const QDate &last,
                            const StartNumbers &start);
// A code as typed ("abcd efgh jkmn", "ABCDEFGHJKMN") in its printed form; empty when it cannot be
// one.
QString normalizedVerificationCode(const QString &typed);

// The SHA-256 of a file's bytes in lower-case hex; empty when it cannot be read.
QString fileSha256(const QString &path);

// What the user is told when a reprint of the run ended on another page than the run did (the
// period's entries changed since); empty when it ended on the same page.
QString reprintMismatch(const OfficialRun &run, const StartNumbers &lastPage);

// Whether the message is the refusal of an official run because another run of its group is
// printing.
bool isOfficialRunBusy(const QString &message);

// Keeps other official runs of the group from starting while one prints: the group's lock, held
// by this object and gone with it (also when the process dies). The database's own locks keep
// two processes or two connections of one process apart alike.
class OfficialRunLock
{
public:
    // Throws koral::Error, naming the group, when another official run of it is printing.
    OfficialRunLock(Database &database, const BookGroup &group);
    ~OfficialRunLock();
    OfficialRunLock(const OfficialRunLock &) = delete;
    OfficialRunLock &operator=(const OfficialRunLock &) = delete;

private:
    std::unique_ptr<NamedLock> m_lock;
};

// The rules of official runs over the group's records. Failures throw koral::Error with the
// message the user reads.
class OfficialRuns
{
public:
    OfficialRuns(Database &database, BookGroup group);

    const BookGroup &group() const { return m_group; }

    // The page after the group's last recorded page, in the same book: the book's numbering rolls
    // it over to the next book when the book is full; the first page of the next book when the
    // last run closed its volume with a closing term. Throws when the group has no record.
    StartNumbers continuing();
    // What the window proposes for a run that starts on the day: the numbers recorded for a
    // period that holds the day (a reprint), else those that carry on, else none.
    std::optional<StartNumbers> proposed(const QDate &start);

    // Refuses an official run that does not follow the group's runs (runOrderRefusal).
    void checkNewRun(const QDate &first, const QDate &last, const StartNumbers &start);
    // Settles the group's pending runs, left by runs that ended between their first page and
    // their confirmation: confirmed when the file a run names holds exactly the bytes it
    // recorded (the file took its name before the run could confirm it), else abandoned (its
    // pages were never published and are numbered again). Call it holding the group's lock.
    // Answers what was settled, a sentence each.
    QStringList settlePending();
    // The first day of the entries of the volume a run starting at the page continues, from the
    // runs recorded in it; invalid when the run opens the volume or no record tells.
    QDate volumeSince(const StartNumbers &start);
    // The recorded run of exactly this period, to print again with its numbers; refuses a period
    // no run recorded, or one that only shares days with recorded runs.
    OfficialRun reprinted(const QDate &first, const QDate &last);

    // Records the run: the period and the first and last page it printed.
    OfficialRun record(const QDate &first,
                       const QDate &last,
                       const StartNumbers &firstPage,
                       const StartNumbers &lastPage);

private:
    Database &m_database;
    BookGroup m_group;
};

// One official run on its way. It is recorded as pending before the first page, which proves the
// record can be written; completed with the pages printed and the file's hash before the file
// takes its name; confirmed after. Left unconfirmed before its output was published, the run is
// abandoned at once; once published, it stays pending for the next run of the group to settle by
// its file. Hold the group's lock (OfficialRunLock) for the whole run.
class OfficialRunRecording
{
public:
    // Throws koral::Error with the database's reason when the record cannot be written.
    OfficialRunRecording(Database &database,
                         const BookGroup &group,
                         const QDate &first,
                         const QDate &last,
                         const StartNumbers &start,
                         const QString &file);
    ~OfficialRunRecording();
    OfficialRunRecording(const OfficialRunRecording &) = delete;
    OfficialRunRecording &operator=(const OfficialRunRecording &) = delete;

    const OfficialRun &run() const { return m_run; }
    // The pages printed, the sheet of the closing term that closed the last volume (0: none) and
    // the hash of the file (empty: no file), before the output is published.
    void complete(const StartNumbers &firstPage,
                  const StartNumbers &lastPage,
                  int closingSheet,
                  const QString &sha256);
    // The output is in its place: from now on the run is never abandoned here.
    void published() { m_published = true; }
    OfficialRun confirm();

private:
    Database &m_database;
    OfficialRun m_run;
    bool m_published = false;
    bool m_confirmed = false;
};

} // namespace koral
