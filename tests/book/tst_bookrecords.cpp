// The library's own records of the book: the term data of an establishment and the official
// runs of a company group.

#include "base/error.h"
#include "book/bookrecords.h"
#include "book/officialrun.h"
#include "db/database.h"
#include "db/hostconnection.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace koral;

namespace {

// Name of the connection on which the helpers below run plain SQL, beside the Database that
// BookRecords works with. Tests use it only after open() has built the fixture.
const QString dataBaseConnection = QStringLiteral("fixture-data-base");

// For setup statements that have to succeed: a failure throws with the statement and the driver's
// text. Where a refusal is the thing being tested, failure() is used instead, which returns the
// text.
void exec(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(dataBaseConnection));
    if (!query.exec(statement))
        throw Error(statement + QStringLiteral(": ") + query.lastError().text());
}

// Meant for a select of one value. value(0) gives an empty string when there is no row, so a
// comparison fails with a readable difference instead of reading past the list.
QString scalar(const QString &select)
{
    const QStringList rows
        = koraltest::canonicalRows(QSqlDatabase::database(dataBaseConnection), select);
    return rows.value(0);
}

// Fills only the group, the period and the page range. The id, state, user, time, file and hash
// keep their defaults, and the texts are passed on untouched, which recordRoundTrip() relies on to
// hand in blanks around them.
OfficialRun run(const QString &cnpj,
                const QString &registration,
                const QDate &first,
                const QDate &last,
                int firstBook,
                int firstPage,
                int lastBook,
                int lastPage)
{
    OfficialRun r;
    r.cnpj = cnpj;
    r.stateRegistration = registration;
    r.first = first;
    r.last = last;
    r.firstBook = firstBook;
    r.firstPage = firstPage;
    r.lastBook = lastBook;
    r.lastPage = lastPage;
    return r;
}

// The term data of an establishment with every field filled and right.
TermData completeTermData()
{
    // The starting point of the missing and invalid field tests, which spoil single fields of it,
    // so every value must pass both checks. The CPF has true check digits: its first nine digits
    // weighted 10 down to 2 sum to 238, 238 mod 11 is 7, and 11 - 7 = 4 is the tenth digit.
    TermData data;
    data.stored = true;
    data.address = QStringLiteral("Rua da Mooca, 421 - Mooca");
    data.city = QStringLiteral("São Paulo");
    data.state = QStringLiteral("SP");
    data.postalCode = QStringLiteral("03104339");
    data.nire = QStringLiteral("35239424748");
    data.nireDate = QDate(2009, 5, 30);
    data.responsibleName = QStringLiteral("Patrícia Barbosa Almeida");
    data.responsibleCpf = QStringLiteral("43703598646");
    data.accountantName = QStringLiteral("Carlos Almeida Gonçalves");
    data.accountantCrc = QStringLiteral("1SP610748/O-0");
    data.place = QStringLiteral("São Paulo");
    return data;
}

// The text field of the term data kept in a column of koral.dados_termo_livro; null for another.
QString *termField(TermData &data, const QString &column)
{
    // Pairs each column name with a pointer into the caller's object, so writing through the
    // result changes that object. The date of the registry number is not text and is not here;
    // missingFields() handles it before calling this.
    const std::pair<const char *, QString *> fields[] = {
        { "endereco", &data.address },
        { "cidade", &data.city },
        { "uf", &data.state },
        { "cep", &data.postalCode },
        { "nire", &data.nire },
        { "responsavel", &data.responsibleName },
        { "cpf_responsavel", &data.responsibleCpf },
        { "contador", &data.accountantName },
        { "crc_contador", &data.accountantCrc },
        { "local_assinatura", &data.place },
    };
    for (const auto &[name, field] : fields) {
        if (column == QLatin1String(name))
            return field;
    }
    return nullptr;
}

// A run reduced to one comparable text, such as 2026-01-01..2026-01-31, so that a list of runs can
// be compared in order as a QStringList.
QString period(const OfficialRun &r)
{
    return r.first.toString(Qt::ISODate) + u".." + r.last.toString(Qt::ISODate);
}

// pendingInsert() spells these first two values out again inside its SQL. If one changes here, the
// statement must change too, or its runs would fall into another group and no longer clash with
// the recorded ones.
const QString cnpj = QStringLiteral("11222333000181");
const QString registration = QStringLiteral("110042490114");
// Shares the CNPJ with the registration above, so the tests can show that a group is the pair of
// both and not the CNPJ alone.
const QString otherRegistration = QStringLiteral("110042490220");

// The error of a statement on a connection, empty when it ran.
QString failure(const QSqlDatabase &db, const QString &statement)
{
    // The connection's own error text is returned, not thrown, so a test can compare it with
    // QString() for a step that must work or search it for the expected refusal.
    QSqlQuery query(db);
    return query.exec(statement) ? QString() : query.lastError().text();
}

// A run of the group added as the library adds one, with the values given; its id is the next.
QString pendingInsert(const QString &period, const QString &pages, const QString &state = "P")
{
    // The period is two quoted dates and the pages are first book, first page, last book, last
    // page: "1, 41, 1, 60" means book 1, pages 41 to 60. The time in the year 2000 and the user
    // written here are deliberately false; clerkChoosesNeitherUserNorTime() checks that the server
    // does not keep them.
    return QStringLiteral("insert into koral.emissao_oficial_livro (id, cnpj, inscricao_estadual, "
                          "data_inicial, data_final, livro_inicial, folha_inicial, livro_final, "
                          "folha_final, emitido_em, usuario, situacao) values ((select "
                          "coalesce(max(id), 0) + 1 from koral.emissao_oficial_livro), "
                          "'11222333000181', '110042490114', %1, %2, '2000-01-01 10:00:00', "
                          "'qualquer um', '%3')")
        .arg(period, pages, state);
}

