#include "sqlparameters.h"

namespace koral {

namespace {

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

} // namespace

QStringList ParsedStatement::names() const
{
    QStringList unique;
    for (const QString &name : markers) {
        if (!unique.contains(name, Qt::CaseInsensitive))
            unique.append(name);
    }
    return unique;
}

ParsedStatement parseSqlParameters(const QString &sql, MarkerStyle style)
{
    ParsedStatement parsed;
    QString &out = parsed.text;
    out.reserve(sql.size());
    const qsizetype size = sql.size();
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype end) {
        out.append(QStringView(sql).mid(i, end - i));
        i = end;
    };
    while (i < size) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < size ? sql.at(i + 1) : QChar();
        if (c == u'\'' || c == u'"') {
            // A literal or quoted identifier; a doubled quote stays inside it.
            qsizetype end = i + 1;
            while (end < size) {
                if (sql.at(end) == c) {
                    if (end + 1 < size && sql.at(end + 1) == c) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            copyUntil(end);
        } else if (c == u'-' && next == u'-') {
            const qsizetype newline = sql.indexOf(u'\n', i);
            copyUntil(newline < 0 ? size : newline);
        } else if (c == u'/' && next == u'*') {
            const qsizetype close = sql.indexOf(QStringLiteral("*/"), i + 2);
            copyUntil(close < 0 ? size : close + 2);
        } else if (c == u':' && (next == u':' || next == u'=')) {
            copyUntil(i + 2);
        } else if (c == u':' && !next.isNull() && isNameCharacter(next)
                   && !(i > 0 && isNameCharacter(sql.at(i - 1)))) {
            qsizetype end = i + 1;
            while (end < size && isNameCharacter(sql.at(end)))
                ++end;
            parsed.markers.append(sql.mid(i + 1, end - i - 1));
            if (style == MarkerStyle::Numbered)
                out.append(u'$').append(QString::number(parsed.markers.size()));
            else
                out.append(u'?');
            i = end;
        } else {
            out.append(c);
            ++i;
        }
    }
    return parsed;
}

} // namespace koral
