#pragma once

// What the batch tests read back: the pages' numbers of a book, the official runs recorded and
// the lines that report books.

#include "bookfixture.h"
#include "koraltest.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// "book/page" of each page of the PDF, as its header prints them.
inline QStringList numbersOf(const QString &pdf)
{
    static const QRegularExpression numbers("Livro:\\s+(\\d+)\\s+Folha: ([\\d.]+)");
    QStringList printed;
    for (const QString &page : bookfixture::pagesOf(pdf)) {
        const QRegularExpressionMatch match = numbers.match(page);
        printed.append(match.captured(1) + u'/' + match.captured(2));
    }
    return printed;
}

// The confirmed official runs as "group's CNPJ month first-last book/page", in the order recorded.
inline QStringList recordedRuns(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec("select cnpj, data_inicial, data_final, livro_inicial, folha_inicial, "
                    "livro_final, folha_final from koral.emissao_oficial_livro "
                    "where situacao = 'C' order by id"))
        return { QStringLiteral("failed: ") + query.lastError().text() };
    QStringList runs;
    while (query.next())
        runs.append(QStringLiteral("%1 %2..%3 %4/%5-%6/%7")
                        .arg(query.value(0).toString().trimmed(),
                             koraltest::canonicalValue(query.value(1)).left(10),
                             koraltest::canonicalValue(query.value(2)).left(10))
                        .arg(query.value(3).toInt())
                        .arg(query.value(4).toInt())
                        .arg(query.value(5).toInt())
                        .arg(query.value(6).toInt()));
    return runs;
}

// The lines of standard output that report a book: not the summary.
inline QStringList bookLines(const QString &out)
{
    QStringList lines;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(u"Lote"))
            lines.append(line);
    }
    return lines;
}
