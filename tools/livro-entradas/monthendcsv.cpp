/*
 * Builds the month-end's CSV text: the header and each book are lists of fields that row escapes
 * through csvField and joins into one line. The two lists are written separately, and only their
 * equal order ties a value to its column name.
 */
#include "monthendcsv.h"

#include "batchplan.h"
#include "monthend.h"

#include <QStringList>

namespace {

// The unknown mark is a parameter because it differs: 0 terms is a real count and is written,
// while book 0 means not known and leaves the field empty.
QString known(int number, int unknown)
{
    return number == unknown ? QString() : QString::number(number);
}

QString row(const QStringList &fields)
{
    QStringList written;
    written.reserve(fields.size());
    for (const QString &field : fields)
        written.append(csvField(field));
    return written.join(u',') + u'\n';
}

} // namespace

QString csvField(const QString &value)
{
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\n')
        && !value.contains(u'\r'))
        return value;
    QString quoted = value;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // a"b becomes "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString monthEndCsvHeader()
{
    return row({ QStringLiteral("empresas"),
                 QStringLiteral("grupo"),
                 QStringLiteral("cnpj"),
                 QStringLiteral("inscricao_estadual"),
                 QStringLiteral("competencia"),
                 QStringLiteral("situacao"),
                 QStringLiteral("paginas"),
                 QStringLiteral("termos"),
                 QStringLiteral("livro_inicial"),
                 QStringLiteral("folha_inicial"),
                 QStringLiteral("livro_final"),
                 QStringLiteral("folha_final"),
                 QStringLiteral("arquivo"),
                 QStringLiteral("assinado_por"),
                 QStringLiteral("motivo") });
}

QString monthEndCsvRow(const MonthEndBook &book)
{
    // Codes 1 and 2 join as 1,2, which csvField then quotes, so the group stays one field.
    return row({ book.codes.join(u','),
                 book.label,
                 book.cnpj,
                 book.stateRegistration,
                 monthText(book.month),
                 stateWord(book.state),
                 known(book.pages, -1),
                 known(book.terms, -1),
                 known(book.firstBook, 0),
                 known(book.firstPage, 0),
                 known(book.lastBook, 0),
                 known(book.lastPage, 0),
                 book.file,
                 book.signer,
                 book.reason });
}
