#include "base/error.h"
#include "base/taggedvalue.h"

#include <QTest>

using koral::TaggedValue;
using koral::VarType;

Q_DECLARE_METATYPE(koral::TaggedValue)

class tst_TaggedValue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typeCodeAndText_data();
    void typeCodeAndText();
    void outOfRange_data();
    void outOfRange();
    void fromDatabaseValue_data();
    void fromDatabaseValue();
    void toDouble_data();
    void toDouble();
    void notNumbers_data();
    void notNumbers();
};

void tst_TaggedValue::typeCodeAndText_data()
{
    QTest::addColumn<TaggedValue>("value");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << TaggedValue() << 0 << "";
    QTest::newRow("null") << TaggedValue::null() << 1 << "";
    QTest::newRow("16-bit integer")
        << TaggedValue::withType(VarType::Smallint, -300) << 2 << "-300";
    QTest::newRow("32-bit integer") << TaggedValue(qint32(-42)) << 3 << "-42";
    QTest::newRow("single keeps seven digits")
        << TaggedValue::withType(VarType::Single, 0.1) << 4 << "0,1";
    QTest::newRow("double with the decimal comma") << TaggedValue(2.675) << 5 << "2,675";
    QTest::newRow("huge double") << TaggedValue(1.5e20) << 5 << "1,5E20";
    QTest::newRow("currency keeps four decimals")
        << TaggedValue::withType(VarType::Currency, 1234.5678) << 6 << "1234,5678";
    QTest::newRow("currency from text with the decimal comma")
        << TaggedValue::withType(VarType::Currency, QStringLiteral("-2,5")) << 6 << "-2,5";
    QTest::newRow("date") << TaggedValue(QDate(2026, 12, 15)) << 7 << "15/12/2026";
    QTest::newRow("date and time")
        << TaggedValue(QDateTime(QDate(2026, 12, 15), QTime(14, 5))) << 7 << "15/12/2026 14:05:00";
    QTest::newRow("date from day number")
        << TaggedValue::withType(VarType::Date, 2.5) << 7 << "01/01/1900 12:00:00";
    QTest::newRow("OLE text") << TaggedValue::withType(VarType::OleStr, QStringLiteral("abc")) << 8
                              << "abc";
    QTest::newRow("truth value") << TaggedValue(true) << 11 << "True";
    QTest::newRow("signed 8-bit") << TaggedValue::withType(VarType::ShortInt, -128) << 16 << "-128";
    QTest::newRow("unsigned 8-bit") << TaggedValue::withType(VarType::Byte, 255) << 17 << "255";
    QTest::newRow("unsigned 16-bit")
        << TaggedValue::withType(VarType::Word, 65535) << 18 << "65535";
    QTest::newRow("unsigned 32-bit")
        << TaggedValue::withType(VarType::LongWord, 4000000000u) << 19 << "4000000000";
    QTest::newRow("64-bit") << TaggedValue(qint64(-9000000000)) << 20 << "-9000000000";
    QTest::newRow("unsigned 64-bit")
        << TaggedValue::withType(VarType::UInt64, QVariant(quint64(18000000000000000000ull))) << 21
        << "18000000000000000000";
    QTest::newRow("8-bit text") << TaggedValue::withType(VarType::String, QStringLiteral("SP"))
                                << 256 << "SP";
    QTest::newRow("wide text") << TaggedValue(QStringLiteral("São Paulo")) << 258 << "São Paulo";
}

void tst_TaggedValue::typeCodeAndText()
{
    QFETCH(TaggedValue, value);
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(int(value.typeCode()), code);
    QCOMPARE(value.toText(), text);
}