// Picks the highest id when it is executed, so placed right after a pendingInsert() it confirms
// that very run.
const QString confirmLast
    = QStringLiteral("update koral.emissao_oficial_livro set situacao = 'C' "
                     "where id = (select max(id) from koral.emissao_oficial_livro)");

// A login of the server that is only a member of the library's role, connected the way the tool
// connects (its own account, the role's rights through membership), as a component of its own.
// Gone, role and all, with the object.
class ClerkLogin
{
public:
    // Roles belong to the whole PostgreSQL server and not to one database, so the process id in
    // the name keeps test processes running at the same time from sharing or dropping each other's
    // login.
    explicit ClerkLogin(const koraltest::HostFixture &fixture)
        : m_name(QStringLiteral("koral_balconista_%1").arg(QCoreApplication::applicationPid()))
    {
        // A process that ended abruptly may have left a role of this name, and create role would
        // then fail.
        superuser(QStringLiteral("drop role if exists %1").arg(m_name));
        // "in role" makes the login a member of koral_user, which must exist by now. That
        // membership is the only right given to it here.
        superuser(QStringLiteral("create role %1 login in role koral_user").arg(m_name));
        // A copy of the fixture's address with only the user changed, so the clerk reaches the
        // same database as the fixture's own account.
        koral::ConnectionAddress address = fixture.address();
        address.user = m_name;
        koral::openHostDatabase(address, connectionName());
        m_database.setDatabaseName(QStringLiteral("Clerk_Base"));
        m_database.adopt(connectionName());
    }
    // Goes back through the constructor's steps: first the component, then its connection, and the
    // role last. Dropping the role runs on the fixture's connection, so the fixture must still be
    // alive at this point.
    ~ClerkLogin()
    {
        m_database.close();
        koral::closeHostDatabase(connectionName());
        superuser(QStringLiteral("drop role if exists %1").arg(m_name));
    }
    // A copy would close the same connection and drop the same role a second time.
    ClerkLogin(const ClerkLogin &) = delete;
    ClerkLogin &operator=(const ClerkLogin &) = delete;

    const QString &name() const { return m_name; }
    Database &database() { return m_database; }
    // The raw connection of the login, for statements that go round the library and meet nothing
    // but the server's own rules.
    QSqlDatabase connection() const { return QSqlDatabase::database(connectionName()); }

private:
    // One fixed name, so only one ClerkLogin can exist at a time.
    static QString connectionName() { return QStringLiteral("clerk-login"); }
    // Runs on the fixture's connection and not on the clerk's, which has no right to create or
    // drop roles. That account must have it.
    void superuser(const QString &statement) const
    {
        QSqlQuery query(QSqlDatabase::database(dataBaseConnection));
        // Without this, "drop role if exists" raises a notice each time there is no such role. The
        // setting stays for the rest of the session.
        query.exec(QStringLiteral("set client_min_messages = warning"));
        if (!query.exec(statement))
            throw Error(statement + QStringLiteral(": ") + query.lastError().text());
    }

    QString m_name;
    Database m_database;
};

} // namespace

// Each test builds its own database through open(), works on it through BookRecords, and checks
// the outcome through the library or through plain SQL on the fixture's connection. The tests of
// the rules skip the library and send the statements themselves, first as the account that made
// the objects and then as a ClerkLogin with no more than the library's role. The fixture and the
// clerk are members, so that cleanup() can take them down in the right order even when a check has
// ended the test early.
class tst_BookRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every data row, also after a failed one. The clerk goes first
    // because its destructor still needs the fixture's connection to drop the role.
    void cleanup()
    {
        m_clerk.reset();
        m_fixture.reset();
    }
    void termDataRoundTrip_data() { koraltest::addEngineRows(); }
    void termDataRoundTrip();
    void missingFields_data();
    void missingFields();
    void invalidFields_data();
    void invalidFields();
    void recordRoundTrip_data() { koraltest::addEngineRows(); }
    void recordRoundTrip();
    void lastRun_data() { koraltest::addEngineRows(); }
    void lastRun();
    void runsOverlapping_data();
    void runsOverlapping();
    void recordRefuses_data();
    void recordRefuses();
    void databaseKeepsTheRules_data();
    void databaseKeepsTheRules();
    void clerkCannotForge_data();
    void clerkCannotForge();
    void clerkChoosesNeitherUserNorTime();
    void clerkRunsTheLibrarysOwnPath();
    void lockedRecordsAreNotWaitedForever();

private:
    // A new fixture for every row, so ids start at 1 and counts start at 0. Several tests depend
    // on this and name runs 1, 2 and 3 in their SQL.
    Database &open(const QString &engine)
    {
        m_fixture = std::make_unique<koraltest::HostFixture>(engine);
        return m_fixture->createAsDataBase();
    }
    // Runs of one group over the first quarter, recorded out of order, and of the same CNPJ
    // under another registration and of a group without one.
    void recordRuns(Database &db)
    {
        // March goes in first although its pages come last. The pages follow on without a gap:
        // January ends on 1/240, February runs from 1/241 to 1/480, and March from 1/481 over into
        // book 2, page 12.
        BookRecords::record(
            db, run(cnpj, registration, QDate(2026, 3, 1), QDate(2026, 3, 31), 1, 481, 2, 12));
        BookRecords::record(
            db, run(cnpj, registration, QDate(2026, 1, 1), QDate(2026, 1, 31), 1, 2, 1, 240));
        BookRecords::record(
            db, run(cnpj, registration, QDate(2026, 2, 1), QDate(2026, 2, 28), 1, 241, 1, 480));
        // Book 5 is far ahead of the first group's books, so a search by CNPJ alone would wrongly
        // return this run as the last one.
        BookRecords::record(
            db, run(cnpj, otherRegistration, QDate(2026, 4, 1), QDate(2026, 4, 30), 5, 2, 5, 30));
        // An empty registration is a group of its own. Its March shares days and pages with runs
        // of the first group and is still accepted, as the groups are separate.
        BookRecords::record(db,
                            run(QStringLiteral("98765432000198"),
                                QString(),
                                QDate(2026, 3, 1),
                                QDate(2026, 3, 31),
                                1,
                                2,
                                1,
                                9));
    }
    // March of the group confirmed on pages 2 to 40 of book 1.
    OfficialRun recordMarch(Database &db)
    {
        // In an empty database this run gets id 1, which the rule tests name directly. Its last
        // page, 40, and its last day, 31 March, are the edges those tests push against.
        return BookRecords::record(
            db, run(cnpj, registration, QDate(2026, 3, 1), QDate(2026, 3, 31), 1, 2, 1, 40));
    }
    // Declared before m_clerk, so that on destruction, which runs in reverse order, the clerk goes
    // first here as well.
    std::unique_ptr<koraltest::HostFixture> m_fixture;
    std::unique_ptr<ClerkLogin> m_clerk;
};

