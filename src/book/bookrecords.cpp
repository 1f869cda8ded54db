/*
 * Keeps the records of official book runs and reads the data their terms need. A run goes through
 * begin, which adds it as pending, complete, which writes where it ended, and then confirm;
 * abandon ends a pending run instead, and record does the first three at once. Changes to a run go
 * through changePending, which demands that exactly one row changed. Work on the run records is
 * wrapped in bounded, which limits the wait for another session's locks, while reading the term
 * data is not.
 */
#include "bookrecords.h"

#include "base/brazilianids.h"
#include "base/error.h"
#include "db/database.h"
#include "db/lockwaitlimit.h"
#include "db/query.h"

#include <algorithm>
#include <atomic>
#include <pwd.h>
#include <unistd.h>

namespace koral {

namespace {

// A text as the records keep it: trimmed, never null, so that an empty registration binds as
// '' and compares equal to the stored ''.
QString kept(const QString &text)
{
    // Trimming a null text gives null again, which would bind as a database null and not match ''.
    const QString trimmed = text.trimmed();
    return trimmed.isNull() ? QStringLiteral("") : trimmed;
}

void prepare(Query &query, Database &database, const QString &statement)
{
    query.setDatabaseName(database.databaseName());
    query.loadSql(statement);
}

// Reads the row the query stands on without moving it, so each statement whose rows come here must
// give all these columns under these names.
OfficialRun currentRun(const Query &query)
{
    OfficialRun run;
    // Read through a double, which is exact for whole numbers up to 2^53.
    run.id = qint64(query.fieldByName(QStringLiteral("id")).asFloat());
    run.cnpj = query.fieldByName(QStringLiteral("cnpj")).asString();
    run.stateRegistration = query.fieldByName(QStringLiteral("inscricao_estadual")).asString();
    run.first = query.fieldByName(QStringLiteral("data_inicial")).asDateTime().date();
    run.last = query.fieldByName(QStringLiteral("data_final")).asDateTime().date();
    run.firstBook = query.fieldByName(QStringLiteral("livro_inicial")).asInteger();
    run.firstPage = query.fieldByName(QStringLiteral("folha_inicial")).asInteger();
    run.lastBook = query.fieldByName(QStringLiteral("livro_final")).asInteger();
    run.lastPage = query.fieldByName(QStringLiteral("folha_final")).asInteger();
    run.recordedAt = query.fieldByName(QStringLiteral("emitido_em")).asDateTime();
    run.user = query.fieldByName(QStringLiteral("usuario")).asString();
    const QString state = query.fieldByName(QStringLiteral("situacao")).asString().trimmed();
    // Only "P" and "A" are told apart; any other state, a blank one included, reads as Confirmed.
    run.state = state == u"P"   ? OfficialRun::State::Pending
                : state == u"A" ? OfficialRun::State::Abandoned
                                : OfficialRun::State::Confirmed;
    run.closingSheet = query.fieldByName(QStringLiteral("folha_encerramento")).asInteger();
    run.sha256 = query.fieldByName(QStringLiteral("sha256")).asString().trimmed();
    run.code = query.fieldByName(QStringLiteral("codigo_verificacao")).asString().trimmed();
    run.file = query.fieldByName(QStringLiteral("arquivo")).asString();
    return run;
}

// Opens the query itself, so the parameters must be bound before. The rows keep the order the
// statement gives them, on which callers that take the first one depend.
QList<OfficialRun> allRuns(Query &query)
{
    QList<OfficialRun> runs;
    for (query.open(); !query.eof(); query.next())
        runs.append(currentRun(query));
    query.close();
    return runs;
}

// Used for storing and for searching alike, so both sides trim the same way: a CNPJ given with a
// trailing space still finds the rows stored without it.
void bindGroup(Query &query, const QString &cnpj, const QString &stateRegistration)
{
    query.paramByName(QStringLiteral("cnpj")).setAsString(kept(cnpj));
    query.paramByName(QStringLiteral("inscricao_estadual")).setAsString(kept(stateRegistration));
}

// Takes the account of the effective user id, and the USER variable when the system has no entry
// for it. The entry belongs to the C library and a later call may overwrite it, so the name is
// copied at once.
QString systemAccount()
{
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// Finds who is recorded as having made a run, from the nearest source to the farthest: the
// database session's own user, the user name the connection was configured with, the system
// account. The answer is never empty, because the last resort is a fixed text.
QString sessionUser(Database &database)
{
    Query query;
    prepare(query, database, QStringLiteral("usuario_sessao"));
    query.open();
    QString user = query.fieldByName(QStringLiteral("usuario")).asString().trimmed();
    query.close();
    if (user.isEmpty())
        user = database.paramValue(QStringLiteral("USER NAME")).trimmed();
    if (user.isEmpty())
        user = systemAccount();
    return user.isEmpty() ? QStringLiteral("(desconhecido)") : user;
}

// Throws at the first rule the run breaks, before anything is written. The period may be a single
// day, with first equal to last, and a run may be a single page. begin calls this with the end set
// to the start, complete with the real end.
void check(const OfficialRun &run)
{
    const auto bookPage = [](int book, int page) {
        return QStringLiteral("livro %1, folha %2").arg(book).arg(page);
    };
    if (run.cnpj.trimmed().isEmpty())
        throw Error(QStringLiteral("A emissão oficial não tem o CNPJ do grupo de empresas."));
    if (!run.first.isValid() || !run.last.isValid() || run.last < run.first)
        throw Error(QStringLiteral("Período inválido para a emissão oficial: %1 a %2.")
                        .arg(run.first.toString(QStringLiteral("dd/MM/yyyy")),
                             run.last.toString(QStringLiteral("dd/MM/yyyy"))));
    if (run.firstBook < 1 || run.firstPage < 1)
        throw Error(QStringLiteral("A emissão oficial começa em %1: livro e folha devem ser "
                                   "maiores que zero.")
                        .arg(bookPage(run.firstBook, run.firstPage)));
    // Book and page are compared as a pair, the book first. Book 3, page 400 to book 4, page 2
    // passes although the page number falls; book 3, page 400 to book 3, page 399 is refused.
    if (run.lastBook < run.firstBook
        || (run.lastBook == run.firstBook && run.lastPage < run.firstPage))
        throw Error(
            QStringLiteral("A emissão oficial termina (%1) antes de começar (%2).")
                .arg(bookPage(run.lastBook, run.lastPage), bookPage(run.firstBook, run.firstPage)));
}

// A value as a refusal shows it: digits as they are, anything else in quotes, so that where a
// text begins and ends shows.
QString shown(const QString &value)
{
    // One character other than 0 to 9 puts the whole value in quotes: 123 stays bare, while 123
    // followed by a space is shown quoted.
    for (const QChar c : value) {
        if (c < u'0' || c > u'9')
            return u'"' + value + u'"';
    }
    return value;
}

// Counts only the ASCII digits; QChar's isDigit would also accept those of other scripts.
qsizetype digitCount(const QString &value)
{
    return std::count_if(
        value.cbegin(), value.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// What is wrong with a number kept as so many digits; empty when nothing is.
QString digitsProblem(const QString &value, qsizetype length)
{
    // For a length of 8, "12345678" is right, "12345-678" has its eight digits but nine characters
    // and is told to drop the punctuation, and "1234567" is told that eight digits are needed.
    const qsizetype digits = digitCount(value);
    if (digits == length && value.size() == length)
        return QString();
    if (digits == length)
        return QStringLiteral("só dígitos, sem pontuação");
    return QStringLiteral("%1 dígitos").arg(length);
}

QString cpfProblem(const QString &value)
{
    // The length is tested first. An empty text stops here, so front() below always has a
    // character to read.
    if (const QString problem = digitsProblem(value, 11); !problem.isEmpty())
        return problem;
    // Eleven equal digits pass the arithmetic of the check digits, but no one has them.
    if (value.count(value.front()) == value.size())
        return QStringLiteral("dígitos repetidos");
    if (!isValidCpf(value))
        return QStringLiteral("dígitos verificadores");
    return QString();
}

// A code that becomes valid in capitals gets its own message, so the user learns that only the
// case is wrong.
QString stateProblem(const QString &value)
{
    if (isStateCode(value))
        return QString();
    if (isStateCode(value.toUpper()))
        return QStringLiteral("em maiúsculas");
    return QStringLiteral("sigla de estado desconhecida");
}

// One value for the whole process, 12 seconds until setLockWait changes it. It is atomic because
// threads may read and set it at once, and it lives inside the function so that it is initialized
// on first use.
std::atomic<qint64> &lockWaitMilliseconds()
{
    static std::atomic<qint64> wait { 12'000 };
    return wait;
}

// Runs work on the records under the wait's limit; the limit reached is told as what it is.
template<typename Work>
auto bounded(Database &database, Work &&work)
{
    try {
        // The limit lives as long as this block, so it covers the work and is gone before the
        // handler below runs. Calls may nest: record runs begin, complete and confirm inside its
        // own, and each sets a limit again.
        const LockWaitLimit limit(database, BookRecords::lockWait());
        return work();
    } catch (const Error &failure) {
        // Any other failure goes on unchanged; only a wait that ran out gets the message about
        // another session.
        if (!LockWaitLimit::reached(failure))
            throw;
        // Whole seconds are shown as seconds: 12000 gives "12 s", 1500 gives "1500 ms".
        const qint64 wait = BookRecords::lockWait().count();
        throw Error(
            QStringLiteral("Os registros das emissões oficiais (koral.emissao_oficial_livro) "
                           "estão bloqueados por outra sessão do banco de dados, que não "
                           "os liberou em %1: a operação foi interrompida. Tente de "
                           "novo quando a outra sessão terminar.")
                .arg(wait % 1000 == 0 ? QStringLiteral("%1 s").arg(wait / 1000)
                                      : QStringLiteral("%1 ms").arg(wait)));
    }
}

} // namespace

std::chrono::milliseconds BookRecords::lockWait()
{
    return std::chrono::milliseconds(lockWaitMilliseconds().load());
}

// Applies to the limits set from now on, in every thread; work already under way keeps the limit
// it started with.
void BookRecords::setLockWait(std::chrono::milliseconds wait)
{
    lockWaitMilliseconds().store(wait.count());
}

// Lists the fields that are filled in but malformed, each with its value and what is wrong. The
// values are judged as they stand, so a space around a number counts against it; termData has
// trimmed what it read.
QStringList TermData::invalidFields() const
{
    // The problems are worked out for all five fields when the table is built, empty ones
    // included, so the checking functions must accept an empty text. The entries refer to this
    // object's members and copy nothing.
    const struct
    {
        const QString &value;
        const char16_t *name;
        QString problem;
    } checks[] = {
        { state, u"UF", stateProblem(state) },
        { postalCode, u"CEP", digitsProblem(postalCode, 8) },
        { nire, u"NIRE", digitsProblem(nire, 11) },
        { responsibleCpf, u"CPF do responsável", cpfProblem(responsibleCpf) },
        { accountantCpf, u"CPF do contador", cpfProblem(accountantCpf) },
    };
    QStringList invalid;
    for (const auto &check : checks) {
        // A blank field is left to missingFields, so that no field is reported both as missing and
        // as invalid.
        if (!check.value.trimmed().isEmpty() && !check.problem.isEmpty())
            invalid.append(
                QStringLiteral("%1 %2 (%3)")
                    .arg(QString::fromUtf16(check.name), shown(check.value), check.problem));
    }
    return invalid;
}

// Lists the names of the blank fields, in the order of the tables below with the NIRE date between
// them. The accountant's CPF is not among them: a term can do without it, and invalidFields looks
// at it only when it is given.
QStringList TermData::missingFields() const
{
    const std::pair<const QString *, const char16_t *> texts[] = {
        { &address, u"endereço" }, { &city, u"cidade" }, { &state, u"UF" },
        { &postalCode, u"CEP" },   { &nire, u"NIRE" },
    };
    QStringList missing;
    for (const auto &[value, name] : texts) {
        if (value->trimmed().isEmpty())
            missing.append(QString::fromUtf16(name));
    }
    // A date has no blank text to test; an invalid QDate stands for one that was not filled in.
    if (!nireDate.isValid())
        missing.append(QStringLiteral("data do NIRE"));
    const std::pair<const QString *, const char16_t *> signers[] = {
        { &responsibleName, u"responsável" }, { &responsibleCpf, u"CPF do responsável" },
        { &accountantName, u"contador" },     { &accountantCrc, u"CRC do contador" },
        { &place, u"local de assinatura" },
    };
    for (const auto &[value, name] : signers) {
        if (value->trimmed().isEmpty())
            missing.append(QString::fromUtf16(name));
    }
    return missing;
}

// Reads what a company's terms say about it. The texts are trimmed here, so a column holding only
// spaces counts as blank in the checks.
TermData BookRecords::termData(Database &database, int company)
{
    Query query;
    prepare(query, database, QStringLiteral("dados_termo_livro"));
    query.paramByName(QStringLiteral("codigo_empresa")).setAsInteger(company);
    query.open();
    TermData data;
    data.company = company;
    // Without a row the answer still names the company, and stored stays false, which tells a
    // company never filled in from one whose fields are blank.
    if (query.isEmpty())
        return data;
    const auto text = [&](const char *column) {
        return query.fieldByName(QLatin1String(column)).asString().trimmed();
    };
    data.stored = true;
    data.address = text("endereco");
    data.city = text("cidade");
    data.state = text("uf");
    data.postalCode = text("cep");
    data.nire = text("nire");
    data.nireDate = query.fieldByName(QStringLiteral("data_nire")).asDateTime().date();
    data.responsibleName = text("responsavel");
    data.responsibleCpf = text("cpf_responsavel");
    data.accountantName = text("contador");
    data.accountantCrc = text("crc_contador");
    data.accountantCpf = text("cpf_contador");
    data.place = text("local_assinatura");
    return data;
}

// The statement's order decides which run is the last: the first row is taken. A group without
// runs gives nullopt.
std::optional<OfficialRun> BookRecords::lastRun(Database &database,
                                                const QString &cnpj,
                                                const QString &stateRegistration)
{
    return bounded(database, [&]() -> std::optional<OfficialRun> {
        Query query;
        prepare(query, database, QStringLiteral("ultima_emissao_oficial"));
        bindGroup(query, cnpj, stateRegistration);
        const QList<OfficialRun> runs = allRuns(query);
        if (runs.isEmpty())
            return std::nullopt;
        return runs.first();
    });
}

// Which runs overlap the two dates is decided in the statement; here the group and the dates are
// only bound.
QList<OfficialRun> BookRecords::runsOverlapping(Database &database,
                                                const QString &cnpj,
                                                const QString &stateRegistration,
                                                const QDate &first,
                                                const QDate &last)
{
    return bounded(database, [&]() -> QList<OfficialRun> {
        Query query;
        prepare(query, database, QStringLiteral("emissoes_oficiais_sobrepostas"));
        bindGroup(query, cnpj, stateRegistration);
        query.paramByName(QStringLiteral("data_inicial")).setAsDate(first);
        query.paramByName(QStringLiteral("data_final")).setAsDate(last);
        return allRuns(query);
    });
}

// Binds no group, unlike runsOverlapping, so the answer may hold runs of several groups.
QList<OfficialRun> BookRecords::runsOfPeriod(Database &database,
                                             const QDate &first,
                                             const QDate &last)
{
    return bounded(database, [&]() -> QList<OfficialRun> {
        Query query;
        prepare(query, database, QStringLiteral("emissoes_oficiais_periodo"));
        query.paramByName(QStringLiteral("data_inicial")).setAsDate(first);
        query.paramByName(QStringLiteral("data_final")).setAsDate(last);
        return allRuns(query);
    });
}

// Gives the group's runs that were begun and neither confirmed nor abandoned, for instance because
// the process stopped between the two steps.
QList<OfficialRun> BookRecords::pendingRuns(Database &database,
                                            const QString &cnpj,
                                            const QString &stateRegistration)
{
    return bounded(database, [&]() -> QList<OfficialRun> {
        Query query;
        prepare(query, database, QStringLiteral("emissoes_oficiais_pendentes"));
        bindGroup(query, cnpj, stateRegistration);
        return allRuns(query);
    });
}

// An id that does not exist gives nullopt and no error. changePending relies on this to tell a run
// that is finished from one that never was.
std::optional<OfficialRun> BookRecords::run(Database &database, qint64 id)
{
    return bounded(database, [&]() -> std::optional<OfficialRun> {
        Query query;
        prepare(query, database, QStringLiteral("emissao_oficial"));
        query.paramByName(QStringLiteral("id")).setAsInteger(id);
        const QList<OfficialRun> runs = allRuns(query);
        if (runs.isEmpty())
            return std::nullopt;
        return runs.first();
    });
}

QList<OfficialRun> BookRecords::runsOfFile(Database &database, const QString &sha256)
{
    return bounded(database, [&]() -> QList<OfficialRun> {
        Query query;
        prepare(query, database, QStringLiteral("emissoes_oficiais_por_sha256"));
        // complete stores the hash in lower case, so the one searched for is lowered too; a hash
        // pasted in capitals would otherwise find nothing.
        query.paramByName(QStringLiteral("sha256")).setAsString(sha256.toLower());
        return allRuns(query);
    });
}

QList<OfficialRun> BookRecords::runsOfCode(Database &database, const QString &code)
{
    return bounded(database, [&]() -> QList<OfficialRun> {
        Query query;
        prepare(query, database, QStringLiteral("emissoes_oficiais_por_codigo"));
        // The code is brought to one form before the search: " ab12 " is looked up as "AB12".
        query.paramByName(QStringLiteral("codigo")).setAsString(code.trimmed().toUpper());
        return allRuns(query);
    });
}

// Adds the run as pending, before its end is known, and answers the row as stored. The caller
// needs the id in it for complete, confirm or abandon.
OfficialRun BookRecords::begin(Database &database, const OfficialRun &run)
{
    return bounded(database, [&]() -> OfficialRun {
        OfficialRun pending = run;
        // Until complete writes the real end, the run ends where it starts. Whatever end the
        // caller passed is ignored, and check accepts the pair because an end equal to the start
        // is valid.
        pending.lastBook = run.firstBook;
        pending.lastPage = run.firstPage;
        check(pending);
        // The user comes from the session; the one in the run passed in is not used.
        const QString user = sessionUser(database);

        // The id: the server's sequence; on SQLite the insert takes the next one itself, in the
        // write that adds the row, so that two processes recording at once never take the same.
        const bool embedded = database.dialect() == Dialect::Sqlite;
        qint64 id = 0;
        // The id is fetched before the insert, so that the same number can find the row again
        // afterwards.
        if (!embedded) {
            Query next;
            prepare(next, database, QStringLiteral("proximo_id_emissao_oficial"));
            next.open();
            id = qint64(next.fieldByName(QStringLiteral("id")).asFloat());
            next.close();
        }

        Query insert;
        prepare(insert, database, QStringLiteral("grava_emissao_oficial"));
        if (!embedded)
            insert.paramByName(QStringLiteral("id")).setAsInteger(id);
        bindGroup(insert, pending.cnpj, pending.stateRegistration);
        insert.paramByName(QStringLiteral("data_inicial")).setAsDate(pending.first);
        insert.paramByName(QStringLiteral("data_final")).setAsDate(pending.last);
        insert.paramByName(QStringLiteral("livro_inicial")).setAsInteger(pending.firstBook);
        insert.paramByName(QStringLiteral("folha_inicial")).setAsInteger(pending.firstPage);
        insert.paramByName(QStringLiteral("livro_final")).setAsInteger(pending.lastBook);
        insert.paramByName(QStringLiteral("folha_final")).setAsInteger(pending.lastPage);
        insert.paramByName(QStringLiteral("usuario")).setAsString(user);
        // An absent code or file is stored as null, unlike the state registration, which bindGroup
        // stores as ''.
        Param &code = insert.paramByName(QStringLiteral("codigo_verificacao"));
        if (pending.code.isEmpty())
            code.clear();
        else
            code.setAsString(pending.code);
        Param &file = insert.paramByName(QStringLiteral("arquivo"));
        if (pending.file.isEmpty())
            file.clear();
        else
            file.setAsString(pending.file);
        insert.execSql();

        // Read back as stored; on SQLite the row the connection added last.
        Query stored;
        prepare(stored, database, QStringLiteral("emissao_oficial_gravada"));
        if (!embedded)
            stored.paramByName(QStringLiteral("id")).setAsInteger(id);
        const QList<OfficialRun> runs = allRuns(stored);
        if (runs.isEmpty())
            throw Error(QStringLiteral("A emissão oficial não foi encontrada depois de gravada."));
        return runs.first();
    });
}

namespace {

// Runs a statement that changes one pending run; throws when it changed none.
void changePending(Database &database, Query &query, qint64 id)
{
    // The statement must already have its other parameters bound; only the id is added here, the
    // same way for complete, confirm and abandon.
    query.paramByName(QStringLiteral("id")).setAsInteger(id);
    query.execSql();
    // No row changed means the run is not pending or does not exist. It is looked up again only in
    // this case, to tell the user which of the two it is.
    if (query.rowsAffected() != 1)
        throw Error(QStringLiteral("A emissão oficial nº %1 não está pendente: %2.")
                        .arg(id)
                        .arg(BookRecords::run(database, id) ? QStringLiteral("ela já foi concluída")
                                                            : QStringLiteral("ela não existe")));
}

} // namespace

// Writes where the run really began and ended, its closing sheet and the file's hash. The start is
// written again too, so it may differ from the one given to begin. The period, code and file name
// are not sent. The run stays pending afterwards, as confirm accepts no other.
void BookRecords::complete(Database &database, const OfficialRun &run)
{
    return bounded(database, [&]() -> void {
        check(run);
        Query update;
        prepare(update, database, QStringLiteral("completa_emissao_oficial"));
        update.paramByName(QStringLiteral("livro_inicial")).setAsInteger(run.firstBook);
        update.paramByName(QStringLiteral("folha_inicial")).setAsInteger(run.firstPage);
        update.paramByName(QStringLiteral("livro_final")).setAsInteger(run.lastBook);
        update.paramByName(QStringLiteral("folha_final")).setAsInteger(run.lastPage);
        Param &closing = update.paramByName(QStringLiteral("folha_encerramento"));
        // 0 means that the last volume stays open, which is stored as null.
        if (run.closingSheet > 0)
            closing.setAsInteger(run.closingSheet);
        else
            closing.clear();
        // Stored in lower case, the form runsOfFile searches for; without a hash the column is
        // null.
        Param &hash = update.paramByName(QStringLiteral("sha256"));
        if (run.sha256.isEmpty())
            hash.clear();
        else
            hash.setAsString(run.sha256.toLower());
        changePending(database, update, run.id);
    });
}

// Makes a pending run final and answers it as now stored. A second call for the same id throws,
// because the run is no longer pending. Nothing here asks whether complete was called before; that
// order is the caller's to keep.
OfficialRun BookRecords::confirm(Database &database, qint64 id)
{
    return bounded(database, [&]() -> OfficialRun {
        Query update;
        prepare(update, database, QStringLiteral("confirma_emissao_oficial"));
        changePending(database, update, id);
        const std::optional<OfficialRun> stored = run(database, id);
        if (!stored)
            throw Error(QStringLiteral("A emissão oficial nº %1 não foi encontrada depois de "
                                       "confirmada.")
                            .arg(id));
        return *stored;
    });
}

// Passes the same test as confirm, so a confirmed run cannot be abandoned, nor a run abandoned
// twice.
void BookRecords::abandon(Database &database, qint64 id)
{
    return bounded(database, [&]() -> void {
        Query update;
        prepare(update, database, QStringLiteral("anula_emissao_oficial"));
        changePending(database, update, id);
    });
}

// For a run whose end is already known: takes it through all three steps and answers the confirmed
// row.
OfficialRun BookRecords::record(Database &database, const OfficialRun &run)
{
    return bounded(database, [&]() -> OfficialRun {
        // begin checks only the start, so the whole run is checked here first. A run with a wrong
        // end is then refused before a pending row is added for it.
        check(run);
        OfficialRun whole = run;
        // Only the id is taken from the row begin answers. That row ends at its first page, and
        // passing it on to complete would lose the real end, the closing sheet and the hash.
        whole.id = begin(database, run).id;
        complete(database, whole);
        return confirm(database, whole.id);
    });
}

} // namespace koral
