#include "officialrun.h"

#include "base/error.h"
#include "booknumbering.h"
#include "db/database.h"
#include "db/query.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace koral {

namespace {

QString day(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString bookPage(int book, int page)
{
    return QStringLiteral("livro %1, folha %2")
        .arg(BookNumbering::formatted(book), BookNumbering::formatted(page));
}

bool before(int book, int page, int otherBook, int otherPage)
{
    return book < otherBook || (book == otherBook && page < otherPage);
}

void bindGroup(Query &query, const BookGroup &group)
{
    query.paramByName(QStringLiteral("cnpj")).setAsString(group.cnpj);
    query.paramByName(QStringLiteral("inscricao_estadual")).setAsString(group.stateRegistration);
}

// The answer of a statement that takes or releases the group's lock on the server.
bool serverLock(Database &database,
                const QString &statement,
                const QString &column,
                const BookGroup &group)
{
    Query query;
    query.setDatabaseName(database.databaseName());
    query.loadSql(statement);
    bindGroup(query, group);
    query.open();
    const QString answer = query.fieldByName(column).asString().trimmed();
    query.close();
    return answer == u"1" || answer.compare(u"true", Qt::CaseInsensitive) == 0;
}

// The locks this process holds: groups of an embedded database that has no file of its own, and
// the server's locks by session.
QMutex heldMutex;
QSet<QString> held;

QString groupKey(const BookGroup &group)
{
    return group.cnpj + u'/' + group.stateRegistration;
}

// Where in the lock file a group's byte lies: a 62-bit number made from the group, so that two
// groups practically never share one.
off_t groupOffset(const BookGroup &group)
{
    const QByteArray digest = QCryptographicHash::hash(
        (QStringLiteral("emissao_oficial_livro/") + groupKey(group)).toUtf8(),
        QCryptographicHash::Sha256);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(digest.at(i));
    return off_t(value & 0x3fff'ffff'ffff'ffffULL);
}

QString busyMessage(const BookGroup &group)
{
    return QStringLiteral("Outra emissão oficial do livro do grupo de empresas (%1) está em "
                          "andamento. Aguarde o fim dela e tente de novo.")
        .arg(group.describe());
}

} // namespace

QString BookGroup::describe() const
{
    if (stateRegistration.isEmpty())
        return QStringLiteral("CNPJ %1").arg(cnpj);
    return QStringLiteral("CNPJ %1, IE %2").arg(cnpj, stateRegistration);
}

std::optional<BookGroup> bookGroup(Database &database, int company)
{
    Query query;
    query.setDatabaseName(database.databaseName());
    query.loadSql(QStringLiteral("grupo_livro"));
    query.paramByName(QStringLiteral("codigo_empresa")).setAsInteger(company);
    query.open();
    if (query.isEmpty())
        return std::nullopt;
    BookGroup group;
    group.cnpj = query.fieldByName(QStringLiteral("cnpj")).asString().trimmed();
    group.stateRegistration
        = query.fieldByName(QStringLiteral("inscricao_estadual")).asString().trimmed();
    query.close();
    return group;
}

QString describeRun(const OfficialRun &run)
{
    const QString pages = run.firstBook == run.lastBook
                              ? QStringLiteral("livro %1, folhas %2 a %3")
                                    .arg(BookNumbering::formatted(run.firstBook),
                                         BookNumbering::formatted(run.firstPage),
                                         BookNumbering::formatted(run.lastPage))
                              : QStringLiteral("do %1 ao %2")
                                    .arg(bookPage(run.firstBook, run.firstPage),
                                         bookPage(run.lastBook, run.lastPage));
    return QStringLiteral("emissão oficial nº %1 (%2 a %3, %4, registrada em %5 por %6)")
        .arg(QString::number(run.id),
             day(run.first),
             day(run.last),
             pages,
             run.recordedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm")),
             run.user);
}

QString reprintMismatch(const OfficialRun &run, const StartNumbers &lastPage)
{
    if (lastPage.book == run.lastBook && lastPage.page == run.lastPage)
        return QString();
    return QStringLiteral("A reimpressão terminou no %1; a %2 terminou no %3. Os lançamentos do "
                          "período mudaram depois da emissão oficial.")
        .arg(bookPage(lastPage.book, lastPage.page),
             describeRun(run),
             bookPage(run.lastBook, run.lastPage));
}

OfficialRunLock::OfficialRunLock(Database &database, const BookGroup &group)
    : m_database(database)
    , m_group(group)
{
    if (database.dialect() != Dialect::Sqlite) {
        // The server's lock is the session's and counts again for the session that holds it:
        // a second run of this session is told apart here.
        const QString key = database.connection().connectionName() + u'|' + groupKey(group);
        const QMutexLocker locker(&heldMutex);
        if (held.contains(key)
            || !serverLock(database,
                           QStringLiteral("trava_emissao_oficial"),
                           QStringLiteral("travada"),
                           group))
            throw Error(busyMessage(group));
        held.insert(key);
        m_serverKey = key;
        return;
    }
    Query where;
    where.setDatabaseName(database.databaseName());
    where.loadSql(QStringLiteral("arquivo_koral"));
    where.open();
    const QString file
        = where.isEmpty() ? QString() : where.fieldByName(QStringLiteral("arquivo")).asString();
    where.close();
    if (file.isEmpty()) {
        // A database in memory is this process's alone.
        const QMutexLocker locker(&heldMutex);
        if (held.contains(groupKey(group)))
            throw Error(busyMessage(group));
        held.insert(groupKey(group));
        return;
    }
    // A lock on one byte of a file beside the database's, per open file: it keeps other
    // processes and other connections of this one apart, and the system drops it with the file.
    const QString lockPath = QFileInfo(file).absoluteFilePath() + QStringLiteral(".emissoes.lock");
    m_file = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_file < 0)
        throw Error(QStringLiteral("Não foi possível abrir %1 para reservar a emissão oficial: %2.")
                        .arg(lockPath, QString::fromLocal8Bit(std::strerror(errno))));
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = groupOffset(group);
    range.l_len = 1;
    if (::fcntl(m_file, F_OFD_SETLK, &range) != 0) {
        const int reason = errno;
        ::close(m_file);
        m_file = -1;
        if (reason == EAGAIN || reason == EACCES)
            throw Error(busyMessage(group));
        throw Error(QStringLiteral("Não foi possível reservar a emissão oficial em %1: %2.")
                        .arg(lockPath, QString::fromLocal8Bit(std::strerror(reason))));
    }
}

OfficialRunLock::~OfficialRunLock()
{
    if (m_file >= 0) {
        ::close(m_file);
        return;
    }
    try {
        const QMutexLocker locker(&heldMutex);
        if (m_serverKey.isEmpty()) {
            held.remove(groupKey(m_group));
        } else {
            held.remove(m_serverKey);
            serverLock(m_database,
                       QStringLiteral("libera_emissao_oficial"),
                       QStringLiteral("liberada"),
                       m_group);
        }
    } catch (const Error &) {
        // A session that broke has no locks left to release.
    }
}

OfficialRuns::OfficialRuns(Database &database, BookGroup group)
    : m_database(database)
    , m_group(std::move(group))
{ }

StartNumbers OfficialRuns::continuing()
{
    const std::optional<OfficialRun> last
        = BookRecords::lastRun(m_database, m_group.cnpj, m_group.stateRegistration);
    if (!last)
        throw Error(QStringLiteral("O grupo de empresas (%1) não tem emissão oficial registrada "
                                   "de onde continuar: informe o livro e a folha.")
                        .arg(m_group.describe()));
    return { last->lastBook, last->lastPage + 1 };
}

std::optional<StartNumbers> OfficialRuns::proposed(const QDate &start)
{
    if (!start.isValid())
        return std::nullopt;
    const QList<OfficialRun> holding = BookRecords::runsOverlapping(
        m_database, m_group.cnpj, m_group.stateRegistration, start, start);
    if (!holding.isEmpty())
        return StartNumbers { holding.first().firstBook, holding.first().firstPage };
    const std::optional<OfficialRun> last
        = BookRecords::lastRun(m_database, m_group.cnpj, m_group.stateRegistration);
    if (!last)
        return std::nullopt;
    return StartNumbers { last->lastBook, last->lastPage + 1 };
}

void OfficialRuns::checkNewRun(const QDate &first, const QDate &last, const StartNumbers &start)
{
    const QList<OfficialRun> overlapping = BookRecords::runsOverlapping(
        m_database, m_group.cnpj, m_group.stateRegistration, first, last);
    if (!overlapping.isEmpty())
        throw Error(
            QStringLiteral("O período de %1 a %2 já foi emitido oficialmente: %3. Ele só pode ser "
                           "reimpresso, com a numeração registrada.")
                .arg(day(first), day(last), describeRun(overlapping.first())));
    const std::optional<OfficialRun> recorded
        = BookRecords::lastRun(m_database, m_group.cnpj, m_group.stateRegistration);
    if (recorded
        && !before(recorded->lastBook, recorded->lastPage, int(start.book), int(start.page)))
        throw Error(QStringLiteral("A emissão começaria no %1, que a %2 já numerou: as folhas se "
                                   "repetiriam. Continue do %3.")
                        .arg(bookPage(start.book, start.page),
                             describeRun(*recorded),
                             bookPage(recorded->lastBook, recorded->lastPage + 1)));
}

OfficialRun OfficialRuns::reprinted(const QDate &first, const QDate &last)
{
    const QList<OfficialRun> overlapping = BookRecords::runsOverlapping(
        m_database, m_group.cnpj, m_group.stateRegistration, first, last);
    for (const OfficialRun &run : overlapping) {
        if (run.first == first && run.last == last)
            return run;
    }
    if (overlapping.isEmpty())
        throw Error(QStringLiteral("Não há emissão oficial do período de %1 a %2 do grupo de "
                                   "empresas (%3) para reimprimir.")
                        .arg(day(first), day(last), m_group.describe()));
    throw Error(QStringLiteral("O período de %1 a %2 não é o de uma emissão oficial: ele coincide "
                               "em parte com a %3. Reimprima o período registrado.")
                    .arg(day(first), day(last), describeRun(overlapping.first())));
}

OfficialRun OfficialRuns::record(const QDate &first,
                                 const QDate &last,
                                 const StartNumbers &firstPage,
                                 const StartNumbers &lastPage)
{
    OfficialRun run;
    run.cnpj = m_group.cnpj;
    run.stateRegistration = m_group.stateRegistration;
    run.first = first;
    run.last = last;
    run.firstBook = firstPage.book;
    run.firstPage = firstPage.page;
    run.lastBook = lastPage.book;
    run.lastPage = lastPage.page;
    return BookRecords::record(m_database, run);
}

} // namespace koral
