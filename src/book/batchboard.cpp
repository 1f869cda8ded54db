/*
 * Lets several processes share the books of one batch through named locks and rows in the
 * database. A process joins first, which clears the batch's rows when no one else is in it, then
 * claims a group, reads its books and writes each one's state as it changes. The locks tell who is
 * at work now; the rows tell how each book stands or ended. Lists of books are read back through
 * allBooks and currentBook.
 */
#include "batchboard.h"

#include "base/error.h"
#include "db/database.h"
#include "db/namedlock.h"
#include "db/query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QThread>

namespace koral {

namespace {

// How long a process waits for another that is joining the same batch (a matter of moments).
constexpr int JoinWaitMs = 30'000;

// Each process in the batch holds this lock shared; join adds a suffix to the same name for the
// lock that lets one process in at a time.
QString memberLock(const QString &batch)
{
    return QStringLiteral("lote/") + batch;
}

// The name has no batch in it, so a group is held against the processes of every batch in the
// database, and isClaimed can ask without knowing the batch.
QString groupLock(int group)
{
    return QStringLiteral("lote_livro/") + QString::number(group);
}

void prepare(Query &query, Database &database, const QString &statement)
{
    query.setDatabaseName(database.databaseName());
    query.loadSql(statement);
}

// Reads the row the query stands on and leaves it there; moving on is the caller's part.
BatchBook currentBook(const Query &query)
{
    const auto text = [&](const char *column) {
        return query.fieldByName(QLatin1String(column)).asString();
    };
    const auto number = [&](const char *column) {
        return query.fieldByName(QLatin1String(column)).asInteger();
    };
    BatchBook book;
    book.group = number("grupo");
    book.cnpj = text("cnpj").trimmed();
    book.stateRegistration = text("inscricao_estadual").trimmed();
    book.month = query.fieldByName(QStringLiteral("competencia")).asDateTime().date();
    const QString state = text("situacao").trimmed();
    // Only the first letter counts: "G" gives Written. A blank state reads as Printing.
    book.state
        = state.isEmpty() ? BatchBook::State::Printing : BatchBook::State(state.at(0).toLatin1());
    book.host = text("maquina");
    // Goes through a double, which holds whole numbers exactly up to 2^53.
    book.process = qint64(query.fieldByName(QStringLiteral("processo")).asFloat());
    book.started = query.fieldByName(QStringLiteral("iniciado_em")).asDateTime();
    book.ended = query.fieldByName(QStringLiteral("concluido_em")).asDateTime();
    book.pages = number("paginas");
    book.terms = number("termos");
    book.lastBook = number("livro_final");
    book.lastPage = number("folha_final");
    book.file = text("arquivo");
    book.reason = text("motivo");
    book.signer = text("assinado_por").trimmed();
    return book;
}

// The parameters must be bound before the call, since the query is opened here. No rows give an
// empty list.
QList<BatchBook> allBooks(Query &query)
{
    QList<BatchBook> books;
    for (query.open(); !query.eof(); query.next())
        books.append(currentBook(query));
    query.close();
    return books;
}

} // namespace

// Printing and Interrupted are the two states left out: such a book still has to be printed.
bool BatchBook::settled() const
{
    return state == State::Written || state == State::Recorded || state == State::Failed
           || state == State::NotPrinted;
}

QString BatchBook::who() const
{
    return QStringLiteral("%1 (processo %2)").arg(host).arg(process);
}

BatchBoard::BatchBoard(Database &database, QString batch)
    : m_database(database)
    , m_batch(std::move(batch))
    , m_host(QSysInfo::machineHostName())
    , m_process(QCoreApplication::applicationPid())
{ }

// Defined here because the header only declares NamedLock, and destroying m_member needs the whole
// type.
BatchBoard::~BatchBoard() = default;

void BatchBoard::join()
{
    // One process at a time joins: it looks whether anyone is in the batch and starts the run
    // anew when no one is, before it counts itself in.
    const QString entry = memberLock(m_batch) + QStringLiteral("/entrada");
    // Held until join returns, so the test for other members, the clearing and the taking of the
    // shared lock are one step to other processes. Without it two could both find the batch empty,
    // and one could clear rows the other had just written.
    std::unique_ptr<NamedLock> joining;
    QElapsedTimer waited;
    waited.start();
    while (!(joining = NamedLock::tryTake(m_database, entry))) {
        if (waited.elapsed() > JoinWaitMs)
            throw Error(QStringLiteral("Outro processo do mesmo lote não terminou de entrar nele "
                                       "em %1 segundos.")
                            .arg(JoinWaitMs / 1000));
        QThread::msleep(20);
    }
    // Asked before this process takes its own member lock, which would otherwise count as someone
    // being in the batch.
    const bool first = !NamedLock::isHeld(m_database, memberLock(m_batch));
    if (first) {
        Query clear;
        prepare(clear, m_database, QStringLiteral("limpa_lote"));
        clear.paramByName(QStringLiteral("lote")).setAsString(m_batch);
        clear.execSql();
    }
    // Shared, so that many members hold it at once. While one does, the next to join finds the
    // batch occupied and keeps its rows.
    m_member = NamedLock::tryTake(m_database, memberLock(m_batch), NamedLock::Mode::Shared);
    if (!m_member)
        throw Error(QStringLiteral("Não foi possível entrar no lote %1.").arg(m_batch));
}

std::unique_ptr<NamedLock> BatchBoard::claim(int group)
{
    return NamedLock::tryTake(m_database, groupLock(group));
}

bool BatchBoard::isClaimed(Database &database, int group)
{
    return NamedLock::isHeld(database, groupLock(group));
}

QList<BatchBook> BatchBoard::books(int group)
{
    Query query;
    prepare(query, m_database, QStringLiteral("livros_lote_grupo"));
    query.paramByName(QStringLiteral("lote")).setAsString(m_batch);
    query.paramByName(QStringLiteral("grupo")).setAsInteger(group);
    return allBooks(query);
}

// The host and process bound are this object's, whatever the book carries, and the book's started
// and ended times are not sent.
void BatchBoard::write(BatchBook book)
{
    Query query;
    prepare(query, m_database, QStringLiteral("grava_livro_lote"));
    const auto text = [&](const char *name, const QString &value) {
        // Never null: an empty text is kept as ''.
        query.paramByName(QLatin1String(name))
            .setAsString(value.isNull() ? QStringLiteral("") : value);
    };
    const auto number = [&](const char *name, qint64 value) {
        query.paramByName(QLatin1String(name)).setAsInteger(value);
    };
    text("lote", m_batch);
    number("grupo", book.group);
    text("cnpj", book.cnpj.trimmed());
    text("inscricao_estadual", book.stateRegistration.trimmed());
    query.paramByName(QStringLiteral("competencia")).setAsDate(book.month);
    text("situacao", QString(QLatin1Char(char(book.state))));
    text("maquina", m_host);
    number("processo", m_process);
    number("paginas", book.pages);
    number("termos", book.terms);
    number("livro_final", book.lastBook);
    number("folha_final", book.lastPage);
    text("arquivo", book.file);
    // Cut to 4000 characters, and the signer below to 255, so a long error message is shortened
    // before it is bound.
    text("motivo", book.reason.left(4000));
    text("assinado_por", book.signer.left(255));
    query.execSql();
}

// A state without books has no entry in the answer, so look it up with a default of 0. Rows with a
// blank state are left out here, though currentBook reads them as Printing.
QHash<BatchBook::State, int> BatchBoard::counts()
{
    Query query;
    prepare(query, m_database, QStringLiteral("situacoes_lote"));
    query.paramByName(QStringLiteral("lote")).setAsString(m_batch);
    QHash<BatchBook::State, int> counts;
    for (query.open(); !query.eof(); query.next()) {
        const QString state = query.fieldByName(QStringLiteral("situacao")).asString().trimmed();
        if (!state.isEmpty())
            counts.insert(BatchBook::State(state.at(0).toLatin1()),
                          query.fieldByName(QStringLiteral("quantos")).asInteger());
    }
    query.close();
    return counts;
}

QList<BatchBook> BatchBoard::booksOfPeriod(Database &database,
                                           const QDate &first,
                                           const QDate &last)
{
    Query query;
    prepare(query, database, QStringLiteral("livros_lote_periodo"));
    query.paramByName(QStringLiteral("data_inicial")).setAsDate(first);
    query.paramByName(QStringLiteral("data_final")).setAsDate(last);
    return allBooks(query);
}

} // namespace koral
