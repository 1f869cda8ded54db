// The rules of official runs over a company group's records: where a run carries on from, what
// the window proposes, which runs are refused, what a reprint takes, and the lock that keeps two
// runs of one group apart, on both engines.

#include "base/error.h"
#include "book/officialrun.h"
#include "db/database.h"
#include "db/namedlock.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace koral;

namespace {

// The two groups differ only in the state registration, so a lookup or a lock that used the CNPJ
// alone would mix them up.
const BookGroup Group { QStringLiteral("11222333000181"), QStringLiteral("110042490114") };
const BookGroup SameCnpjOtherRegistration { QStringLiteral("11222333000181"),
                                            QStringLiteral("110042490220") };

const QDate January(2026, 1, 1);
const QDate February(2026, 2, 1);
const QDate March(2026, 3, 1);
const QDate April(2026, 4, 1);

QDate endOf(const QDate &month)
{
    // Expects the first day of a month: 2026-02-01 goes to 2026-03-01 and one day back to
    // 2026-02-28. From another day it would not give the end of the month.
    return month.addMonths(1).addDays(-1);
}

// What a call answered: its numbers, or the start of its refusal.
QString outcome(const std::function<QString()> &call)
{
    // Turning a refusal into text lets one expected column hold both results and refusals. Only
    // Error is caught, so another exception still fails the test.
    try {
        return call();
    } catch (const Error &refused) {
        return QStringLiteral("refused: ") + refused.message();
    }
}

// Whether the answer holds the expected parts between "…" in their order, the first at its start.
bool matches(const QString &answer, const QString &expected)
{
    // The parts left out by "…" are those that change from run to run, such as the time of
    // recording, or that a row is not about. The last part need not end the answer: "ab…d" matches
    // "abcde", with "ab" found at 0, "d" at 3 and the "e" ignored.
    qsizetype from = 0;
    const QStringList parts = expected.split(u'…');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qsizetype at = answer.indexOf(parts.at(i), from);
        if (at < 0 || (i == 0 && at != 0))
            return false;
        // The search goes on behind the part just found, so two parts cannot match the same
        // letters.
        from = at + parts.at(i).size();
    }
    return true;
}

QString numbers(const StartNumbers &start)
{
    // Book and page are written without padding, as in the call column: book 2, page 13 is "2/13".
    return QStringLiteral("%1/%2").arg(start.book).arg(start.page);
}

} // namespace

// Each row gets its own database through open(), and second() adds another session on it for the
// lock tests. The rules are written as a small command language: a row's call is split into words,
// run against recorded periods, and its answer compared as text. The locks are checked by the
// lifetime of their objects, since leaving a block is what releases them.
class tst_OfficialRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        // The second session goes first, because it works on a connection that the fixture opened.
        m_second.reset();
        m_fixture.reset();
    }
    void rules_data();
    void rules();
    void lockKeepsRunsOfOneGroupApart_data() { koraltest::addEngineRows(); }
    void lockKeepsRunsOfOneGroupApart();
    void namedLocksShareOrExclude_data() { koraltest::addEngineRows(); }
    void namedLocksShareOrExclude();
    void groupOfACompany_data() { koraltest::addEngineRows(); }
    void groupOfACompany();

private:
    // Replaces the fixture, so it is called once at the start of a test. The reference it returns
    // is good until cleanup().
    Database &open(const QString &engine)
    {
        m_fixture = std::make_unique<koraltest::HostFixture>(engine);
        return m_fixture->createAsDataBase();
    }
    // A second session on the same database, as a second process would have.
    Database &second()
    {
        // Needs open() to have run, as the connection comes from the fixture. Its own connection
        // name makes it a separate session, which the lock tests depend on.
        const QSqlDatabase connection = m_fixture->open(QStringLiteral("second-session"));
        m_second = std::make_unique<Database>();
        m_second->setDatabaseName(QStringLiteral("Second_Base"));
        m_second->adopt(connection.connectionName());
        return *m_second;
    }

    // Members are destroyed in reverse order, so the second session goes before the fixture here
    // too, as in cleanup().
    std::unique_ptr<koraltest::HostFixture> m_fixture;
    std::unique_ptr<Database> m_second;
};

