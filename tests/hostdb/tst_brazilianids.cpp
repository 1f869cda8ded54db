/*
 * Runs koral's check-digit functions against known numbers, once per table row: CNPJs, CPFs and
 * access keys, then state registrations together with a wrong-digit copy of every published
 * example. A last test goes the other way: it makes registrations for the listed states from
 * generated digits and feeds them, plain and printed, back to the validator. The tests share no
 * state except the constant list of states, so they can run in any order.
 */
#include "base/brazilianids.h"
#include "db/hostformats.h"

#include <QTest>

namespace {

// Twenty-seven codes, each one a row of madeRegistrationsValidate; a code left out here is not
// tried with made registrations.
const char *const states[]
    = { "AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
        "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO" };

} // namespace

// Qt Test pairs a slot with the one of the same name plus _data: the _data slot fills the table,
// then the test runs once per row. Rename the two together, or QFETCH finds no data.
class tst_BrazilianIds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkDigits_data();
    void checkDigits();
    void stateRegistrations_data();
    void stateRegistrations();
    void madeRegistrationsValidate_data();
    void madeRegistrationsValidate();
};

void tst_BrazilianIds::checkDigits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<bool>("valid");

    // Well-known valid numbers, and the example key of the NF-e manual.
    QTest::newRow("CNPJ 11.222.333/0001-81") << "cnpj"
                                             << "11222333000181" << true;
    QTest::newRow("CNPJ with a wrong last digit") << "cnpj"
                                                  << "11222333000182" << false;
    QTest::newRow("CNPJ with leading zeros") << "cnpj"
                                             << "00000000000191" << true;
    QTest::newRow("CNPJ of 13 digits") << "cnpj"
                                       << "1122233300018" << false;
    QTest::newRow("CNPJ with a letter") << "cnpj"
                                        << "1122233300018a" << false;
    QTest::newRow("CPF 123.456.789-09") << "cpf"
                                        << "12345678909" << true;
    QTest::newRow("CPF 111.444.777-35") << "cpf"
                                        << "11144477735" << true;
    // The tenth digit is 1 instead of 0. The first nine, weighted 10 down to 2, sum to 210; 210
    // mod 11 is 1, and 11 - 1 = 10 is written as 0.
    QTest::newRow("CPF with a wrong first check digit") << "cpf"
                                                        << "12345678919" << false;
    QTest::newRow("the NF-e manual's example key")
        << "key"
        << "52060433009911002506550120000007800267301615" << true;
    QTest::newRow("NF-e key with a wrong digit")
        << "key"
        << "52060433009911002506550120000007800267301614" << false;
    QTest::newRow("NF-e key of 43 digits")
        << "key"
        << "5206043300991100250655012000000780026730161" << false;
}

void tst_BrazilianIds::checkDigits()
{
    QFETCH(QString, kind);
    QFETCH(QString, digits);
    QFETCH(bool, valid);
    // Any other kind is taken as an access key, so a misspelt kind in the table would be tested by
    // the wrong function.
    if (kind == u"cnpj")
        QCOMPARE(koral::isValidCnpj(digits), valid);
    else if (kind == u"cpf")
        QCOMPARE(koral::isValidCpf(digits), valid);
    else
        QCOMPARE(koral::isValidAccessKey(digits), valid);
}

