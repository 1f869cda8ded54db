#include "hostdb/brazilianids.h"

#include <QTest>

class tst_BrazilianIds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkDigits_data();
    void checkDigits();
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
    if (kind == u"cnpj")
        QCOMPARE(koral::isValidCnpj(digits), valid);
    else if (kind == u"cpf")
        QCOMPARE(koral::isValidCpf(digits), valid);
    else
        QCOMPARE(koral::isValidAccessKey(digits), valid);
}

QTEST_GUILESS_MAIN(tst_BrazilianIds)
#include "tst_brazilianids.moc"
