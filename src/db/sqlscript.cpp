#include "sqlscript.h"

#include "base/error.h"
#include "sqlitehostfunctions.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace koral {

namespace {

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// The end of a comment that starts at i ("--" to the end of the line, "/*" to its "*/", nested
// as PostgreSQL nests them), or i when none starts there.
qsizetype afterComment(const QString &text, qsizetype i, qsizetype end)
{
    if (i + 1 >= end)
        return i;
    if (text.at(i) == u'-' && text.at(i + 1) == u'-') {
        const qsizetype lineEnd = text.indexOf(u'\n', i);
        return lineEnd < 0 || lineEnd >= end ? end : lineEnd + 1;
    }
    if (text.at(i) == u'/' && text.at(i + 1) == u'*') {
        int depth = 0;
        while (i < end) {
            if (i + 1 < end && text.at(i) == u'/' && text.at(i + 1) == u'*') {
                ++depth;
                i += 2;
            } else if (i + 1 < end && text.at(i) == u'*' && text.at(i + 1) == u'/') {
                i += 2;
                if (--depth == 0)
                    return i;
            } else {
                ++i;
            }
        }
        return end;
    }
    return i;
}

// Where the statement's own text begins, past blanks and comments; end when it has none.
qsizetype firstMeaningful(const QString &text, qsizetype i, qsizetype end)
{
    while (i < end) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        const qsizetype next = afterComment(text, i, end);
        if (next == i)
            return i;
        i = next;
    }
    return end;
}

// The end of a quoted text or name, or of a dollar-quoted body, that starts at i; i when none
// starts there.
qsizetype afterQuoted(const QString &text, qsizetype i)
{
    const qsizetype end = text.size();
    const QChar c = text.at(i);
    if (c == u'\'') {
        // E'...' takes backslash escapes.
        const bool escapes = i > 0 && text.at(i - 1).toLower() == u'e'
                             && (i < 2 || !isNameCharacter(text.at(i - 2)));
        for (qsizetype j = i + 1; j < end; ++j) {
            if (escapes && text.at(j) == u'\\')
                ++j;
            else if (text.at(j) == u'\'')
                return j + 1; // a doubled quote starts a new quoted text at once
        }
        return end;
    }
    if (c == u'"') {
        const qsizetype close = text.indexOf(u'"', i + 1);
        return close < 0 ? end : close + 1;
    }
    if (c == u'$' && (i == 0 || !isNameCharacter(text.at(i - 1)))) {
        // $tag$ ... $tag$; "$1" is a parameter, not a quote.
        qsizetype j = i + 1;
        if (j < end && text.at(j).isDigit())
            return i;
        while (j < end && text.at(j) != u'$' && isNameCharacter(text.at(j)))
            ++j;
        if (j >= end || text.at(j) != u'$')
            return i;
        const QString tag = text.mid(i, j - i + 1);
        const qsizetype close = text.indexOf(tag, j + 1);
        return close < 0 ? end : close + tag.size();
    }
    return i;
}

QString firstLine(const QString &statement)
{
    QString line = statement.section(u'\n', 0, 0).trimmed();
    if (line.size() > 80)
        line = line.left(77) + QStringLiteral("...");
    return line;
}

Error statementFailed(const QString &what,
                      int number,
                      const ScriptStatement &statement,
                      const QString &error)
{
    return Error(QStringLiteral("%1, comando %2 (linha %3: %4): %5")
                     .arg(what)
                     .arg(number)
                     .arg(statement.line)
                     .arg(firstLine(statement.text), error.trimmed()));
}

void runOnSqlite(const QSqlDatabase &database, const QString &script, const QString &what)
{
    // QSQLITE runs only the first statement of a text: the native calls go through them all.
    sqlite3 *db = sqliteHandle(database);
    const QByteArray utf8 = script.toUtf8();
    const char *const begin = utf8.constData();
    const char *const end = begin + utf8.size();
    const char *next = begin;
    int number = 0;
    int lineOfNext = 1;
    while (next < end) {
        sqlite3_stmt *statement = nullptr;
        const char *tail = nullptr;
        const int prepared = sqlite3_prepare_v2(db, next, int(end - next), &statement, &tail);
        const QString text = QString::fromUtf8(next, (tail ? tail : end) - next);
        const qsizetype start = firstMeaningful(text, 0, text.size());
        const ScriptStatement current { text.mid(start).trimmed(),
                                        lineOfNext + int(text.left(start).count(u'\n')) };
        lineOfNext += int(text.count(u'\n'));
        next = tail ? tail : end;
        if (prepared != SQLITE_OK) {
            sqlite3_finalize(statement);
            throw statementFailed(what, number + 1, current, QString::fromUtf8(sqlite3_errmsg(db)));
        }
        if (!statement)
            continue; // blanks and comments only
        ++number;
        int stepped = SQLITE_ROW;
        while (stepped == SQLITE_ROW)
            stepped = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (stepped != SQLITE_DONE)
            throw statementFailed(what, number, current, QString::fromUtf8(sqlite3_errmsg(db)));
    }
}

} // namespace

QList<ScriptStatement> splitSqlScript(const QString &script)
{
    QList<ScriptStatement> statements;
    const qsizetype size = script.size();
    qsizetype start = 0;
    const auto cut = [&](qsizetype end) {
        const qsizetype first = firstMeaningful(script, start, end);
        if (first < end)
            statements.append({ script.mid(first, end - first).trimmed(),
                                1 + int(QStringView(script).left(first).count(u'\n')) });
        start = end + 1;
    };
    qsizetype i = 0;
    while (i < size) {
        qsizetype next = afterComment(script, i, size);
        if (next == i)
            next = afterQuoted(script, i);
        if (next != i) {
            i = next;
            continue;
        }
        if (script.at(i) == u';')
            cut(i);
        ++i;
    }
    cut(size);
    return statements;
}

void runSqlScript(const QSqlDatabase &database, const QString &script, const QString &what)
{
    if (database.driverName() == u"QSQLITE") {
        runOnSqlite(database, script, what);
        return;
    }
    // One statement at a time: the server stops a whole script at its first error, but the
    // driver reports only the first statement's result, and the next command would then fail
    // with "current transaction is aborted" instead of the cause.
    const QList<ScriptStatement> statements = splitSqlScript(script);
    QSqlQuery query(database);
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (!query.exec(statements.at(i).text)) {
            const QSqlError error = query.lastError();
            throw statementFailed(what,
                                  int(i + 1),
                                  statements.at(i),
                                  error.databaseText().isEmpty() ? error.text()
                                                                 : error.databaseText());
        }
    }
}

} // namespace koral