void tst_BookRecords::termDataRoundTrip()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    Database &db = open(engine);
    // The row is written with SQL, not through the library, so the test proves which column feeds
    // which field. The place of signature ends in a blank on purpose.
    exec(QStringLiteral(
        "insert into koral.dados_termo_livro (codigo_empresa, endereco, cidade, uf, cep, nire, "
        "data_nire, responsavel, cpf_responsavel, contador, crc_contador, local_assinatura) "
        "values (3, 'Avenida Anhanguera, 2181 - Setor Central', 'Goiânia', 'GO', '74043907', "
        "'52311360215', '2004-11-01', 'Marcos Lima Teixeira', '60147830915', "
        "'Sandra Almeida Rodrigues', '1GO944439/O-9', 'Goiânia ')"));

    const TermData data = BookRecords::termData(db, 3);
    QVERIFY(data.stored);
    QCOMPARE(data.company, 3);
    QCOMPARE(data.address, u"Avenida Anhanguera, 2181 - Setor Central");
    QCOMPARE(data.city, u"Goiânia");
    QCOMPARE(data.state, u"GO");
    QCOMPARE(data.postalCode, u"74043907");
    QCOMPARE(data.nire, u"52311360215");
    QCOMPARE(data.nireDate, QDate(2004, 11, 1));
    QCOMPARE(data.responsibleName, u"Marcos Lima Teixeira");
    QCOMPARE(data.responsibleCpf, u"60147830915");
    QCOMPARE(data.accountantName, u"Sandra Almeida Rodrigues");
    QCOMPARE(data.accountantCrc, u"1GO944439/O-9");
    // The trailing blank of the stored value must be gone, or it would be carried into the text.
    QCOMPARE(data.place, u"Goiânia");
    QCOMPARE(data.missingFields(), QStringList());

    // A company without a row lacks everything.
    const TermData none = BookRecords::termData(db, 4);
    QVERIFY(!none.stored);
    // The ten text fields and the date of the registry number. A new required field changes this
    // count.
    QCOMPARE(none.missingFields().size(), 11);
}

void tst_BookRecords::missingFields_data()
{
    QTest::addColumn<QStringList>("blank"); // the fields left empty, by their column names
    QTest::addColumn<QString>("named");

    QTest::newRow("nothing missing names nothing") << QStringList() << "";
    // The columns are given in another order than the names expected, which proves that the result
    // follows the term and not the order in which fields were emptied.
    QTest::newRow("the address, the postal code and the registry number, in the term's order")
        << QStringList { "nire", "endereco", "cep" } << "endereço, CEP, NIRE";
    // What follows the colon is the value set, here three blanks; an entry without a colon sets an
    // empty text.
    QTest::newRow("blanks are as good as nothing") << QStringList { "cidade:   " } << "cidade";
    QTest::newRow("a registry number without its date")
        << QStringList { "data_nire" } << "data do NIRE";
    QTest::newRow("who signs and where") << QStringList {
        "responsavel", "cpf_responsavel", "contador", "crc_contador", "local_assinatura"
    } << "responsável, CPF do responsável, contador, CRC do contador, local de assinatura";
    QTest::newRow("the state") << QStringList { "uf" } << "UF";
}

void tst_BookRecords::missingFields()
{
    QFETCH(QStringList, blank);
    QFETCH(QString, named);
    TermData data = completeTermData();
    for (const QString &field : blank) {
        // The date has no entry in termField(), which would return null for it and stop the test,
        // so it is cleared here with an invalid QDate.
        if (field == u"data_nire") {
            data.nireDate = QDate();
            continue;
        }
        // section(':', 0, 0) is the column name. section(':', 1) below is the rest, which is empty
        // when there is no colon.
        QString *const text = termField(data, field.section(u':', 0, 0));
        // Ends the test on a misspelt column name in a row, before the null pointer is written
        // through.
        QVERIFY2(text, qPrintable(field));
        *text = field.section(u':', 1);
    }
    QCOMPARE(data.missingFields().join(QStringLiteral(", ")), named);
}