void tst_OfficialRun::rules_data()
{
    QTest::addColumn<QString>("engine");
    // A call is made of blank-separated words: a word for the state of March (gap, closed or
    // pending) or the word "other" for the second group, both optional, then the action with its
    // dates and, for a new run, book/page. In "closed new 2026-04-01 2026-04-30 3/2" March was
    // closed, and April is to start in book 3 on page 2.
    QTest::addColumn<QString>("call");
    // Numbers as book/page, "accepted", or the refusal's message after "refused: ".
    QTest::addColumn<QString>("expected");
    // Recorded: January (book 1, pages 2-240) and February (book 1, 241 - book 2, 12). An
    // expected answer's parts between "…" are found in that order, the first at the start.
    const QList<std::array<const char *, 3>> rows = {
        { "carrying on starts after the last page recorded", "continuing", "2/13" },
        { "a day of a recorded period proposes its numbers again", "proposed 2026-02-10", "1/241" },
        { "a day after every record proposes carrying on", "proposed 2026-03-01", "2/13" },
        { "the next day on the next page is accepted",
          "new 2026-03-01 2026-03-31 2/13",
          "accepted" },
        { "a new book while the last one is open is refused",
          "new 2026-03-01 2026-03-31 3/2",
          "refused: A emissão começaria no livro 003, folha 002, mas o livro 002 não foi "
          "encerrado com o termo de encerramento: as folhas dele continuam do livro 002, folha "
          "013. A última emissão oficial do grupo é a emissão oficial nº 2 (01/02/2026 a "
          "28/02/2026, do livro 001, folha 241 ao livro 002, folha 012, registrada em …; a "
          "próxima deve começar em 01/03/2026, no livro 002, folha 013." },
        { "the very period recorded again is a reprint",
          "new 2026-02-01 2026-02-28 2/13",
          "refused: O período de 01/02/2026 a 28/02/2026 já foi emitido oficialmente: emissão "
          "oficial nº 2 (01/02/2026 a 28/02/2026, …Ele só pode ser reimpresso" },
        // It never was emitted as such: it shares days with a run, which the message names.
        { "a period that shares a day with a recorded one is refused, naming it",
          "new 2026-02-28 2026-03-31 2/13",
          "refused: O período de 28/02/2026 a 31/03/2026 tem dias em comum com a emissão oficial "
          "nº 2 (01/02/2026 a 28/02/2026, do livro 001, folha 241 ao livro 002, folha 012, "
          "registrada em …: cada dia do livro é emitido oficialmente uma única vez. …a próxima "
          "deve começar em 01/03/2026, no livro 002, folha 013." },
        { "an earlier period is refused, though its pages would follow",
          "new 2025-12-01 2025-12-31 2/13",
          "refused: O período de 01/12/2025 a 31/12/2025 começa antes do fim do último período "
          "já emitido (28/02/2026): o livro segue a ordem das datas. A última emissão oficial do "
          "grupo é a emissão oficial nº 2 (…; a próxima deve começar em 01/03/2026, no livro "
          "002, folha 013." },
        { "a gap of one day is refused",
          "new 2026-03-02 2026-03-31 2/13",
          "refused: O período de 02/03/2026 a 31/03/2026 deixaria o dia 01/03/2026 sem emissão "
          "oficial. A última emissão oficial …a próxima deve começar em 01/03/2026" },
        { "a gap of a month and of pages is refused for both",
          "new 2026-04-01 2026-04-30 2/20",
          "refused: O período de 01/04/2026 a 30/04/2026 deixaria os dias de 01/03/2026 a "
          "31/03/2026 sem emissão oficial. A emissão começaria no livro 002, folha 020, depois "
          "do livro 002, folha 012, a última folha já numerada: as folhas 013 a 019 ficariam sem "
          "numeração. …a próxima deve começar em 01/03/2026, no livro 002, folha 013." },
        { "a page skipped is refused",
          "new 2026-03-01 2026-03-31 2/14",
          "refused: A emissão começaria no livro 002, folha 014, depois do livro 002, folha 012, "
          "a última folha já numerada: a folha 013 ficaria sem numeração." },
        { "a start on the last page recorded would repeat it",
          "new 2026-03-01 2026-03-31 2/12",
          "refused: A emissão começaria no livro 002, folha 012, que a emissão oficial nº 2" },
        { "a start before the last page recorded would repeat pages",
          "new 2026-03-01 2026-03-31 1/300",
          "refused: A emissão começaria no livro 001, folha 300" },
        { "a start in a gap no run numbered names the last page numbered, not a run without it",
          "gap new 2026-04-01 2026-04-30 2/20",
          "refused: A emissão começaria no livro 002, folha 020, antes do livro 002, folha 060, a "
          "última folha já numerada: as folhas ficariam fora de ordem. A última emissão oficial "
          "do grupo é a emissão oficial nº 3 (01/03/2026 a 31/03/2026, livro 002, folhas 050 a "
          "060, …; a próxima deve começar em 01/04/2026, no livro 002, folha 061." },
        { "a closed volume is continued in the next book", "closed continuing", "3/2" },
        { "after a closed volume the next run starts on page 2 of the next book",
          "closed new 2026-04-01 2026-04-30 3/2",
          "accepted" },
        { "a start in a closed volume is refused, naming its closing term",
          "closed new 2026-04-01 2026-04-30 2/22",
          "refused: A emissão começaria no livro 002, folha 022, mas a emissão oficial nº 3 …"
          "encerrou o livro 002 com o termo de encerramento na folha 021" },
        { "after a closed volume a book skipped is refused",
          "closed new 2026-04-01 2026-04-30 4/2",
          "refused: A emissão começaria no livro 004, folha 002, mas o livro seguinte ao último "
          "encerrado é o 003: os livros seguem em sequência. …a próxima deve começar em "
          "01/04/2026, no livro 003, folha 002." },
        { "a pending run is not carried on from", "pending continuing", "2/13" },
        { "a pending run's period and pages are the next run's",
          "pending new 2026-03-01 2026-03-31 2/13",
          "accepted" },
        { "a reprint takes the numbers of its period", "reprint 2026-01-01 2026-01-31", "1/2" },
        { "a reprint of part of a recorded period is refused",
          "reprint 2026-01-01 2026-01-15",
          "refused: O período de 01/01/2026 a 15/01/2026 não é o de uma emissão oficial" },
        { "a reprint of a period never recorded is refused",
          "reprint 2026-03-01 2026-03-31",
          "refused: Não há emissão oficial do período de 01/03/2026 a 31/03/2026" },
        { "another registration of the same CNPJ has records of its own",
          "other continuing",
          "refused: O grupo de empresas (CNPJ 11222333000181, IE 110042490220) não tem emissão "
          "oficial registrada" },
        // A book carried on from another system: any period, any book and page.
        { "a group's first run starts anywhere",
          "other new 2025-06-10 2025-07-20 7/300",
          "accepted" },
    };
    // The same rows run on both engines, so a difference between them shows as a failure in one
    // only.
    for (const char *engine : { "sqlite", "postgres" }) {
        for (const auto &[why, call, expected] : rows)
            QTest::addRow("%s: %s", engine, why) << engine << call << expected;
    }
}

