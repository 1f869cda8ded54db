#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace koral {

class Database;

// What the opening and closing terms of the book state of an establishment
// (koral.dados_termo_livro), as the host's users keep it. Codes are digits only.
struct TermData
{
    int company = 0;
    bool stored = false; // false when the company has no row: every field is then missing
    QString address;
    QString city;
    QString state;
    QString postalCode;
    QString nire; // the commercial registry's number, and the day it was registered
    QDate nireDate;
    QString responsibleName;
    QString responsibleCpf;
    QString accountantName;
    QString accountantCrc;
    QString accountantCpf; // no term states it: it lets the accountant's e-CPF sign the book
    QString place; // where the terms are signed

    // The fields a term cannot do without that are empty (blanks count as empty), named in
    // Portuguese in the order the term states them: "endereço", "CEP", "NIRE", ...
    QStringList missingFields() const;
    // The fields given whose values no term may state, in the order the term states them, each
    // with its value and what is wrong with it: "UF \"XX\" (sigla de estado desconhecida)",
    // "NIRE \"abc\" (11 dígitos)", "CPF do responsável 12345678900 (dígitos verificadores)".
    // CEP, NIRE and CPF are kept as digits only. Empty fields are missing, not wrong.
    QStringList invalidFields() const;
};

// An official run of the book of a company group (koral.emissao_oficial_livro): the group's CNPJ
// and state registration as koral_fis.empresa keeps them, trimmed; the period; the first and the
// last book and page printed; when and by whom it was recorded. A run is recorded as pending
// before its first page and confirmed once its output is whole in its place; one that never
// confirmed is abandoned.
struct OfficialRun
{
    enum class State { Pending, Confirmed, Abandoned };

    qint64 id = 0;
    QString cnpj;
    QString stateRegistration; // empty when the group has none
    QDate first;
    QDate last;
    int firstBook = 0;
    int firstPage = 0;
    int lastBook = 0;
    int lastPage = 0;
    QDateTime recordedAt;
    QString user;
    State state = State::Confirmed;
    // The sheet of the closing term that closed the run's last volume; 0 when it stays open.
    int closingSheet = 0;
    QString sha256; // of the file the run wrote, in lower-case hex; empty for a printer
    QString code; // what its closing terms print: "ABCD-EFGH-JKMN"
    QString file; // where the run wrote its file, absolute
};

// The library's own records of the book, read and written through the named statements on the
// database component given. Failures throw koral::Error with the database's text.
//
// The official runs' records wait at most lockWait() for a lock that another session of the
// database holds on them (a "lock table", a run it is changing), then throw koral::Error saying
// that the records are locked by another session and to try again; the statement that waited
// changes nothing.
// The database itself keeps the records' rules: a run is added pending, by the session's own user
// at the server's time; only its user completes it; a run confirmed or abandoned is never changed;
// none is deleted; two confirmed runs of a group never share a page nor a day.
class BookRecords
{
public:
    // How long a statement of the records waits for another session's lock on PostgreSQL: 12 s
    // unless set otherwise (tests wait less). SQLite's connections wait their own busy timeout.
    static std::chrono::milliseconds lockWait();
    static void setLockWait(std::chrono::milliseconds wait);

    // The company's term data; stored is false when there is none.
    static TermData termData(Database &database, int company);

    // The group's run that printed furthest (the highest last book and page), if any.
    static std::optional<OfficialRun> lastRun(Database &database,
                                              const QString &cnpj,
                                              const QString &stateRegistration);
    // The group's runs whose period shares a day with first..last, oldest period first.
    static QList<OfficialRun> runsOverlapping(Database &database,
                                              const QString &cnpj,
                                              const QString &stateRegistration,
                                              const QDate &first,
                                              const QDate &last);
    // The confirmed runs of every group that share a day with the period, by group and date.
    static QList<OfficialRun> runsOfPeriod(Database &database,
                                           const QDate &first,
                                           const QDate &last);

    // The group's pending runs, oldest first.
    static QList<OfficialRun> pendingRuns(Database &database,
                                          const QString &cnpj,
                                          const QString &stateRegistration);
    // The run of this id, if any, whatever its state.
    static std::optional<OfficialRun> run(Database &database, qint64 id);
    // The runs, pending or confirmed, whose file had this SHA-256 (lower-case hex), or whose
    // closing terms print this code.
    static QList<OfficialRun> runsOfFile(Database &database, const QString &sha256);
    static QList<OfficialRun> runsOfCode(Database &database, const QString &code);

    // Records a run as pending and returns it as stored: its id, the server's time and the
    // session's user are the database's, whatever run carries; its last page is its first until
    // it is completed. The user is the account the database session logged in with
    // (PostgreSQL's session_user, which "set role" does not change; Oracle's session user); an
    // embedded database has no accounts, so there it is the host session's "USER NAME" and, when
    // the host gave none, the system account running the process. Throws koral::Error, writing
    // nothing, for a run without CNPJ, a period that ends before it begins, or books and pages
    // that are not positive or end before they begin.
    static OfficialRun begin(Database &database, const OfficialRun &run);
    // The pending run's first and last page as printed, the sheet of the closing term that
    // closed its last volume (0: none) and its file's SHA-256 (empty: no file).
    static void complete(Database &database, const OfficialRun &run);
    // The pending run confirmed, or abandoned; returned as stored. Throws when it is not pending,
    // and when the database refuses it: a confirmed run of the group shares a page or a day with
    // it, or it is another user's and was not completed (it may only be abandoned then).
    static OfficialRun confirm(Database &database, qint64 id);
    static void abandon(Database &database, qint64 id);
    // begin(), complete() and confirm() at once: a run whose output is already whole.
    static OfficialRun record(Database &database, const OfficialRun &run);
};

} // namespace koral