void tst_BookRecords::invalidFields_data()
{
    QTest::addColumn<QStringList>("changes"); // "column:value", the value as the row keeps it
    QTest::addColumn<QString>("named");

    QTest::newRow("right values name nothing") << QStringList() << "";
    QTest::newRow("the Federal District is a state as any other") << QStringList { "uf:DF" } << "";
    // A field is reported by one of the two checks and not by both: an empty value is left to
    // missingFields().
    QTest::newRow("empty fields are missing, not wrong")
        << QStringList { "uf:", "cep:", "nire:", "cpf_responsavel:" } << "";
    QTest::newRow("a state that does not exist")
        << QStringList { "uf:XX" } << "UF \"XX\" (sigla de estado desconhecida)";
    // The state is a real one, so the message speaks of capitals and not of an unknown state.
    // Accepting it silently would put small letters in the term.
    QTest::newRow("a state in small letters would print so")
        << QStringList { "uf:sp" } << "UF \"sp\" (em maiúsculas)";
    // In the expected texts a value made of digits only stands bare, and one with other characters
    // in quotes, as in the next row.
    QTest::newRow("a postal code a digit short")
        << QStringList { "cep:0310433" } << "CEP 0310433 (8 dígitos)";
    // There are eight digits between the punctuation, so the complaint is about the dash and not
    // about the length, unlike the row with letters below.
    QTest::newRow("a postal code with its dash is not digits only")
        << QStringList { "cep:03104-339" } << "CEP \"03104-339\" (só dígitos, sem pontuação)";
    QTest::newRow("a registry number of letters")
        << QStringList { "nire:abc" } << "NIRE \"abc\" (11 dígitos)";
    QTest::newRow("a registry number a digit short")
        << QStringList { "nire:3523942474" } << "NIRE 3523942474 (11 dígitos)";
    // For 123456789 the check digits are 0 and 9: the weighted sums are 210 and 255, with
    // remainders 1 and 2 modulo 11. The tenth digit is thus right by chance and only the eleventh
    // is wrong, so both must be checked.
    QTest::newRow("a CPF whose check digits are wrong")
        << QStringList { "cpf_responsavel:12345678900" }
        << "CPF do responsável 12345678900 (dígitos verificadores)";
    // With all zeros both sums are 0 and both check digits come out as 0, so the arithmetic
    // accepts the number and a separate test for repeated digits has to refuse it.
    QTest::newRow("a CPF of eleven equal digits, whose check digits add up")
        << QStringList { "cpf_responsavel:00000000000" }
        << "CPF do responsável 00000000000 (dígitos repetidos)";
    QTest::newRow("a CPF with its punctuation is not digits only")
        << QStringList { "cpf_responsavel:437.035.986-46" }
        << "CPF do responsável \"437.035.986-46\" (só dígitos, sem pontuação)";
    QTest::newRow("a CPF a digit short") << QStringList { "cpf_responsavel:4370359864" }
                                         << "CPF do responsável 4370359864 (11 dígitos)";
    QTest::newRow("every wrong field is named, in the order the term states them")
        << QStringList { "cpf_responsavel:12345678900", "nire:abc", "cep:1", "uf:XX" }
        << "UF \"XX\" (sigla de estado desconhecida), CEP 1 (8 dígitos), NIRE \"abc\" (11 "
           "dígitos), CPF do responsável 12345678900 (dígitos verificadores)";
}

void tst_BookRecords::invalidFields()
{
    QFETCH(QStringList, changes);
    QFETCH(QString, named);
    TermData data = completeTermData();
    for (const QString &change : changes) {
        // Every field changed here is text, so unlike missingFields() no branch for the date is
        // needed.
        QString *const text = termField(data, change.section(u':', 0, 0));
        QVERIFY2(text, qPrintable(change));
        *text = change.section(u':', 1);
    }
    QCOMPARE(data.invalidFields().join(QStringLiteral(", ")), named);
}

// The run comes back as stored; the user is the account the session logged in with, not the
// library's role it took afterwards, and on SQLite the host session's user.
void tst_BookRecords::recordRoundTrip()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    Database &db = open(engine);
    QString user = QStringLiteral("maria");
    if (m_fixture->isPostgres()) {
        // session_user keeps the login account after "set role", while current_user changes.
        // Reading it first and then taking the role is what tells a record made with one from a
        // record made with the other.
        user = scalar(QStringLiteral("select session_user"));
        exec(QStringLiteral("set role koral_user"));
    } else {
        // SQLite has no accounts, so the user comes from the host's parameters. They are set with
        // the component closed, and adopt() then takes the same connection up again.
        db.close();
        db.setParams({ QStringLiteral("USER NAME=maria") });
        db.adopt(dataBaseConnection);
    }

    // Blanks stand around the CNPJ and before the registration, and the comparisons below expect
    // them trimmed. Page 7 is lower than page 498 and still a valid end, since it lies in the next
    // book.
    const OfficialRun given = run(QStringLiteral(" 11222333000181 "),
                                  QStringLiteral(" 110042490114"),
                                  QDate(2026, 3, 1),
                                  QDate(2026, 3, 31),
                                  1,
                                  498,
                                  2,
                                  7);
    const OfficialRun stored = BookRecords::record(db, given);
    QVERIFY(stored.id > 0);
    QCOMPARE(stored.cnpj, cnpj);
    QCOMPARE(stored.stateRegistration, registration);
    QCOMPARE(stored.first, given.first);
    QCOMPARE(stored.last, given.last);
    QCOMPARE(stored.firstBook, 1);
    QCOMPARE(stored.firstPage, 498);
    QCOMPARE(stored.lastBook, 2);
    QCOMPARE(stored.lastPage, 7);
    QVERIFY(stored.recordedAt.isValid());
    QCOMPARE(stored.user, user);

    // Continues on the page after the first run, 2/8 after 2/7, and on the following day, so
    // neither pages nor days overlap and it must be accepted.
    const OfficialRun second = BookRecords::record(
        db, run(cnpj, registration, QDate(2026, 4, 1), QDate(2026, 4, 30), 2, 8, 2, 20));
    QVERIFY(second.id != stored.id);
    QCOMPARE(scalar(QStringLiteral("select count(*) from koral.emissao_oficial_livro")), u"2");
}

void tst_BookRecords::lastRun()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    Database &db = open(engine);
    // A group without runs gives an empty optional, not an error.
    QVERIFY(!BookRecords::lastRun(db, cnpj, registration).has_value());
    recordRuns(db);

    // March printed furthest though it was recorded first; April of the same CNPJ went to
    // another registration, which is another group.
    const std::optional<OfficialRun> last = BookRecords::lastRun(db, cnpj, registration);
    QVERIFY(last.has_value());
    QCOMPARE(period(*last), u"2026-03-01..2026-03-31");
    // Book counts before page: 2/12 is further than February's 1/480, though 12 is less than 480.
    // Ordering by page alone would return February.
    QCOMPARE(last->lastBook, 2);
    QCOMPARE(last->lastPage, 12);
    QCOMPARE(BookRecords::lastRun(db, cnpj, otherRegistration)->lastBook, 5);
    QCOMPARE(BookRecords::lastRun(db, QStringLiteral("98765432000198"), QString())->lastPage, 9);
    // The same CNPJ has a run without registration, which must not answer for a group that has
    // one.
    QVERIFY(!BookRecords::lastRun(db, QStringLiteral("98765432000198"), registration).has_value());
}