void tst_OfficialRun::rules()
{
    QFETCH(QString, engine);
    QFETCH(QString, call);
    QFETCH(QString, expected);
    KORAL_REQUIRE_ENGINE(engine);
    Database &db = open(engine);
    // The common start of all rows. The last page recorded is book 2, page 12, on 28 February, so
    // an unbroken next run begins on 1 March at 2/13.
    OfficialRuns runs(db, Group);
    // The arguments are the first and last day, then the first and last book and page: January
    // takes book 1 from page 2 to page 240.
    runs.record(January, endOf(January), { 1, 2 }, { 1, 240 });
    runs.record(February, endOf(February), { 1, 241 }, { 2, 12 });

    QStringList words = call.split(u' ');
    // March: after a gap, closed by its closing term, or begun and never confirmed.
    const QString march = words.first();
    // The word is kept as a copy, since it is still needed after its removal from the list.
    // Without the removal the dates below would be looked up one place too far left.
    if (march == u"gap" || march == u"closed" || march == u"pending") {
        words.removeFirst();
        // March is written through BookRecords and not through the rules under test, which makes
        // it possible to set up a gap in the numbering or a run left unfinished.
        OfficialRun run;
        run.cnpj = Group.cnpj;
        run.stateRegistration = Group.stateRegistration;
        run.first = QDate(2026, 3, 1);
        run.last = endOf(run.first);
        run.firstBook = run.lastBook = 2;
        // With "gap" March takes pages 50 to 60, leaving 13 to 49 without a run. Otherwise it
        // follows February directly, from 13 to 20.
        run.firstPage = march == u"gap" ? 50 : 13;
        run.lastPage = march == u"gap" ? 60 : 20;
        // The closing term stands on the sheet after the last page, 21 after 20. Zero means that
        // the volume was not closed.
        run.closingSheet = march == u"closed" ? 21 : 0;
        // A run begun but not recorded must not count: the "pending" rows still expect 2/13 as the
        // next start, as if March did not exist.
        if (march == u"pending")
            BookRecords::begin(db, run);
        else
            BookRecords::record(db, run);
    }
    // The words are read at the time of the call, after the optional first word is gone, so the
    // action is word 0 and its dates are words 1 and 2.
    const auto date = [&](int i) {
        return QDate::fromString(words.at(i), Qt::ISODate);
    };
    // The whole call runs inside outcome(), so a refusal from whichever action the row names
    // becomes an answer to compare.
    const QString answer = outcome([&]() -> QString {
        // The second group lives in the same database as the recorded runs, so it shows that none
        // of them is taken for its own.
        OfficialRuns other(db, SameCnpjOtherRegistration);
        OfficialRuns &group = words.first() == u"other" ? other : runs;
        if (words.first() == u"other")
            words.removeFirst();
        if (words.first() == u"continuing")
            return numbers(group.continuing());
        if (words.first() == u"proposed") {
            // No proposal is a normal answer, written as "none", and differs from a refusal.
            const std::optional<StartNumbers> proposal = runs.proposed(date(1));
            return proposal ? numbers(*proposal) : QStringLiteral("none");
        }
        if (words.first() == u"reprint") {
            // A reprint needs the exact period of a recorded run and answers with that run's first
            // numbers, 1/2 for January.
            const OfficialRun run = runs.reprinted(date(1), date(2));
            return numbers({ run.firstBook, run.firstPage });
        }
        // Splits "2/13" into book 2 and page 13.
        const QStringList start = words.at(3).split(u'/');
        // The check has no result to compare: returning at all means the run is accepted, and a
        // refusal comes as an Error that outcome() turns into text.
        group.checkNewRun(date(1), date(2), { start.at(0).toInt(), start.at(1).toInt() });
        return QStringLiteral("accepted");
    });
    QVERIFY2(matches(answer, expected), qPrintable(answer));
}

