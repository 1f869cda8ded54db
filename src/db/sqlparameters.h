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

ParsedStatement parseSqlParameters(const QString &sql);

} // namespace koral
