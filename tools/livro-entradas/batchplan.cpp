#include "batchplan.h"

#include "base/brazilianids.h"
#include "base/error.h"
#include "book/booknumbering.h"
#include "db/database.h"
#include "db/query.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

QList<QDate> monthsOf(const QString &value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,2})/(\\d{4})(?:-(\\d{1,2})/(\\d{4}))?$"));
    const QString text = value.trimmed();
    const QRegularExpressionMatch match = pattern.match(text);
    const QString malformed
        = QStringLiteral("--competencias: '%1' não é uma competência MM/AAAA nem um intervalo "
                         "MM/AAAA-MM/AAAA.")
              .arg(value);
    if (!match.hasMatch())
        throw koral::Error(malformed);
    const QDate first(match.captured(2).toInt(), match.captured(1).toInt(), 1);
    const QDate last = match.capturedLength(3) > 0
                           ? QDate(match.captured(4).toInt(), match.captured(3).toInt(), 1)
                           : first;
    if (!first.isValid() || !last.isValid() || first.year() < 1900 || last.year() < 1900)
        throw koral::Error(malformed);
    if (last < first)
        throw koral::Error(
            QStringLiteral("--competencias: a competência final (%1) é anterior à inicial (%2).")
                .arg(monthText(last), monthText(first)));
    QList<QDate> months;
    for (QDate month = first; month <= last; month = month.addMonths(1))
        months.append(month);
    return months;
}

QStringList companyCodes(const QString &value)
{
    if (value.trimmed().compare(QStringLiteral("todas"), Qt::CaseInsensitive) == 0)
        return {};
    static const QRegularExpression code(QStringLiteral("^[0-9]{1,9}$"));
    QStringList codes;
    for (const QString &part : value.split(u',')) {
        const QString trimmed = part.trimmed();
        if (!code.match(trimmed).hasMatch() || trimmed.toLongLong() < 1)
            throw koral::Error(
                QStringLiteral("--empresa: '%1' não é um código de empresa (use códigos separados "
                               "por vírgula ou \"todas\").")
                    .arg(part));
        const QString normal = QString::number(trimmed.toLongLong());
        if (!codes.contains(normal))
            codes.append(normal);
    }
    return codes;
}

QList<BatchGroup> companyList(koral::Database &database)
{
    koral::Query query;
    query.setDatabaseName(database.databaseName());
    query.loadSql(QStringLiteral("qry_empresa"));
    QList<BatchGroup> list;
    for (query.open(); !query.eof(); query.next()) {
        BatchGroup group;
        group.key = query.fieldByName(QStringLiteral("codigo_empresa")).asString();
        group.cnpj = query.fieldByName(QStringLiteral("cgc")).asString().trimmed();
        group.ie = query.fieldByName(QStringLiteral("ie")).asString().trimmed();
        for (const QString &member :
             query.fieldByName(QStringLiteral("empresas_agrupadas")).asString().split(u','))
            group.codes.append(member.trimmed());
        list.append(group);
    }
    query.close();
    return list;
}

QList<BatchGroup> groupsOf(const QList<BatchGroup> &list,
                           const QStringList &codes,
                           QStringList *unlisted)
{
    QList<BatchGroup> groups;
    if (codes.isEmpty()) {
        groups = list;
    } else {
        for (const QString &code : codes) {
            const auto entry = std::find_if(list.cbegin(), list.cend(), [&](const BatchGroup &g) {
                return g.codes.contains(code);
            });
            if (entry == list.cend()) {
                unlisted->append(code);
                continue;
            }
            const bool listed
                = std::any_of(groups.cbegin(), groups.cend(), [&](const BatchGroup &g) {
                      return g.key == entry->key;
                  });
            if (!listed)
                groups.append(*entry);
        }
    }
    QHash<QString, int> perCnpj;
    QHash<QString, int> perRegistration;
    for (const BatchGroup &group : std::as_const(groups)) {
        ++perCnpj[koral::digitsOf(group.cnpj)];
        ++perRegistration[koral::digitsOf(group.cnpj) + u'-' + koral::digitsOf(group.ie)];
    }
    for (BatchGroup &group : groups) {
        const QString cnpj = koral::digitsOf(group.cnpj);
        const QString registration = cnpj + u'-' + koral::digitsOf(group.ie);
        group.label = group.cnpj.isEmpty() ? QStringLiteral("Empresa ") + group.key : group.cnpj;
        group.fileStem = cnpj.isEmpty() ? QStringLiteral("empresa-") + group.key : cnpj;
        if (perCnpj.value(cnpj) > 1) {
            group.label += QStringLiteral(" IE ") + group.ie;
            group.fileStem = registration;
            if (perRegistration.value(registration) > 1) {
                group.label += QStringLiteral(" (empresa ") + group.key + u')';
                group.fileStem += u'-' + group.key;
            }
        }
    }
    return groups;
}

QString monthText(const QDate &month)
{
    return month.toString(QStringLiteral("MM/yyyy"));
}

QString plural(int count, const char *one, const char *many)
{
    return QString::number(count) + u' ' + QString::fromUtf8(count == 1 ? one : many);
}

QString pagesText(int pages, int terms, qint64 lastBook, qint64 lastPage, const QString &file)
{
    QString text = plural(pages, "página", "páginas");
    if (terms > 0)
        text += QStringLiteral(" e ") + plural(terms, "termo", "termos");
    return text
           + QStringLiteral("; último livro %1, folha %2 — %3")
                 .arg(koral::BookNumbering::formattedBook(double(lastBook)),
                      koral::BookNumbering::formatted(double(lastPage)),
                      file);
}
