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

QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit())
            digits.append(c);
    }
    return digits;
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

namespace {

// The registration rules. Each fills the check digits of a registration's digits in place and
// answers false when the digits are in none of the state's layouts (length, fixed digits).

void put(QString &digits, qsizetype i, int value)
{
    digits[i] = QChar(u'0' + value);
}

// Weights 2, 3, ... from the right of digits[from, from + count), back to 2 after maxWeight.
int weighted(const QString &digits, qsizetype from, qsizetype count, int maxWeight = 99)
{
    int sum = 0;
    int weight = 2;
    for (qsizetype i = from + count - 1; i >= from; --i) {
        sum += digitAt(digits, i) * weight;
        weight = weight == maxWeight ? 2 : weight + 1;
    }
    return sum;
}

// The rule most states use: 11 minus the rest of the sum by 11, and 0 for a rest of 0 or 1.
int mod11(int sum)
{
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

// 11 minus the rest, with 10 and 11 becoming 0 and 1 (RO, PE's older layout).
int mod11Wrapped(int sum)
{
    const int digit = 11 - sum % 11;
    return digit >= 10 ? digit - 10 : digit;
}

int mod10(int sum)
{
    return (10 - sum % 10) % 10;
}

bool startsWith(const QString &digits, const char *prefix)
{
    return digits.startsWith(QLatin1String(prefix));
}

bool fillAcDf(QString &d, const char *prefix)
{
    if (d.size() != 13 || !startsWith(d, prefix))
        return false;
    put(d, 11, mod11(weighted(d, 0, 11, 9)));
    put(d, 12, mod11(weighted(d, 0, 12, 9)));
    return true;
}

// Nine digits, the last checking the first eight with weights 9 to 2 (CE, ES, PB, PI, SC, SE).
bool fillNine(QString &d)
{
    if (d.size() != 9)
        return false;
    put(d, 8, mod11(weighted(d, 0, 8)));
    return true;
}

bool fillMa(QString &d)
{
    return startsWith(d, "12") && fillNine(d);
}

bool fillMs(QString &d)
{
    return startsWith(d, "28") && fillNine(d);
}

bool fillPa(QString &d)
{
    return startsWith(d, "15") && fillNine(d);
}

bool fillAc(QString &d)
{
    return fillAcDf(d, "01");
}

bool fillAl(QString &d)
{
    // "24", then the kind of company: 0 normal, 3 producer, 5 replaced, 7 street vendor, 8 mass.
    if (d.size() != 9 || !startsWith(d, "24") || !QStringView(u"03578").contains(d.at(2)))
        return false;
    put(d, 8, weighted(d, 0, 8) * 10 % 11 % 10);
    return true;
}

bool fillAp(QString &d)
{
    if (d.size() != 9 || !startsWith(d, "03"))
        return false;
    // The range of the number sets a constant added to the sum and the digit for a rest of 0.
    const int number = d.left(8).toInt();
    int p = 0;
    int whenEleven = 0;
    if (number >= 3000001 && number <= 3017000) {
        p = 5;
    } else if (number >= 3017001 && number <= 3019022) {
        p = 9;
        whenEleven = 1;
    }
    const int digit = 11 - (p + weighted(d, 0, 8)) % 11;
    put(d, 8, digit == 10 ? 0 : digit == 11 ? whenEleven : digit);
    return true;
}

bool fillAm(QString &d)
{
    if (d.size() != 9)
        return false;
    const int sum = weighted(d, 0, 8);
    const int digit = sum < 11 ? 11 - sum : mod11(sum);
    put(d, 8, digit >= 10 ? 0 : digit);
    return true;
}

bool fillBa(QString &d)
{
    if (d.size() != 8 && d.size() != 9)
        return false;
    // The digit that chooses the modulus: the first of eight, the second of nine.
    const QChar chooser = d.at(d.size() == 8 ? 0 : 1);
    const bool tens = QStringView(u"0123458").contains(chooser);
    const qsizetype body = d.size() - 2;
    const auto digit = [tens](int sum) {
        return tens ? mod10(sum) : mod11(sum);
    };
    // The second check digit comes first, and the first checks the body followed by it.
    const int second = digit(weighted(d, 0, body));
    const QString withSecond = d.left(body) + QChar(u'0' + second);
    put(d, body, digit(weighted(withSecond, 0, body + 1)));
    put(d, body + 1, second);
    return true;
}

bool fillDf(QString &d)
{
    return fillAcDf(d, "07");
}

bool fillGo(QString &d)
{
    if (d.size() != 9 || !(startsWith(d, "10") || startsWith(d, "11") || startsWith(d, "15")))
        return false;
    // One registration was issued with either digit.
    if (startsWith(d, "11094402") && (d.at(8) == u'0' || d.at(8) == u'1'))
        return true;
    const int rest = weighted(d, 0, 8) % 11;
    const int number = d.left(8).toInt();
    const int whenOne = number >= 10103105 && number <= 10119997 ? 1 : 0;
    put(d, 8, rest == 0 ? 0 : rest == 1 ? whenOne : 11 - rest);
    return true;
}

bool fillMt(QString &d)
{
    if (d.size() != 11)
        return false;
    put(d, 10, mod11(weighted(d, 0, 10, 9)));
    return true;
}

bool fillMg(QString &d)
{
    if (d.size() != 13)
        return false;
    // The first digit: a 0 after the town's code, weights 1 and 2 from the left, the digits of
    // the products added, and the way up to the next ten.
    const QString spread = d.left(3) + u'0' + d.mid(3, 8);
    int sum = 0;
    for (qsizetype i = 0; i < spread.size(); ++i) {
        const int product = digitAt(spread, i) * (i % 2 == 0 ? 1 : 2);
        sum += product / 10 + product % 10;
    }
    put(d, 11, mod10(sum));
    put(d, 12, mod11(weighted(d, 0, 12, 11)));
    return true;
}

bool fillPr(QString &d)
{
    if (d.size() != 10)
        return false;
    put(d, 8, mod11(weighted(d, 0, 8, 7)));
    put(d, 9, mod11(weighted(d, 0, 9, 7)));
    return true;
}

bool fillPe(QString &d)
{
    if (d.size() == 9) {
        put(d, 7, mod11(weighted(d, 0, 7)));
        put(d, 8, mod11(weighted(d, 0, 8)));
        return true;
    }
    if (d.size() == 14) {
        // The older layout: weights 2 to 9 from the right, then 1, 2, ...
        static constexpr int weights[] = { 5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2 };
        int sum = 0;
        for (int i = 0; i < 13; ++i)
            sum += digitAt(d, i) * weights[i];
        put(d, 13, mod11Wrapped(sum));
        return true;
    }
    return false;
}

bool fillRj(QString &d)
{
    if (d.size() != 8)
        return false;
    put(d, 7, mod11(weighted(d, 0, 7, 7)));
    return true;
}

bool fillRn(QString &d)
{
    if ((d.size() != 9 && d.size() != 10) || !startsWith(d, "20"))
        return false;
    const qsizetype body = d.size() - 1;
    put(d, body, weighted(d, 0, body) * 10 % 11 % 10);
    return true;
}

bool fillRs(QString &d)
{
    if (d.size() != 10)
        return false;
    put(d, 9, mod11(weighted(d, 0, 9, 9)));
    return true;
}

bool fillRo(QString &d)
{
    if (d.size() == 14) {
        put(d, 13, mod11Wrapped(weighted(d, 0, 13, 9)));
        return true;
    }
    if (d.size() == 9) { // the older layout: the town's code, then five digits checked
        put(d, 8, mod11Wrapped(weighted(d, 3, 5)));
        return true;
    }
    return false;
}

bool fillRr(QString &d)
{
    if (d.size() != 9 || !startsWith(d, "24"))
        return false;
    int sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += digitAt(d, i) * (i + 1);
    put(d, 8, sum % 9);
    return true;
}

// SP's first check digit, the ninth, over the first eight.
int spFirstDigit(const QString &d, qsizetype from)
{
    static constexpr int weights[] = { 1, 3, 4, 5, 6, 7, 8, 10 };
    int sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += digitAt(d, from + i) * weights[i];
    return sum % 11 % 10;
}

bool fillSp(QString &d)
{
    if (d.size() != 12)
        return false;
    put(d, 8, spFirstDigit(d, 0));
    put(d, 11, weighted(d, 0, 11, 10) % 11 % 10);
    return true;
}

bool fillTo(QString &d)
{
    if (d.size() == 9)
        return fillNine(d);
    if (d.size() != 11)
        return false;
    // The third and fourth digits give the kind of registration and are not checked.
    const QStringView kind = QStringView(d).mid(2, 2);
    if (kind != u"01" && kind != u"02" && kind != u"03" && kind != u"99")
        return false;
    const QString checked = d.left(2) + d.mid(4, 6);
    put(d, 10, mod11(weighted(checked, 0, 8)));
    return true;
}

struct StateRule
{
    char16_t uf[3];
    int length; // of the registrations made here
    const char *fixed; // the leading digits those registrations take
    bool (*fill)(QString &digits);
};

constexpr StateRule stateRules[] = {
    { u"AC", 13, "01", fillAc }, { u"AL", 9, "240", fillAl }, { u"AP", 9, "03", fillAp },
    { u"AM", 9, "", fillAm },    { u"BA", 8, "", fillBa },    { u"CE", 9, "", fillNine },
    { u"DF", 13, "07", fillDf }, { u"ES", 9, "", fillNine },  { u"GO", 9, "10", fillGo },
    { u"MA", 9, "12", fillMa },  { u"MT", 11, "", fillMt },   { u"MS", 9, "28", fillMs },
    { u"MG", 13, "", fillMg },   { u"PA", 9, "15", fillPa },  { u"PB", 9, "", fillNine },
    { u"PR", 10, "", fillPr },   { u"PE", 9, "", fillPe },    { u"PI", 9, "", fillNine },
    { u"RJ", 8, "", fillRj },    { u"RN", 9, "20", fillRn },  { u"RS", 10, "", fillRs },
    { u"RO", 14, "", fillRo },   { u"RR", 9, "24", fillRr },  { u"SC", 9, "", fillNine },
    { u"SP", 12, "", fillSp },   { u"SE", 9, "", fillNine },  { u"TO", 9, "", fillTo },
};

const StateRule *stateRule(const QString &uf)
{
    for (const StateRule &rule : stateRules) {
        if (uf.compare(QStringView(rule.uf), Qt::CaseInsensitive) == 0)
            return &rule;
    }
    return nullptr;
}

} // namespace

int stateRegistrationLength(const QString &uf)
{
    const StateRule *rule = stateRule(uf);
    return rule ? rule->length : 0;
}

QString makeStateRegistration(const QString &uf, const QString &digits)
{
    const StateRule *rule = stateRule(uf);
    if (!rule || !digitsOnly(digits, rule->length))
        return QString();
    QString registration = QLatin1String(rule->fixed) + digits.mid(qstrlen(rule->fixed));
    return rule->fill(registration) ? registration : QString();
}

bool isValidStateRegistration(const QString &uf, const QString &text)
{
    const StateRule *rule = stateRule(uf);
    if (!rule)
        return false;
    QString digits;
    for (const QChar c : text) {
        if (c != u'.' && c != u'-' && c != u'/' && c != u' ')
            digits.append(c);
    }
    // SP's rural producers: "P", eight digits, their check digit, three more.
    if (rule->fill == fillSp && digits.startsWith(u'P'))
        return digitsOnly(digits.mid(1), 12) && digitAt(digits, 9) == spFirstDigit(digits, 1);
    if (!digitsOnly(digits, digits.size()) || digits.isEmpty())
        return false;
    QString filled = digits;
    return rule->fill(filled) && filled == digits;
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

bool isStateCode(const QString &uf)
{
    return !ibgeStateCode(uf).isEmpty();
}

} // namespace koral
