#include "officialrun.h"

#include "base/error.h"
#include "booknumbering.h"
#include "db/database.h"
#include "db/namedlock.h"
#include "db/outputtarget.h"
#include "db/query.h"
#include "db/statementwait.h"
#include "engine/filedevices.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstring>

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

// A run's numbered pages hold the page.
bool numbered(const OfficialRun &run, const StartNumbers &page)
{
    return !before(page.book, page.page, run.firstBook, run.firstPage)
           && !before(run.lastBook, run.lastPage, page.book, page.page);
}

// The first page of a new book: sheet 1 is its opening term.
constexpr int FirstBookPage = 2;

// Every day a run may cover.
const QDate Always(1900, 1, 1);
const QDate Forever(9999, 12, 31);

// The Crockford alphabet: no I, L, O or U, which read as other characters.
constexpr char CodeAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int CodeLength = 12;

OfficialRun runOfGroup(const BookGroup &group,
                       const QDate &first,
                       const QDate &last,
                       const StartNumbers &firstPage,
                       const StartNumbers &lastPage)
{
    OfficialRun run;
    run.cnpj = group.cnpj;
    run.stateRegistration = group.stateRegistration;
    run.first = first;
    run.last = last;
    run.firstBook = firstPage.book;
    run.firstPage = firstPage.page;
    run.lastBook = lastPage.book;
    run.lastPage = lastPage.page;
    return run;
}

// The page after a run's last: a closed volume is never written again.
StartNumbers nextAfter(const OfficialRun &last)
{
    if (last.closingSheet > 0)
        return { last.lastBook + 1, FirstBookPage };
    return { last.lastBook, last.lastPage + 1 };
}

QString withDashes(const QString &code)
{
    return code.left(4) + u'-' + code.mid(4, 4) + u'-' + code.mid(8, 4);
}

// The name of the group's lock of official runs.
QString lockName(const BookGroup &group)
{
    return QStringLiteral("emissao_oficial_livro/") + group.cnpj + u'/' + group.stateRegistration;
}

const QString BusyStart = QStringLiteral("Outra emissão oficial do livro do grupo de empresas (");

QString busyMessage(const BookGroup &group)
{
    return BusyStart
           + QStringLiteral("%1) está em andamento. Aguarde o fim dela e tente de novo.")
                 .arg(group.describe());
}

// The run that printed furthest: the highest last book and page, the latest recorded of equals.
const OfficialRun *furthest(const QList<OfficialRun> &runs)
{
    const OfficialRun *found = nullptr;
    for (const OfficialRun &run : runs) {
        if (!found || before(found->lastBook, found->lastPage, run.lastBook, run.lastPage)
            || (found->lastBook == run.lastBook && found->lastPage == run.lastPage
                && run.id > found->id))
            found = &run;
    }
    return found;
}

// The run of the latest period, the latest recorded of equals.
const OfficialRun *latest(const QList<OfficialRun> &runs)
{
    const OfficialRun *found = nullptr;
    for (const OfficialRun &run : runs) {
        if (!found || run.last > found->last || (run.last == found->last && run.id > found->id))
            found = &run;
    }
    return found;
}

// Why the days of the period do not follow the last recorded period; empty when they do.
QString dateDisorder(const QDate &first, const QDate &last, const QDate &next)
{
    if (first == next)
        return QString();
    if (first < next)
        return QStringLiteral("O período de %1 a %2 começa antes do fim do último período já "
                              "emitido (%3): o livro segue a ordem das datas.")
            .arg(day(first), day(last), day(next.addDays(-1)));
    const QString skipped
        = next == first.addDays(-1)
              ? QStringLiteral("o dia %1").arg(day(next))
              : QStringLiteral("os dias de %1 a %2").arg(day(next), day(first.addDays(-1)));
    return QStringLiteral("O período de %1 a %2 deixaria %3 sem emissão oficial.")
        .arg(day(first), day(last), skipped);
}