// The engine is a column of these rows and not taken from addEngineRows(), because each case has
// to be repeated for both engines.
void tst_BookRecords::runsOverlapping_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("group"); // "registration" or "other"
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QStringList>("periods");

    for (const char *engine : { "sqlite", "postgres" }) {
        const QString e(engine);
        QTest::addRow("%s: the month after the last run: adjacent periods do not overlap", engine)
            << e << "registration" << QDate(2026, 4, 1) << QDate(2026, 4, 30) << QStringList();
        QTest::addRow("%s: a few days inside one run", engine)
            << e << "registration" << QDate(2026, 2, 10) << QDate(2026, 2, 15)
            << QStringList { "2026-02-01..2026-02-28" };
        QTest::addRow("%s: a period across two runs meets both, oldest first", engine)
            << e << "registration" << QDate(2026, 1, 20) << QDate(2026, 2, 10)
            << QStringList { "2026-01-01..2026-01-31", "2026-02-01..2026-02-28" };
        // Both ends of a period are included, so a period starting on 31 March meets the run that
        // ends that day, while one starting on 1 April does not.
        QTest::addRow("%s: one shared day is an overlap", engine)
            << e << "registration" << QDate(2026, 3, 31) << QDate(2026, 4, 30)
            << QStringList { "2026-03-01..2026-03-31" };
        // January to March are full of runs, but under the first registration. The other one has
        // April only, so nothing is found.
        QTest::addRow("%s: the same CNPJ under another registration is another group", engine)
            << e << "other" << QDate(2026, 1, 1) << QDate(2026, 3, 31) << QStringList();
        QTest::addRow("%s: the other registration's own run", engine)
            << e << "other" << QDate(2026, 4, 15) << QDate(2026, 4, 15)
            << QStringList { "2026-04-01..2026-04-30" };
        // This value is neither of the two keywords, so the test passes it on as the registration
        // itself, blanks included.
        QTest::addRow("%s: a registration given with blanks is the same group", engine)
            << e << " 110042490114 " << QDate(2026, 2, 28) << QDate(2026, 2, 28)
            << QStringList { "2026-02-01..2026-02-28" };
        QTest::addRow("%s: a group without registration", engine)
            << e << "" << QDate(2026, 1, 1) << QDate(2026, 12, 31)
            << QStringList { "2026-03-01..2026-03-31" };
    }
}

void tst_BookRecords::runsOverlapping()
{
    QFETCH(QString, engine);
    QFETCH(QString, group);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QStringList, periods);
    KORAL_REQUIRE_ENGINE(engine);
    Database &db = open(engine);
    recordRuns(db);
    // An empty group stands for the other CNPJ, the one recorded without registration.
    const QString groupCnpj = group.isEmpty() ? QStringLiteral("98765432000198") : cnpj;
    const QString groupRegistration = group == u"registration" ? registration
                                      : group == u"other"      ? otherRegistration
                                                               : group;
    QStringList found;
    // The runs are collected in the order returned, so the comparison after the loop also checks
    // that the oldest comes first.
    for (const OfficialRun &r :
         BookRecords::runsOverlapping(db, groupCnpj, groupRegistration, first, last)) {
        QCOMPARE(r.cnpj, groupCnpj);
        found.append(period(r));
    }
    QCOMPARE(found, periods);
}

void tst_BookRecords::recordRefuses_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<int>("firstBook");
    QTest::addColumn<int>("firstPage");
    QTest::addColumn<int>("lastBook");
    QTest::addColumn<int>("lastPage");
    QTest::addColumn<QString>("named");

    for (const char *engine : { "sqlite", "postgres" }) {
        const QString e(engine);
        QTest::addRow("%s: a run of no group", engine)
            << e << "  " << QDate(2026, 3, 1) << 1 << 2 << 1 << 5 << "CNPJ";
        // The last day is fixed at 31 March in recordRefuses(), so a first day of 1 April makes a
        // period that ends one day before it begins.
        QTest::addRow("%s: a period that ends before it begins", engine)
            << e << cnpj << QDate(2026, 4, 1) << 1 << 2 << 1 << 5 << "01/04/2026 a 31/03/2026";
        QTest::addRow("%s: page 0", engine)
            << e << cnpj << QDate(2026, 3, 1) << 1 << 0 << 1 << 5 << "maiores que zero";
        QTest::addRow("%s: a last page before the first of the same book", engine)
            << e << cnpj << QDate(2026, 3, 1) << 1 << 9 << 1 << 5 << "livro 1, folha 5";
        // Page 400 is higher than page 2, but in an earlier book. Comparing pages without their
        // books would let this run through.
        QTest::addRow("%s: a last book before the first", engine)
            << e << cnpj << QDate(2026, 3, 1) << 2 << 2 << 1 << 400 << "livro 1, folha 400";
    }
}

void tst_BookRecords::recordRefuses()
{
    QFETCH(QString, engine);
    // Hides the constant of the same name, so that a row can hand in a CNPJ made of blanks.
    QFETCH(QString, cnpj);
    QFETCH(QDate, first);
    QFETCH(int, firstBook);
    QFETCH(int, firstPage);
    QFETCH(int, lastBook);
    QFETCH(int, lastPage);
    QFETCH(QString, named);
    KORAL_REQUIRE_ENGINE(engine);
    Database &db = open(engine);
    try {
        BookRecords::record(db,
                            run(cnpj,
                                registration,
                                first,
                                QDate(2026, 3, 31),
                                firstBook,
                                firstPage,
                                lastBook,
                                lastPage));
        // Reached only when nothing was thrown. QFAIL records the failure and returns, so the
        // handler below cannot take it for the expected error.
        QFAIL("recorded a run that cannot be");
    } catch (const Error &error) {
        QVERIFY2(error.message().contains(named), qPrintable(error.message()));
    }
    // The refusal must leave no trace, not even a pending row.
    QCOMPARE(scalar(QStringLiteral("select count(*) from koral.emissao_oficial_livro")), u"0");
}