void tst_OfficialRun::lockKeepsRunsOfOneGroupApart()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    // Two sessions on one database stand for two programs that start an official run at the same
    // time.
    Database &first = open(engine);
    Database &other = second();
    {
        // The lock lasts as long as this object, so the end of the block is the end of the first
        // run.
        const OfficialRunLock held(first, Group);
        // Another session of the same group is refused while the first holds the group...
        try {
            // The constructor throws when the group is taken; it does not wait for the lock. The
            // message has to name the group, so that the user knows which run is in the way.
            const OfficialRunLock refused(other, Group);
            QFAIL("a second run of the group took the lock");
        } catch (const Error &busy) {
            QVERIFY2(
                busy.message().contains("Outra emissão oficial do livro do grupo de empresas (CNPJ "
                                        "11222333000181, IE 110042490114) está em andamento"),
                qPrintable(busy.message()));
        }
        // ... and so is another run of this session: it does not take the lock twice.
        bool again = true;
        // Asked from the session that already holds the lock. An engine's own lock may let its
        // holder in again, which would allow two runs of a group within one program.
        try {
            const OfficialRunLock twice(first, Group);
        } catch (const Error &) {
            again = false;
        }
        QVERIFY(!again);
        // Another group goes on.
        const OfficialRunLock otherGroup(other, SameCnpjOtherRegistration);
    }
    // Released with the first run.
    const OfficialRunLock after(other, Group);
}

