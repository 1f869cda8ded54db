#include "hostformats.h"

#include <QRegularExpression>

namespace koral {

namespace {

bool allDigits(const QString &text)
{
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// Lays digits over a mask whose "#" are the digit places.
QString applyMask(const QString &digits, QStringView mask)
{
    QString out;
    qsizetype next = 0;
    for (const QChar c : mask)
        out.append(c == u'#' ? digits.at(next++) : c);
    return out;
}

QStringView registrationMask(const QString &uf, qsizetype digits)
{
    struct Layout
    {
        const char16_t *uf;
        qsizetype digits;
        const char16_t *mask;
    };
    static constexpr Layout layouts[] = {
        { u"SP", 12, u"###.###.###.###" }, { u"MG", 13, u"###.###.###/####" },
        { u"RJ", 8, u"##.###.##-#" },      { u"PR", 10, u"########-##" },
        { u"SC", 9, u"###.###.###" },      { u"RS", 10, u"###/#######" },
        { u"BA", 8, u"######-##" },        { u"BA", 9, u"#######-##" },
        { u"GO", 9, u"##.###.###-#" },
    };
    for (const Layout &layout : layouts) {
        if (layout.digits == digits && uf.compare(QStringView(layout.uf), Qt::CaseInsensitive) == 0)
            return layout.mask;
    }
    return {};
}

} // namespace

QString formataCnpj(const QString &digits)
{
    if (!allDigits(digits))
        return digits;
    if (digits.size() == 14)
        return applyMask(digits, u"##.###.###/####-##");
    if (digits.size() == 11)
        return applyMask(digits, u"###.###.###-##");
    return digits;
}

QString formataRgInscricao(const QString &registration, const QString &, const QString &uf)
{
    static const QRegularExpression notPunctuated(QStringLiteral("[^0-9./ -]"));
    if (registration.isNull() || registration.contains(notPunctuated))
        return registration;
    QString digits;
    for (const QChar c : registration) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    const QStringView mask = registrationMask(uf, digits.size());
    return mask.isEmpty() ? registration : applyMask(digits, mask);
}

bool sqlLike(QStringView text, QStringView pattern)
{
    // Greedy matching with one back-tracking point for the last "%", as glob matchers do.
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'_' || pattern[p] == text[t])
            && pattern[p] != u'%') {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'%') {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'%')
        ++p;
    return p == pattern.size();
}

} // namespace koral
