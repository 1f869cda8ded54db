#pragma once

#include <QString>
#include <QStringList>

namespace koral {

// A statement with its named parameters (":name") replaced by positional markers ("?"), and the
// name of each marker in order; a name used twice appears twice. String literals, quoted
// identifiers, comments, "::" casts and ":=" are left alone.
struct ParsedStatement
{
    QString text;
    QStringList markers;
    QStringList names() const; // each name once, in order of first use
};

// The markers a statement gets: "?" for Qt's drivers, or "$1", "$2", ... as the PostgreSQL server
// numbers its parameters (a statement sent through libpq).
enum class MarkerStyle { Question, Numbered };

ParsedStatement parseSqlParameters(const QString &sql, MarkerStyle style = MarkerStyle::Question);

} // namespace koral