void tst_BrazilianIds::stateRegistrations_data()
{
    QTest::addColumn<QString>("uf");
    QTest::addColumn<QString>("registration");
    QTest::addColumn<bool>("valid");

    // The examples the states publish with their check-digit rules, as they write them.
    const struct
    {
        const char *uf;
        const char *registration;
    } published[] = {
        { "AC", "01.004.823/001-12" },  { "AL", "24000004-8" },
        { "AP", "03.012.345-9" },       { "AM", "04.145.871-0" },
        { "BA", "123456-63" }, // eight digits, modulus 10
        { "BA", "612345-57" }, // eight digits, modulus 11
        { "BA", "1234567-48" }, // nine digits, modulus 10
        { "BA", "1623456-51" }, // nine digits, modulus 11
        { "CE", "06000001-5" },         { "DF", "07300001001-09" },
        { "ES", "99999999-0" },         { "GO", "10.987.654-7" },
        { "MA", "12000038-5" },         { "MT", "0013000001-9" },
        { "MS", "28.311.594-7" },       { "MG", "062.307.904/0081" },
        { "PA", "15-999999-5" },        { "PB", "06000001-5" },
        { "PR", "123.45678-50" },       { "PE", "0321418-40" },
        { "PE", "18.1.001.0000004-9" }, // the older layout
        { "PI", "01234567-9" },         { "RJ", "99.999.99-3" },
        { "RN", "20.040.040-1" },       { "RN", "20.0.040.040-0" }, // ten digits
        { "RS", "224/3658792" },        { "RO", "0000000062521-3" },
        { "RO", "101.62521-3" }, // the older layout
        { "RR", "24006628-1" },         { "SC", "251.040.852" },
        { "SP", "110.042.490.114" },    { "SP", "P-01100424.3/002" }, // a rural producer
        { "SE", "27123456-3" },         { "TO", "29.01.022783-6" },
    };
    for (const auto &example : published) {
        const QString registration = QString::fromLatin1(example.registration);
        QTest::addRow("%s %s is a published example", example.uf, example.registration)
            << example.uf << registration << true;
        // The last digit is a check digit (SP's rural form aside, the ninth): changed, it fails.
        QString altered = registration;
        // In P-01100424.3/002 the slash is at index 12, so index 11, the 3, is changed; the other
        // forms use their final character.
        const qsizetype last = registration.startsWith(u'P') ? registration.indexOf(u'/') - 1
                                                             : registration.size() - 1;
        // Adding one modulo 10 keeps the character a digit, 9 becoming 0, so the row fails by its
        // check digit and not by a letter: 24000004-8 becomes 24000004-9.
        altered[last] = QChar(u'0' + (altered.at(last).unicode() - u'0' + 1) % 10);
        QTest::addRow("%s %s has a wrong check digit", example.uf, qPrintable(altered))
            << example.uf << altered << false;
    }
    QTest::newRow("AC's registrations begin with 01") << "AC"
                                                      << "02.004.823/001-12" << false;
    QTest::newRow("RR's registrations begin with 24") << "RR"
                                                      << "25006628-1" << false;
    QTest::newRow("AL's third digit is a kind of company: 1 is none") << "AL"
                                                                      << "241000048" << false;
    // Twelve digits, where RJ's published example has eight.
    QTest::newRow("a valid SP registration is no RJ one") << "RJ"
                                                          << "110.042.490.114" << false;
    QTest::newRow("a digit short") << "SC"
                                   << "25104085" << false;
    // The sixth character is a capital O in place of the zero of 251040852.
    QTest::newRow("a letter among the digits") << "SC"
                                               << "25104O852" << false;
    QTest::newRow("an exempt issuer has no registration") << "SP"
                                                          << "ISENTO" << false;
    QTest::newRow("empty") << "SP"
                           << "" << false;
    // The digits are SC's valid example, so it is the state code that makes this fail.
    QTest::newRow("a state that does not exist") << "XX"
                                                 << "251040852" << false;
}

void tst_BrazilianIds::stateRegistrations()
{
    QFETCH(QString, uf);
    QFETCH(QString, registration);
    QFETCH(bool, valid);
    QCOMPARE(koral::isValidStateRegistration(uf, registration), valid);
}

void tst_BrazilianIds::madeRegistrationsValidate_data()
{
    QTest::addColumn<QString>("uf");
    for (const char *uf : states)
        QTest::newRow(uf) << uf;
}

// Whatever digits it is given, a made registration validates, with the state's length, and so
// does the printable form the host's formatting function gives it.
void tst_BrazilianIds::madeRegistrationsValidate()
{
    QFETCH(QString, uf);
    const int length = koral::stateRegistrationLength(uf);
    QVERIFY(length > 0);
    // A fixed start gives the same digits in every run, so a failure can be repeated; the unsigned
    // arithmetic below wraps modulo 2^32 by definition.
    quint32 state = 12345;
    // All zeros and all nines are the two extremes of digit input; the loop adds 500 more, which
    // makes 502 per state.
    QStringList inputs { QString(length, u'0'), QString(length, u'9') };
    for (int i = 0; i < 500; ++i) {
        QString digits;
        for (int d = 0; d < length; ++d) {
            state = state * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short periods, so the digit is taken
            // from the upper sixteen.
            digits.append(QChar(u'0' + int((state >> 16) % 10)));
        }
        inputs.append(digits);
    }
    for (const QString &digits : std::as_const(inputs)) {
        // The made number may differ from the digits given, which is why a failure prints both.
        const QString made = koral::makeStateRegistration(uf, digits);
        QCOMPARE(made.size(), length);
        QVERIFY2(koral::isValidStateRegistration(uf, made), qPrintable(digits + u" -> " + made));
        const QString printed = koral::formataRgInscricao(made, QStringLiteral("J"), uf);
        QVERIFY2(koral::isValidStateRegistration(uf, printed), qPrintable(printed));
    }
    // One digit too few yields an empty string, not a shortened or padded registration.
    QVERIFY(koral::makeStateRegistration(uf, QString(length - 1, u'1')).isEmpty());
}

// The Q_OBJECT class is defined in a .cpp file, so its moc file is included below; without it the
// program does not link.
QTEST_GUILESS_MAIN(tst_BrazilianIds)
#include "tst_brazilianids.moc"