// Why a run starting at the page would not number the sheets in sequence after the group's runs;
// empty when it starts on the page after the last one numbered.
QString pageDisorder(const QList<OfficialRun> &recorded,
                     const OfficialRun &furthestRun,
                     const StartNumbers &next,
                     const StartNumbers &start)
{
    if (start.book == next.book && start.page == next.page)
        return QString();
    const QString startsAt = bookPage(start.book, start.page);
    if (before(start.book, start.page, next.book, next.page)) {
        // The run that numbered the page, when one did.
        for (const OfficialRun &run : recorded) {
            if (numbered(run, start))
                return QStringLiteral("A emissão começaria no %1, que a %2 já numerou: as folhas "
                                      "se repetiriam.")
                    .arg(startsAt, describeRun(run));
        }
        if (furthestRun.closingSheet > 0 && start.book == furthestRun.lastBook)
            return QStringLiteral("A emissão começaria no %1, mas a %2 encerrou o livro %3 com o "
                                  "termo de encerramento na folha %4: um livro encerrado não "
                                  "recebe mais folhas.")
                .arg(startsAt,
                     describeRun(furthestRun),
                     BookNumbering::formatted(furthestRun.lastBook),
                     BookNumbering::formatted(furthestRun.closingSheet));
        return QStringLiteral("A emissão começaria no %1, antes do %2, a última folha já "
                              "numerada: as folhas ficariam fora de ordem.")
            .arg(startsAt, bookPage(furthestRun.lastBook, furthestRun.lastPage));
    }
    if (start.book > next.book && next.page == FirstBookPage)
        return QStringLiteral("A emissão começaria no %1, mas o livro seguinte ao último encerrado "
                              "é o %2: os livros seguem em sequência.")
            .arg(startsAt, BookNumbering::formatted(next.book));
    if (start.book > next.book)
        return QStringLiteral("A emissão começaria no %1, mas o livro %2 não foi encerrado com o "
                              "termo de encerramento: as folhas dele continuam do %3.")
            .arg(startsAt, BookNumbering::formatted(next.book), bookPage(next.book, next.page));
    const QString skipped = start.page - 1 == next.page
                                ? QStringLiteral("a folha %1 ficaria sem numeração")
                                      .arg(BookNumbering::formatted(next.page))
                                : QStringLiteral("as folhas %1 a %2 ficariam sem numeração")
                                      .arg(BookNumbering::formatted(next.page),
                                           BookNumbering::formatted(start.page - 1));
    return QStringLiteral(
               "A emissão começaria no %1, depois do %2, a última folha já numerada: %3.")
        .arg(startsAt, bookPage(furthestRun.lastBook, furthestRun.lastPage), skipped);
}

} // namespace

std::optional<NextRun> nextRun(const QList<OfficialRun> &recorded)
{
    if (recorded.isEmpty())
        return std::nullopt;
    return NextRun { latest(recorded)->last.addDays(1), nextAfter(*furthest(recorded)) };
}

std::optional<QString> runOrderRefusal(const QList<OfficialRun> &recorded,
                                       const QDate &first,
                                       const QDate &last,
                                       const StartNumbers &start)
{
    const std::optional<NextRun> next = nextRun(recorded);
    if (!next)
        return std::nullopt;
    const OfficialRun &byPages = *furthest(recorded);
    const OfficialRun &byDates = *latest(recorded);
    // The last run, and where the next one starts.
    const QString lastRuns
        = byPages.id == byDates.id
              ? QStringLiteral("A última emissão oficial do grupo é a %1").arg(describeRun(byPages))
              : QStringLiteral("As últimas emissões oficiais do grupo são a %1, a do último "
                               "período, e a %2, a da última folha")
                    .arg(describeRun(byDates), describeRun(byPages));
    const QString nextOne
        = QStringLiteral(" %1; a próxima deve começar em %2, no %3.")
              .arg(lastRuns, day(next->first), bookPage(next->start.book, next->start.page));
    // A day is emitted once: the very period again is a reprint, a period that shares days with
    // a run is neither.
    for (const OfficialRun &run : recorded) {
        if (run.first == first && run.last == last)
            return QStringLiteral("O período de %1 a %2 já foi emitido oficialmente: %3. Ele só "
                                  "pode ser reimpresso, com a numeração registrada.")
                .arg(day(first), day(last), describeRun(run));
    }
    for (const OfficialRun &run : recorded) {
        if (run.first <= last && run.last >= first)
            return QStringLiteral("O período de %1 a %2 tem dias em comum com a %3: cada dia do "
                                  "livro é emitido oficialmente uma única vez.")
                       .arg(day(first), day(last), describeRun(run))
                   + nextOne;
    }
    QStringList disorder;
    if (const QString dates = dateDisorder(first, last, next->first); !dates.isEmpty())
        disorder.append(dates);
    if (const QString pages = pageDisorder(recorded, byPages, next->start, start); !pages.isEmpty())
        disorder.append(pages);
    if (disorder.isEmpty())
        return std::nullopt;
    return disorder.join(u' ') + nextOne;
}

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