void tst_TaggedValue::outOfRange_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("payload");

    QTest::newRow("256 is no byte") << int(VarType::Byte) << QVariant(256);
    QTest::newRow("negative is no word") << int(VarType::Word) << QVariant(-1);
    QTest::newRow("2^31 is no 32-bit integer")
        << int(VarType::Integer) << QVariant(qint64(1) << 31);
    QTest::newRow("text that is no number")
        << int(VarType::Smallint) << QVariant(QStringLiteral("abc"));
    QTest::newRow("a point where the comma belongs")
        << int(VarType::Double) << QVariant(QStringLiteral("1.5"));
    QTest::newRow("text that is no truth value")
        << int(VarType::Boolean) << QVariant(QStringLiteral("talvez"));
    QTest::newRow("text that is no date")
        << int(VarType::Date) << QVariant(QStringLiteral("31/02/2026"));
    QTest::newRow("an unknown type code") << 9 << QVariant(1);
}

void tst_TaggedValue::outOfRange()
{
    QFETCH(int, type);
    QFETCH(QVariant, payload);
    QVERIFY_THROWS_EXCEPTION(koral::Error, TaggedValue::withType(VarType(type), payload));
}

void tst_TaggedValue::fromDatabaseValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<TaggedValue>("expected");

    QTest::newRow("invalid is empty") << QVariant() << TaggedValue();
    QTest::newRow("a null number is null")
        << QVariant(QMetaType(QMetaType::Double)) << TaggedValue::null();
    QTest::newRow("a null text is null")
        << QVariant(QMetaType(QMetaType::QString)) << TaggedValue::null();
    QTest::newRow("int") << QVariant(7) << TaggedValue(qint32(7));
    QTest::newRow("long long") << QVariant(qlonglong(7)) << TaggedValue(qint64(7));
    QTest::newRow("double") << QVariant(2.5) << TaggedValue(2.5);
    QTest::newRow("text") << QVariant(QStringLiteral("SP")) << TaggedValue(QStringLiteral("SP"));
    QTest::newRow("date") << QVariant(QDate(2026, 1, 5)) << TaggedValue(QDate(2026, 1, 5));
    QTest::newRow("bytes are 8-bit text")
        << QVariant(QByteArray("SP"))
        << TaggedValue::withType(VarType::String, QStringLiteral("SP"));
}

void tst_TaggedValue::fromDatabaseValue()
{
    QFETCH(QVariant, value);
    QFETCH(TaggedValue, expected);
    QCOMPARE(TaggedValue::fromVariant(value), expected);
}

void tst_TaggedValue::toDouble_data()
{
    QTest::addColumn<TaggedValue>("value");
    QTest::addColumn<double>("expected");

    QTest::newRow("empty reads as zero") << TaggedValue() << 0.0;
    QTest::newRow("integer") << TaggedValue(qint32(500)) << 500.0;
    QTest::newRow("text with the decimal comma") << TaggedValue(QStringLiteral(" 12,5 ")) << 12.5;
    QTest::newRow("currency") << TaggedValue::withType(VarType::Currency, 2.5) << 2.5;
    QTest::newRow("date as day number") << TaggedValue(QDate(1900, 1, 1)) << 2.0;
    QTest::newRow("true is minus one") << TaggedValue(true) << -1.0;
}

void tst_TaggedValue::toDouble()
{
    QFETCH(TaggedValue, value);
    QFETCH(double, expected);
    QCOMPARE(value.toDouble(), expected);
}

void tst_TaggedValue::notNumbers_data()
{
    QTest::addColumn<TaggedValue>("value");
    QTest::addColumn<QString>("named");

    QTest::newRow("null says it is null") << TaggedValue::null() << "Null";
    QTest::newRow("text with thousands separators")
        << TaggedValue(QStringLiteral("1.234,5")) << "1.234,5";
    QTest::newRow("words") << TaggedValue(QStringLiteral("quinhentas")) << "quinhentas";
}

void tst_TaggedValue::notNumbers()
{
    QFETCH(TaggedValue, value);
    QFETCH(QString, named);
    try {
        value.toDouble();
        QFAIL("converted what is no number");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(named), qPrintable(error.message()));
    }
}

QTEST_GUILESS_MAIN(tst_TaggedValue)
#include "tst_taggedvalue.moc"
