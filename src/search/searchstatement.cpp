/*
 * Builds the SQL text and the bound values of the search dialogs, without touching a database.
 * Statements are lists of lines in which two markers, ClausulaWhere and then ClausulaOrderBy, show
 * where a condition and a sort belong. searchStatement lays the markers down; withCondition and
 * orderedByField find them again and replace what follows, so a statement can be narrowed and
 * sorted repeatedly. searchCondition gives a condition line and the value to bind, while Predicado
 * writes the value into the text. ordenarPorColuna needs no markers and finds the clauses by their
 * keywords.
 */
#include "searchstatement.h"

#include "framework/clausulas.h"

namespace koral {

namespace {

// Blanks and control characters go at both ends, as a trim of the host's does.
QString stripped(const QString &text)
{
    // The two ends never cross, so a text of blanks alone ends with first == last and gives an
    // empty result. Inner blanks stay.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) <= u' ')
        ++first;
    while (last > first && text.at(last - 1) <= u' ')
        --last;
    return text.mid(first, last - first);
}

QString asciiUpper(QString text)
{
    // Accented letters stay as typed: "ação" becomes "AçãO".
    for (QChar &c : text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return text;
}

QString asciiLower(QString text)
{
    for (QChar &c : text) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return text;
}

QString quotedName(QString name)
{
    return u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

bool isLikeOperator(const QString &operador)
{
    return operador == u"Contendo" || operador == u"Iniciado" || operador == u"Finalizado";
}

QString likePattern(const QString &operador, const QString &value)
{
    if (operador == u"Contendo")
        return u'%' + value + u'%';
    if (operador == u"Iniciado")
        return value + u'%';
    if (operador == u"Finalizado")
        return u'%' + value;
    return value;
}

qsizetype lastLineContaining(const QStringList &sql, const QString &marker)
{
    // Searched from the end because the caller's own statement comes earlier in the list and may
    // hold the same text.
    for (qsizetype i = sql.size() - 1; i >= 0; --i) {
        if (sql.at(i).contains(marker))
            return i;
    }
    return -1;
}

} // namespace

// As a subquery the caller's statement can take an outer condition and sort whatever clauses it
// has itself. The markers land on indexes 3 and 4, and the optional sort on 5.
QStringList searchStatement(const QString &sql, const QString &orderField, Dialect dialect)
{
    // PostgreSQL wants a name for a subquery in FROM.
    QStringList lines { QStringLiteral("SELECT * FROM ("),
                        sql,
                        dialect == Dialect::Postgres ? QStringLiteral(") pesquisa")
                                                     : QStringLiteral(")"),
                        ClausulaWhere,
                        ClausulaOrderBy };
    if (!orderField.isEmpty())
        lines.append(QStringLiteral("ORDER BY ") + quotedName(orderField.trimmed()));
    return lines;
}

SearchCondition searchCondition(const QString &field,
                                const QString &operador,
                                const QString &text,
                                SearchCase searchCase,
                                Dialect dialect)
{
    QString column = quotedName(field);
    // Functions and LIKE work on text; PostgreSQL does not turn numbers into text by itself.
    const bool asText = searchCase != SearchCase::Identical || isLikeOperator(operador);
    // The cast is applied before the case function, giving Upper(CAST("Nome" AS VARCHAR)).
    if (asText && dialect == Dialect::Postgres)
        column = QStringLiteral("CAST(%1 AS VARCHAR)").arg(column);
    QString value = stripped(text);
    switch (searchCase) {
    case SearchCase::Upper:
        column = QStringLiteral("Upper(%1)").arg(column);
        value = asciiUpper(value);
        break;
    case SearchCase::Lower:
        column = QStringLiteral("Lower(%1)").arg(column);
        value = asciiLower(value);
        break;
    case SearchCase::Identical:
        break;
    }
    const QString comparison = isLikeOperator(operador) ? QStringLiteral("LIKE") : operador;
    // One call fills the three places in a single pass, so a %2 inside a field name is not taken
    // for a placeholder.
    QString line = QStringLiteral("WHERE %1 %2 :%3").arg(column, comparison, SearchParameter);
    // A backslash is an ordinary character in the pattern, as on the other servers.
    if (isLikeOperator(operador) && dialect == Dialect::Postgres)
        line += QStringLiteral(" ESCAPE ''");
    return { line, likePattern(operador, value) };
}

QStringList withCondition(QStringList sql, const QString &conditionLine)
{
    qsizetype where = lastLineContaining(sql, ClausulaWhere);
    qsizetype order = lastLineContaining(sql, ClausulaOrderBy);
    if (order < 0)
        order = sql.size();
    // Without a usable WHERE marker the range to erase is empty, and the new lines go in just
    // before the sort.
    if (where < 0 || where > order)
        where = order;
    sql.erase(sql.begin() + where, sql.begin() + order);
    sql.insert(where, ClausulaWhere);
    sql.insert(where + 1, conditionLine);
    return sql;
}

QStringList orderedByField(QStringList sql, const QString &field)
{
    const qsizetype order = std::max<qsizetype>(0, lastLineContaining(sql, ClausulaOrderBy));
    sql.erase(sql.begin() + order, sql.end());
    sql.append(ClausulaOrderBy);
    sql.append(QStringLiteral("ORDER BY ") + quotedName(field));
    return sql;
}

QString Predicado(const QString &operador, const QString &valor)
{
    QString value;
    // Control characters inside the text are dropped too, so a line break cannot split the
    // literal; inner blanks stay.
    for (const QChar c : stripped(valor)) {
        if (c >= u' ')
            value.append(c);
    }
    // Quotes are doubled after the percent signs are added: d'água with "Contendo" gives
    // '%d''água%'.
    const QString literal
        = u'\'' + likePattern(operador, value).replace(u'\'', QStringLiteral("''")) + u'\'';
    if (isLikeOperator(operador))
        return QStringLiteral("LIKE ") + literal + u' ';
    return operador + u' ' + literal + u' ';
}

QString ordenarPorColuna(const QString &S, const QString &fieldName)
{
    const qsizetype where = S.indexOf(QStringLiteral("where"), 0, Qt::CaseInsensitive);
    const qsizetype order = S.indexOf(QStringLiteral("order by"), 0, Qt::CaseInsensitive);
    // "To the end" stops before the text's final line break.
    const qsizetype end = S.endsWith(u'\n') ? S.size() - 1 : S.size();
    // An empty range is tested first because mid reads a length of -1 as the rest of the text.
    auto part = [&](qsizetype from, qsizetype to) {
        return from < to ? S.mid(from, to - from) : QString();
    };
    QString head = S;
    QString condition;
    QString ordering;
    if (where >= 0 && order < 0) {
        // 6 skips "where" and the blank after it; 9 below does the same for "order by".
        condition = part(where + 6, end);
        head = S.left(where);
    } else if (where < 0 && order >= 0) {
        ordering = part(order + 9, end);
        head = S.left(order);
    } else if (where >= 0 && order >= 0) {
        condition = part(where + 6, order);
        ordering = part(order + 9, end);
        head = S.left(where);
    }

    QString result = head;
    if (!condition.trimmed().isEmpty())
        result += QStringLiteral(" where ") + condition.trimmed();
    const QString quoted = quotedName(fieldName);
    const QString ascending = QStringLiteral(" ASC /* ORDER ASC */");
    // The comment written after ASC is part of the text looked for, so just a sort this function
    // wrote earlier flips to DESC; a DESC sort does not match and returns to ASC.
    const QString direction = S.contains(QStringLiteral(" order by ") + quoted + ascending)
                                  ? QStringLiteral(" DESC /* ORDER DESC */")
                                  : ascending;
    if (ordering != quoted)
        result += QStringLiteral(" order by ") + quoted + direction;
    return result;
}

QString wordSearchPattern(const QString &text, WordSearchMode mode)
{
    const QString value = stripped(asciiUpper(text));
    switch (mode) {
    case WordSearchMode::Contains:
        return u'%' + value + u'%';
    case WordSearchMode::StartsWith:
        return value + u'%';
    case WordSearchMode::EndsWith:
        break;
    }
    return u'%' + value;
}

} // namespace koral