// What the database itself refuses, whoever asks (here the account that made the objects, which
// on PostgreSQL owns them): the rules hold without the library.
void tst_BookRecords::databaseKeepsTheRules_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("statements"); // all but the last run
    QTest::addColumn<QString>("refusal");

    for (const char *engine : { "sqlite", "postgres" }) {
        const QString e(engine);
        // The days and pages are free, so being confirmed from the start is the only thing wrong.
        // A run has to enter as pending and be confirmed by an update.
        QTest::addRow("%s: a run is not added confirmed, even on pages and days of its own", engine)
            << e << QStringList { pendingInsert("'2026-05-01', '2026-05-31'", "1, 41, 1, 60", "C") }
            << "só é registrada pendente";
        // Pages 30 to 60 share 30 to 40 with March, while the days are free. The insert itself
        // must pass, since the clash is checked on confirming and a pending run may overlap.
        QTest::addRow("%s: a run is not confirmed on pages of a confirmed run", engine)
            << e
            << QStringList { pendingInsert("'2026-05-01', '2026-05-31'", "1, 30, 1, 60"),
                             confirmLast }
            << "coincidem";
        QTest::addRow("%s: the last page of a confirmed run is one of its pages", engine)
            << e
            << QStringList { pendingInsert("'2026-05-01', '2026-05-31'", "1, 40, 1, 60"),
                             confirmLast }
            << "coincidem";
        // The reverse case: pages 41 to 60 are free, and the single shared day, 31 March, is
        // enough to refuse.
        QTest::addRow("%s: a run is not confirmed on a day of a confirmed run", engine)
            << e
            << QStringList { pendingInsert("'2026-03-31', '2026-04-30'", "1, 41, 1, 60"),
                             confirmLast }
            << "coincidem";
        QTest::addRow("%s: a confirmed run is not deleted", engine)
            << e
            << QStringList { QStringLiteral(
                   "delete from koral.emissao_oficial_livro where id = 1") }
            << "não pode ser excluída";
        QTest::addRow("%s: nor a pending one", engine)
            << e
            << QStringList { pendingInsert("'2026-05-01', '2026-05-31'", "1, 41, 1, 60"),
                             QStringLiteral("delete from koral.emissao_oficial_livro where "
                                            "situacao = 'P'") }
            << "não pode ser excluída";
        QTest::addRow("%s: nor is the table emptied", engine)
            << e << QStringList { QStringLiteral("delete from koral.emissao_oficial_livro") }
            << "não pode ser excluída";
    }
    // Only PostgreSQL has a truncate statement, and row triggers for delete do not fire on it, so
    // it needs a refusal of its own.
    QTest::addRow("postgres: nor truncated, by its owner either")
        << "postgres" << QStringList { QStringLiteral("truncate koral.emissao_oficial_livro") }
        << "truncate não é aceito";
}

void tst_BookRecords::databaseKeepsTheRules()
{
    QFETCH(QString, engine);
    QFETCH(QStringList, statements);
    QFETCH(QString, refusal);
    KORAL_REQUIRE_ENGINE(engine);
    Database &db = open(engine);
    recordMarch(db);
    const QString before = scalar(
        QStringLiteral("select count(*) from koral.emissao_oficial_livro where situacao = 'C'"));
    const QSqlDatabase connection = QSqlDatabase::database(dataBaseConnection);
    // Every statement before the last is preparation and must succeed; otherwise the last could
    // fail for another reason than the one expected.
    for (qsizetype i = 0; i + 1 < statements.size(); ++i)
        QCOMPARE(failure(connection, statements.at(i)), QString());
    const QString error = failure(connection, statements.last());
    QVERIFY2(error.contains(refusal), qPrintable(u"[" + error + u"]"));
    // Only confirmed runs are counted, because a pending run added by the preparation may rightly
    // remain.
    QCOMPARE(scalar(QStringLiteral(
                 "select count(*) from koral.emissao_oficial_livro where situacao = 'C'")),
             before);
    // An unchanged count would not show a rewritten row, so the page range of March is looked at
    // too.
    QCOMPARE(BookRecords::run(db, 1)->lastPage, 40);
}

