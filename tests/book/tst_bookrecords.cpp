// The library's own records of the book: the term data of an establishment and the official
// runs of a company group.

#include "base/error.h"
#include "book/bookrecords.h"
#include "db/database.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace koral;

namespace {

const QString dataBaseConnection = QStringLiteral("fixture-data-base");

void exec(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(dataBaseConnection));
    if (!query.exec(statement))
        throw Error(statement + QStringLiteral(": ") + query.lastError().text());
}

QString scalar(const QString &select)
{
    const QStringList rows
        = koraltest::canonicalRows(QSqlDatabase::database(dataBaseConnection), select);
    return rows.value(0);
}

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

QString period(const OfficialRun &r)
{
    return r.first.toString(Qt::ISODate) + u".." + r.last.toString(Qt::ISODate);
}

const QString cnpj = QStringLiteral("11222333000181");
const QString registration = QStringLiteral("110042490114");
const QString otherRegistration = QStringLiteral("110042490220");

} // namespace

class tst_BookRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { m_fixture.reset(); }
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

private:
    Database &open(const QString &engine)
    {
        m_fixture = std::make_unique<koraltest::HostFixture>(engine);
        return m_fixture->createAsDataBase();
    }
    // Runs of one group over the first quarter, recorded out of order, and of the same CNPJ
    // under another registration and of a group without one.
    void recordRuns(Database &db)
    {
        BookRecords::record(
            db, run(cnpj, registration, QDate(2026, 3, 1), QDate(2026, 3, 31), 1, 481, 2, 12));
        BookRecords::record(
            db, run(cnpj, registration, QDate(2026, 1, 1), QDate(2026, 1, 31), 1, 2, 1, 240));
        BookRecords::record(
            db, run(cnpj, registration, QDate(2026, 2, 1), QDate(2026, 2, 28), 1, 241, 1, 480));
        BookRecords::record(
            db, run(cnpj, otherRegistration, QDate(2026, 4, 1), QDate(2026, 4, 30), 5, 2, 5, 30));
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
    std::unique_ptr<koraltest::HostFixture> m_fixture;
};

void tst_BookRecords::termDataRoundTrip()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    Database &db = open(engine);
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
    QCOMPARE(data.place, u"Goiânia");
    QCOMPARE(data.missingFields(), QStringList());

    // A company without a row lacks everything.
    const TermData none = BookRecords::termData(db, 4);
    QVERIFY(!none.stored);
    QCOMPARE(none.missingFields().size(), 11);
}

void tst_BookRecords::missingFields_data()
{
    QTest::addColumn<QStringList>("blank"); // the fields left empty, by their column names
    QTest::addColumn<QString>("named");

    QTest::newRow("nothing missing names nothing") << QStringList() << "";
    QTest::newRow("the address, the postal code and the registry number, in the term's order")
        << QStringList { "nire", "endereco", "cep" } << "endereço, CEP, NIRE";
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
        if (field == u"data_nire") {
            data.nireDate = QDate();
            continue;
        }
        QString *const text = termField(data, field.section(u':', 0, 0));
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
    QTest::newRow("empty fields are missing, not wrong")
        << QStringList { "uf:", "cep:", "nire:", "cpf_responsavel:" } << "";
    QTest::newRow("a state that does not exist")
        << QStringList { "uf:XX" } << "UF \"XX\" (sigla de estado desconhecida)";
    QTest::newRow("a state in small letters would print so")
        << QStringList { "uf:sp" } << "UF \"sp\" (em maiúsculas)";
    QTest::newRow("a postal code a digit short")
        << QStringList { "cep:0310433" } << "CEP 0310433 (8 dígitos)";
    QTest::newRow("a postal code with its dash is not digits only")
        << QStringList { "cep:03104-339" } << "CEP \"03104-339\" (só dígitos, sem pontuação)";
    QTest::newRow("a registry number of letters")
        << QStringList { "nire:abc" } << "NIRE \"abc\" (11 dígitos)";
    QTest::newRow("a registry number a digit short")
        << QStringList { "nire:3523942474" } << "NIRE 3523942474 (11 dígitos)";
    QTest::newRow("a CPF whose check digits are wrong")
        << QStringList { "cpf_responsavel:12345678900" }
        << "CPF do responsável 12345678900 (dígitos verificadores)";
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
        user = scalar(QStringLiteral("select session_user"));
        exec(QStringLiteral("set role koral_user"));
    } else {
        db.close();
        db.setParams({ QStringLiteral("USER NAME=maria") });
        db.adopt(dataBaseConnection);
    }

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
    QVERIFY(!BookRecords::lastRun(db, cnpj, registration).has_value());
    recordRuns(db);

    // March printed furthest though it was recorded first; April of the same CNPJ went to
    // another registration, which is another group.
    const std::optional<OfficialRun> last = BookRecords::lastRun(db, cnpj, registration);
    QVERIFY(last.has_value());
    QCOMPARE(period(*last), u"2026-03-01..2026-03-31");
    QCOMPARE(last->lastBook, 2);
    QCOMPARE(last->lastPage, 12);
    QCOMPARE(BookRecords::lastRun(db, cnpj, otherRegistration)->lastBook, 5);
    QCOMPARE(BookRecords::lastRun(db, QStringLiteral("98765432000198"), QString())->lastPage, 9);
    QVERIFY(!BookRecords::lastRun(db, QStringLiteral("98765432000198"), registration).has_value());
}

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
        QTest::addRow("%s: one shared day is an overlap", engine)
            << e << "registration" << QDate(2026, 3, 31) << QDate(2026, 4, 30)
            << QStringList { "2026-03-01..2026-03-31" };
        QTest::addRow("%s: the same CNPJ under another registration is another group", engine)
            << e << "other" << QDate(2026, 1, 1) << QDate(2026, 3, 31) << QStringList();
        QTest::addRow("%s: the other registration's own run", engine)
            << e << "other" << QDate(2026, 4, 15) << QDate(2026, 4, 15)
            << QStringList { "2026-04-01..2026-04-30" };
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
    const QString groupCnpj = group.isEmpty() ? QStringLiteral("98765432000198") : cnpj;
    const QString groupRegistration = group == u"registration" ? registration
                                      : group == u"other"      ? otherRegistration
                                                               : group;
    QStringList found;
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
        QTest::addRow("%s: a period that ends before it begins", engine)
            << e << cnpj << QDate(2026, 4, 1) << 1 << 2 << 1 << 5 << "01/04/2026 a 31/03/2026";
        QTest::addRow("%s: page 0", engine)
            << e << cnpj << QDate(2026, 3, 1) << 1 << 0 << 1 << 5 << "maiores que zero";
        QTest::addRow("%s: a last page before the first of the same book", engine)
            << e << cnpj << QDate(2026, 3, 1) << 1 << 9 << 1 << 5 << "livro 1, folha 5";
        QTest::addRow("%s: a last book before the first", engine)
            << e << cnpj << QDate(2026, 3, 1) << 2 << 2 << 1 << 400 << "livro 1, folha 400";
    }
}

void tst_BookRecords::recordRefuses()
{
    QFETCH(QString, engine);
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
        QFAIL("recorded a run that cannot be");
    } catch (const Error &error) {
        QVERIFY2(error.message().contains(named), qPrintable(error.message()));
    }
    QCOMPARE(scalar(QStringLiteral("select count(*) from koral.emissao_oficial_livro")), u"0");
}

QTEST_GUILESS_MAIN(tst_BookRecords)
#include "tst_bookrecords.moc"