// The locks batches meet by: an exclusive one keeps every other holder out, shared ones let each
// other in and keep an exclusive one out; looking takes nothing, and a lock refused leaves
// nothing held behind.
void tst_OfficialRun::namedLocksShareOrExclude()
{
    // Tests NamedLock by itself, with a free name, looking and taking from both sessions. The
    // order matters: each refusal is followed by a look or another try that would reveal a lock
    // lost or left behind.
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    Database &first = open(engine);
    Database &other = second();
    using Mode = koral::NamedLock::Mode;
    const QString name = QStringLiteral("lote/teste");
    // Nothing holds the name yet, so a later true answer comes from the lock taken here.
    QVERIFY(!koral::NamedLock::isHeld(other, name));
    {
        // Without a mode the lock is exclusive. The result is kept in a variable because the lock
        // lives as long as it does.
        const auto exclusive = koral::NamedLock::tryTake(first, name);
        QVERIFY(exclusive);
        QVERIFY(koral::NamedLock::isHeld(other, name));
        // The exclusive lock shuts out both modes from the other session and also a second try
        // from the session that holds it.
        QVERIFY(!koral::NamedLock::tryTake(other, name));
        QVERIFY(!koral::NamedLock::tryTake(other, name, Mode::Shared));
        QVERIFY(!koral::NamedLock::tryTake(first, name));
        // The refusals gave nothing back.
        QVERIFY(koral::NamedLock::isHeld(other, name));
        // Tried again after the refusals, one of which came from the holder's own session: a
        // refused try that released the name on its way out would let this one succeed.
        QVERIFY(!koral::NamedLock::tryTake(other, name));
        // Names do not affect each other. This lock is a temporary and is given back at the end of
        // the statement.
        QVERIFY(koral::NamedLock::tryTake(other, QStringLiteral("lote/outro")));
    }
    // Seen from the other session, the name is free as soon as the block ends.
    QVERIFY(!koral::NamedLock::isHeld(other, name));
    {
        // Both sessions hold the name at once here, which only the shared mode allows.
        const auto shared = koral::NamedLock::tryTake(first, name, Mode::Shared);
        const auto alsoShared = koral::NamedLock::tryTake(other, name, Mode::Shared);
        QVERIFY(shared && alsoShared);
        // Looking counts shared holders as well, and here the session that asks is itself one of
        // them.
        QVERIFY(koral::NamedLock::isHeld(first, name));
        QVERIFY(!koral::NamedLock::tryTake(other, name));
    }
    QVERIFY(!koral::NamedLock::isHeld(first, name));
    // An exclusive lock can be taken only if both shared ones are gone and the refused try in the
    // block left nothing behind.
    QVERIFY(koral::NamedLock::tryTake(other, name));
}

void tst_OfficialRun::groupOfACompany()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    Database &db = open(engine);
    // The rows are written through the fixture's own connection and read through bookGroup() in
    // the same database.
    QSqlQuery insert(QSqlDatabase::database(QStringLiteral("fixture-data-base")));
    // Three cases: company 1 has both registrations, company 2 has no state registration, and
    // company 9 exists but is left out of the permitted companies below.
    QVERIFY(insert.exec(
        "insert into koral_fis.empresa (codigo_empresa, razao_social, cgc, inscricao_estadual, "
        "uf, tipo_pessoa, incide_ipi) values (1, 'Indústria', '11222333000181', "
        "'110042490114', 'SP', 'J', '1'), (2, 'Sem IE', '22333444000106', null, 'RJ', 'J', "
        "'0'), (9, 'Restrita', '44555666000140', '1', 'SP', 'J', '1')"));
    // Without these rows companies 1 and 2 would be as invisible as company 9, which differs from
    // them in not being listed here.
    QVERIFY(insert.exec("insert into koral.empresas_permitidas (codigo_empresa) values (1), (2)"));

    const std::optional<BookGroup> trimmed = bookGroup(db, 1);
    QVERIFY(trimmed);
    QCOMPARE(trimmed->cnpj, u"11222333000181");
    QCOMPARE(trimmed->stateRegistration, u"110042490114");
    const std::optional<BookGroup> none = bookGroup(db, 2);
    QVERIFY(none);
    // A null state registration becomes an empty text, and the group's description then leaves out
    // the IE part altogether.
    QCOMPARE(none->stateRegistration, u"");
    QCOMPARE(none->describe(), u"CNPJ 22333444000106");
    // Not the user's to see, and not there at all.
    QVERIFY(!bookGroup(db, 9));
    QVERIFY(!bookGroup(db, 7));
}

QTEST_MAIN(tst_OfficialRun)
#include "tst_officialrun.moc"