std::optional<QString> officialRunFilterRefusal(const BookRequest &request)
{
    // In the lists a single 0 lets everything through: it is no filter.
    const auto codes = [](const QString &memo) {
        QStringList codes;
        for (const QString &line : memo.split(u'\n')) {
            const QString code = line.trimmed();
            if (!code.isEmpty() && code != u"0")
                codes.append(code);
        }
        return codes;
    };
    QStringList filters;
    if (const QStringList cfops = codes(request.memoCfop); !cfops.isEmpty())
        filters.append(QStringLiteral("CFOP ") + cfops.join(QStringLiteral(", ")));
    if (const QStringList categories = codes(request.memoCategorias); !categories.isEmpty())
        filters.append(
            (categories.size() == 1 ? QStringLiteral("categoria ") : QStringLiteral("categorias "))
            + categories.join(QStringLiteral(", ")));
    if (!request.uf.trimmed().isEmpty())
        filters.append(QStringLiteral("UF ") + request.uf.trimmed().toUpper());
    if (filters.isEmpty())
        return std::nullopt;
    return QStringLiteral("Uma emissão oficial contém todos os lançamentos do período: ela não "
                          "se faz com filtros (%1). Retire os filtros ou imprima o livro sem a "
                          "emissão oficial.")
        .arg(filters.join(QStringLiteral("; ")));
}

QString newVerificationCode(const BookGroup &group,
                            const QDate &first,
                            const QDate &last,
                            const StartNumbers &start)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QStringLiteral("%1/%2/%3/%4/%5/%6")
                     .arg(group.cnpj,
                          group.stateRegistration,
                          first.toString(Qt::ISODate),
                          last.toString(Qt::ISODate))
                     .arg(start.book)
                     .arg(start.page)
                     .toUtf8());
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(random), sizeof random));
    const QByteArray digest = hash.result();
    // Twelve characters of five bits each: the digest's first 60 bits.
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | quint8(digest.at(i));
    QString code;
    for (int i = 0; i < CodeLength; ++i)
        code.append(QLatin1Char(CodeAlphabet[(bits >> (59 - 5 * i)) & 0x1f]));
    return withDashes(code);
}

QString normalizedVerificationCode(const QString &typed)
{
    QString code;
    for (const QChar c : typed.toUpper()) {
        if (c == u'-' || c.isSpace())
            continue;
        // What a reader may take for a digit is that digit.
        const QChar read = c == u'O' ? u'0' : (c == u'I' || c == u'L') ? u'1' : c;
        if (read.unicode() > 127 || !std::strchr(CodeAlphabet, char(read.unicode())))
            return QString();
        code.append(read);
    }
    return code.size() == CodeLength ? withDashes(code) : QString();
}

QString fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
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

bool isOfficialRunBusy(const QString &message)
{
    return message.startsWith(BusyStart);
}

OfficialRunLock::OfficialRunLock(Database &database, const BookGroup &group)
    : m_lock(NamedLock::tryTake(database, lockName(group)))
{
    if (!m_lock)
        throw Error(busyMessage(group));
}

OfficialRunLock::~OfficialRunLock() = default;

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
    return nextAfter(*last);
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
    return nextAfter(*last);
}

void OfficialRuns::checkNewRun(const QDate &first, const QDate &last, const StartNumbers &start)
{
    const QList<OfficialRun> recorded = BookRecords::runsOverlapping(
        m_database, m_group.cnpj, m_group.stateRegistration, Always, Forever);
    if (const std::optional<QString> refusal = runOrderRefusal(recorded, first, last, start))
        throw Error(*refusal);
}

namespace {

// "A emissão oficial nº 7 (01/03/2026 a 31/03/2026, registrada em 05/04/2026 10:22 por maria)":
// how a settled pending run is named, before its pages are known to stand.
QString describePending(const OfficialRun &run)
{
    return QStringLiteral("A emissão oficial nº %1 (%2 a %3, registrada em %4 por %5)")
        .arg(QString::number(run.id),
             day(run.first),
             day(run.last),
             run.recordedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm")),
             run.user);
}

// A run killed after its file was whole but before the file took its name left the file under
// its temporary name beside the target: it takes the name now, when no file has it. The target
// must still be one an output may go to.
std::optional<QString> publishLeftFile(Database &database, const OfficialRun &run)
{
    if (run.sha256.isEmpty() || run.file.isEmpty() || QFileInfo::exists(run.file))
        return std::nullopt;
    try {
        checkOutputTarget(run.file, database);
    } catch (const Error &) {
        return std::nullopt;
    }
    return publishStaleTemporaryFile(run.file, run.sha256.toLatin1());
}

} // namespace