// A login that is only a member of the library's role, with the program's rights and a client of
// its own: what it could do to the records to forge one, refused by the server. Run 1 is its own
// March, confirmed; run 2 is April, pending, of another user who has not completed it.
void tst_BookRecords::clerkCannotForge_data()
{
    QTest::addColumn<QStringList>("statements"); // all but the last run
    QTest::addColumn<QString>("refusal");

    QTest::newRow("a run is not added confirmed with the pages and days of a confirmed one")
        << QStringList { pendingInsert("'2026-03-01', '2026-03-31'", "1, 2, 1, 40", "C") }
        << "só é registrada pendente";
    QTest::newRow("nor added pending and confirmed on the pages of a confirmed one")
        << QStringList { pendingInsert("'2026-05-01', '2026-05-31'", "1, 2, 1, 40"), confirmLast }
        << "coincidem";
    QTest::newRow("nor on the days of a confirmed one")
        << QStringList { pendingInsert("'2026-03-01', '2026-03-31'", "1, 90, 1, 99"), confirmLast }
        << "coincidem";
    // Run 3 is added on pages 50 to 60, which are free, and the update moves its first page to 10
    // while confirming it. The overlap with pages 2 to 40 exists only in the new values, so a
    // check against the old ones would miss it.
    QTest::newRow("nor made to overlap while completed and confirmed at once")
        << QStringList { pendingInsert("'2026-05-01', '2026-05-31'", "1, 50, 1, 60"),
                         QStringLiteral("update koral.emissao_oficial_livro set folha_inicial = "
                                        "10, situacao = 'C' where id = 3") }
        << "coincidem";
    // Run 1 is the clerk's own, so the refusal here comes from its state and not from whose run it
    // is.
    QTest::newRow("a confirmed run is not rewritten") << QStringList {
        QStringLiteral("update koral.emissao_oficial_livro set sha256 = 'ff' where id = 1")
    } << "concluída";
    QTest::newRow("another user's pending run is not completed by the clerk")
        << QStringList { QStringLiteral("update koral.emissao_oficial_livro set folha_final = "
                                        "80, sha256 = 'ff' where id = 2") }
        << "só quem a registrou a completa";
    QTest::newRow("nor confirmed before its user completed it") << QStringList {
        QStringLiteral("update koral.emissao_oficial_livro set situacao = 'C' where id = 2")
    } << "não foi completada";
    // Abandoning another user's pending run is allowed, and clerkRunsTheLibrarysOwnPath() depends
    // on it. What is refused is changing the pages in the same update.
    QTest::newRow("nor changed while abandoned")
        << QStringList { QStringLiteral("update koral.emissao_oficial_livro set situacao = 'A', "
                                        "folha_final = 99 where id = 2") }
        << "sem mudar as folhas";
    // "permission denied" is the server's own text for a missing privilege, whereas the Portuguese
    // texts come from the rules set on the table.
    QTest::newRow("a run's user is not the clerk's to change") << QStringList {
        QStringLiteral("update koral.emissao_oficial_livro set usuario = 'maria' where id = 2")
    } << "permission denied";
    QTest::newRow("the records are not truncated")
        << QStringList { QStringLiteral("truncate koral.emissao_oficial_livro") }
        << "permission denied";
    QTest::newRow("nor deleted") << QStringList {
        QStringLiteral("delete from koral.emissao_oficial_livro")
    } << "permission denied";
    QTest::newRow("nor their ids taken back")
        << QStringList { QStringLiteral("select setval('koral.emissao_oficial_livro_seq', 1)") }
        << "permission denied";
}

void tst_BookRecords::clerkCannotForge()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, refusal);
    KORAL_REQUIRE_POSTGRES();
    Database &db = open(QStringLiteral("postgres"));
    m_clerk = std::make_unique<ClerkLogin>(*m_fixture);
    // The order fixes the ids that the rows name: March of the clerk becomes 1, and April of the
    // fixture's account, begun and not completed, becomes 2.
    QCOMPARE(recordMarch(m_clerk->database()).id, 1);
    QCOMPARE(BookRecords::begin(
                 db, run(cnpj, registration, QDate(2026, 4, 1), QDate(2026, 4, 30), 1, 41, 1, 41))
                 .id,
             2);
    // Read through the fixture's connection, so what is seen does not depend on the clerk's
    // rights. At this moment the table holds exactly runs 1 and 2.
    const QStringList before
        = koraltest::canonicalRows(QSqlDatabase::database(dataBaseConnection),
                                   QStringLiteral("select * from koral.emissao_oficial_livro"));
    const QSqlDatabase clerk = m_clerk->connection();
    for (qsizetype i = 0; i + 1 < statements.size(); ++i)
        QCOMPARE(failure(clerk, statements.at(i)), QString());
    const QString error = failure(clerk, statements.last());
    QVERIFY2(error.contains(refusal), qPrintable(u"[" + error + u"]"));
    // Limited to the first two ids because the preparation may have added run 3. All columns are
    // compared, so a change of any value in either run is noticed.
    QCOMPARE(koraltest::canonicalRows(QSqlDatabase::database(dataBaseConnection),
                                      QStringLiteral("select * from koral.emissao_oficial_livro "
                                                     "where id <= 2")),
             before);
}

// Whatever the clerk writes, the run is the session's account's, at the server's time.
void tst_BookRecords::clerkChoosesNeitherUserNorTime()
{
    KORAL_REQUIRE_POSTGRES();
    open(QStringLiteral("postgres"));
    m_clerk = std::make_unique<ClerkLogin>(*m_fixture);
    QCOMPARE(
        failure(m_clerk->connection(), pendingInsert("'2026-05-01', '2026-05-31'", "1, 41, 1, 60")),
        QString());
    // The insert asked for the year 2000, which would make the comparison false. "true" after the
    // name shows that the server put in its own time.
    QCOMPARE(scalar(QStringLiteral("select usuario || ' ' || (emitido_em > localtimestamp - "
                                   "interval '1 day') from koral.emissao_oficial_livro")),
             m_clerk->name() + u" true");
    // Nor by saying it as the library's role.
    QCOMPARE(failure(m_clerk->connection(), QStringLiteral("set role koral_user")), QString());
    // Taking the role changes current_user but not session_user, so the second run must carry the
    // clerk's name as well.
    QCOMPARE(
        failure(m_clerk->connection(), pendingInsert("'2026-06-01', '2026-06-30'", "1, 61, 1, 70")),
        QString());
    // With distinct, two runs of one user give one name; a run stored under another user would add
    // a second name after a comma.
    QCOMPARE(scalar(QStringLiteral(
                 "select string_agg(distinct usuario, ',') from koral.emissao_oficial_livro")),
             m_clerk->name());
}

