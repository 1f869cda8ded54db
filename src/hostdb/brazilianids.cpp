#include "brazilianids.h"

namespace koral {

namespace {

bool digitsOnly(const QString &text, qsizetype length)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

int digitAt(const QString &text, qsizetype i)
{
    return text.at(i).unicode() - u'0';
}

// Modulus 11 with the weights running 2, 3, ... from the right, up to maxWeight and again.
int modulus11(const QString &digits, int maxWeight)
{
    int sum = 0;
    int weight = 2;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += digitAt(digits, i) * weight;
        weight = weight == maxWeight ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

} // namespace

QString cnpjCheckDigits(const QString &twelveDigits)
{
    const int first = modulus11(twelveDigits, 9);
    const int second = modulus11(twelveDigits + QString::number(first), 9);
    return QString::number(first) + QString::number(second);
}

QString cpfCheckDigits(const QString &nineDigits)
{
    const int first = modulus11(nineDigits, 11);
    const int second = modulus11(nineDigits + QString::number(first), 11);
    return QString::number(first) + QString::number(second);
}

QChar accessKeyCheckDigit(const QString &fortyThreeDigits)
{
    int sum = 0;
    int weight = 2;
    for (qsizetype i = fortyThreeDigits.size() - 1; i >= 0; --i) {
        sum += digitAt(fortyThreeDigits, i) * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int digit = 11 - sum % 11;
    return QChar(u'0' + (digit >= 10 ? 0 : digit));
}

bool isValidCnpj(const QString &digits)
{
    return digitsOnly(digits, 14) && digits.right(2) == cnpjCheckDigits(digits.left(12));
}

bool isValidCpf(const QString &digits)
{
    return digitsOnly(digits, 11) && digits.right(2) == cpfCheckDigits(digits.left(9));
}

bool isValidAccessKey(const QString &digits)
{
    return digitsOnly(digits, 44) && digits.at(43) == accessKeyCheckDigit(digits.left(43));
}

QString ibgeStateCode(const QString &uf)
{
    static constexpr struct
    {
        char16_t uf[3];
        char16_t code[3];
    } codes[] = {
        { u"RO", u"11" }, { u"AC", u"12" }, { u"AM", u"13" }, { u"RR", u"14" }, { u"PA", u"15" },
        { u"AP", u"16" }, { u"TO", u"17" }, { u"MA", u"21" }, { u"PI", u"22" }, { u"CE", u"23" },
        { u"RN", u"24" }, { u"PB", u"25" }, { u"PE", u"26" }, { u"AL", u"27" }, { u"SE", u"28" },
        { u"BA", u"29" }, { u"MG", u"31" }, { u"ES", u"32" }, { u"RJ", u"33" }, { u"SP", u"35" },
        { u"PR", u"41" }, { u"SC", u"42" }, { u"RS", u"43" }, { u"MS", u"50" }, { u"MT", u"51" },
        { u"GO", u"52" }, { u"DF", u"53" },
    };
    for (const auto &entry : codes) {
        if (uf == QStringView(entry.uf))
            return QString::fromUtf16(entry.code);
    }
    return QString();
}

} // namespace koral