QStringList OfficialRuns::settlePending()
{
    QStringList settled;
    for (const OfficialRun &run :
         BookRecords::pendingRuns(m_database, m_group.cnpj, m_group.stateRegistration)) {
        const bool whole
            = !run.sha256.isEmpty() && !run.file.isEmpty() && fileSha256(run.file) == run.sha256;
        if (whole) {
            const OfficialRun confirmed = BookRecords::confirm(m_database, run.id);
            settled.append(QStringLiteral("A %1 terminou sem confirmar o registro, mas o arquivo "
                                          "%2 está completo: ela foi confirmada.")
                               .arg(describeRun(confirmed), run.file));
        } else if (const std::optional<QString> left = publishLeftFile(m_database, run)) {
            const OfficialRun confirmed = BookRecords::confirm(m_database, run.id);
            settled.append(QStringLiteral("A %1 terminou antes de dar o nome ao arquivo, que "
                                          "ficou completo em %2: ele foi gravado como %3 e a "
                                          "emissão foi confirmada.")
                               .arg(describeRun(confirmed), *left, run.file));
        } else {
            BookRecords::abandon(m_database, run.id);
            // What the run left under a temporary name is no book of any record now.
            if (!run.file.isEmpty())
                removeStaleTemporaryFiles(run.file);
            settled.append(QStringLiteral("%1 não chegou ao fim: ela foi anulada e as folhas "
                                          "dela serão numeradas de novo.")
                               .arg(describePending(run)));
        }
    }
    return settled;
}

QDate OfficialRuns::volumeSince(const StartNumbers &start)
{
    // The earliest run that printed pages of the book before the start.
    QDate since;
    for (const OfficialRun &run : BookRecords::runsOverlapping(
             m_database, m_group.cnpj, m_group.stateRegistration, Always, Forever)) {
        const bool inTheBook = run.firstBook <= start.book && run.lastBook >= start.book;
        if (inTheBook && before(run.lastBook, run.lastPage, start.book, start.page)
            && (!since.isValid() || run.first < since))
            since = run.first;
    }
    return since;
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

OfficialRunRecording::OfficialRunRecording(Database &database,
                                           const BookGroup &group,
                                           const QDate &first,
                                           const QDate &last,
                                           const StartNumbers &start,
                                           const QString &file)
    : m_database(database)
{
    OfficialRun run = runOfGroup(group, first, last, start, start);
    run.code = newVerificationCode(group, first, last, start);
    run.file = file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath();
    try {
        m_run = BookRecords::begin(database, run);
    } catch (const Error &failure) {
        throw Error(QStringLiteral("A emissão oficial não pode ser registrada neste banco de "
                                   "dados: %1")
                        .arg(failure.message()));
    }
}

OfficialRunRecording::~OfficialRunRecording()
{
    if (m_confirmed || m_published)
        return;
    // Also after a cancel: the record must not stay pending.
    const UnwatchedStatements cleanUp;
    try {
        BookRecords::abandon(m_database, m_run.id);
    } catch (const Error &) {
        // Left pending: the next run of the group finds no file of it and abandons it.
    }
}

void OfficialRunRecording::complete(const StartNumbers &firstPage,
                                    const StartNumbers &lastPage,
                                    int closingSheet,
                                    const QString &sha256)
{
    OfficialRun run = m_run;
    run.firstBook = firstPage.book;
    run.firstPage = firstPage.page;
    run.lastBook = lastPage.book;
    run.lastPage = lastPage.page;
    run.closingSheet = closingSheet;
    run.sha256 = sha256;
    BookRecords::complete(m_database, run);
    m_run = run;
}

OfficialRun OfficialRunRecording::confirm()
{
    m_run = BookRecords::confirm(m_database, m_run.id);
    m_confirmed = true;
    return m_run;
}

OfficialRun OfficialRuns::record(const QDate &first,
                                 const QDate &last,
                                 const StartNumbers &firstPage,
                                 const StartNumbers &lastPage)
{
    return BookRecords::record(m_database, runOfGroup(m_group, first, last, firstPage, lastPage));
}

} // namespace koral