// The clerk records, completes, confirms and abandons its own runs, and its next run settles the
// runs another user's runs left pending: the completed one whose file is whole is confirmed, the
// other abandoned.
void tst_BookRecords::clerkRunsTheLibrarysOwnPath()
{
    KORAL_REQUIRE_POSTGRES();
    Database &db = open(QStringLiteral("postgres"));
    m_clerk = std::make_unique<ClerkLogin>(*m_fixture);
    Database &clerk = m_clerk->database();

    // The last page is not known when a run begins, so the first page stands in for it. complete()
    // then brings the real last page and the hash of the file.
    OfficialRun march = BookRecords::begin(
        clerk, run(cnpj, registration, QDate(2026, 3, 1), QDate(2026, 3, 31), 1, 2, 1, 2));
    march.lastPage = 40;
    // This run names no file, so any text in the form of a SHA-256 in hexadecimal serves.
    march.sha256 = QString(64, u'b');
    BookRecords::complete(clerk, march);
    march = BookRecords::confirm(clerk, march.id);
    QCOMPARE(march.state, OfficialRun::State::Confirmed);
    QCOMPARE(march.lastPage, 40);
    QCOMPARE(march.user, m_clerk->name());
    // Its days and first page are used again below by another user's April, so an abandoned run
    // must not stand in the way of a later one.
    const OfficialRun dropped = BookRecords::begin(
        clerk, run(cnpj, registration, QDate(2026, 4, 1), QDate(2026, 4, 30), 1, 41, 1, 41));
    BookRecords::abandon(clerk, dropped.id);
    QCOMPARE(BookRecords::run(clerk, dropped.id)->state, OfficialRun::State::Abandoned);

    // Another user's April wrote its whole file and ended before confirming; its May ended before
    // its last page.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("abril.pdf"));
    {
        // The inner block closes the file before anything reads it, so its content is on disk when
        // the pending runs are settled.
        QFile written(file);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write("%PDF-1.4 abril");
    }
    OfficialRun april
        = run(cnpj, registration, QDate(2026, 4, 1), QDate(2026, 4, 30), 1, 41, 1, 41);
    april.file = file;
    april = BookRecords::begin(db, april);
    april.lastPage = 60;
    // The hash of the very bytes written above, which is what makes the file count as whole.
    april.sha256 = QString::fromLatin1(
        QCryptographicHash::hash("%PDF-1.4 abril", QCryptographicHash::Sha256).toHex());
    BookRecords::complete(db, april);
    // Never completed, so there is no final page or hash to go by and it can only be abandoned.
    const OfficialRun may = BookRecords::begin(
        db, run(cnpj, registration, QDate(2026, 5, 1), QDate(2026, 5, 31), 1, 61, 1, 61));
    // If both connections logged in with the same account, the rest would prove nothing about
    // another user's runs.
    QVERIFY(april.user != m_clerk->name());

    BookGroup group;
    group.cnpj = cnpj;
    group.stateRegistration = registration;
    const QStringList settled = OfficialRuns(clerk, group).settlePending();
    // One entry for April and one for May. The clerk's abandoned run is no longer pending and must
    // not be settled again.
    QCOMPARE(settled.size(), 2);
    const OfficialRun confirmed = *BookRecords::run(clerk, april.id);
    QCOMPARE(confirmed.state, OfficialRun::State::Confirmed);
    QCOMPARE(confirmed.lastPage, 60);
    // The clerk confirmed the run, but it stays in the name of the user who made it.
    QCOMPARE(confirmed.user, april.user);
    QCOMPARE(BookRecords::run(clerk, may.id)->state, OfficialRun::State::Abandoned);
    QCOMPARE(BookRecords::lastRun(clerk, cnpj, registration)->id, april.id);
}

// Another session holds the records locked: the library gives up after its wait, says why, and
// leaves the session's own wait for locks as it was; once the lock goes, it records.
void tst_BookRecords::lockedRecordsAreNotWaitedForever()
{
    KORAL_REQUIRE_POSTGRES();
    Database &db = open(QStringLiteral("postgres"));
    const auto wait = BookRecords::lockWait();
    // The wait is a static setting shared by all tests of the process, and a failed check returns
    // early, so a scope guard puts it back.
    const auto restoreWait = qScopeGuard([wait] { BookRecords::setLockWait(wait); });
    BookRecords::setLockWait(std::chrono::milliseconds(200));
    // A value unlike both the 200 ms and the usual default, so that a forgotten restore shows up
    // in the check inside the loop.
    exec(QStringLiteral("set lock_timeout = '7min'"));

    QSqlDatabase locker = m_fixture->open(QStringLiteral("locker"));
    QCOMPARE(failure(locker, QStringLiteral("begin")), QString());
    // Without a mode, PostgreSQL takes the access exclusive lock, which blocks plain reads too.
    // That is why lastRun() and pendingRuns() have to wait like begin(). The lock lasts until the
    // commit.
    QCOMPARE(failure(locker, QStringLiteral("lock table koral.emissao_oficial_livro")), QString());
    const OfficialRun april
        = run(cnpj, registration, QDate(2026, 4, 1), QDate(2026, 4, 30), 1, 2, 1, 9);
    const std::function<void()> attempts[] = {
        [&] { BookRecords::begin(db, april); },
        [&] { BookRecords::lastRun(db, cnpj, registration); },
        [&] { BookRecords::pendingRuns(db, cnpj, registration); },
    };
    for (const auto &attempt : attempts) {
        try {
            attempt();
            QFAIL("went past another session's lock");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(u"bloqueados por outra sessão do banco de dados")
                         && error.message().contains(u"200 ms")
                         && error.message().contains(u"Tente de novo"),
                     qPrintable(error.message()));
        }
        // Run after each attempt, this also shows that the session is still usable: inside a
        // failed transaction PostgreSQL would refuse the select.
        QCOMPARE(scalar(QStringLiteral("select current_setting('lock_timeout')")), u"7min");
    }
    QCOMPARE(failure(locker, QStringLiteral("commit")), QString());
    // begin() gave up without leaving a row behind, so the same April can be recorded afterwards.
    QCOMPARE(scalar(QStringLiteral("select count(*) from koral.emissao_oficial_livro")), u"0");
    QCOMPARE(BookRecords::record(db, april).lastPage, 9);
}

// Starts a QCoreApplication only, as nothing here needs a window or a screen.
QTEST_GUILESS_MAIN(tst_BookRecords)
#include "tst_bookrecords.moc"
