#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace koral {
class Database;
}

// One company group of the company list, as a batch prints it: a book a month.
struct BatchGroup
{
    QString key; // the company-list entry's code, which names the group to the child
    QString cnpj; // as the list formats it
    QString ie;
    QStringList codes; // the companies it holds
    QString label; // how the book lines name the group
    QString fileStem;
};

// The most months one batch covers: five years.
inline constexpr int MaxBatchMonths = 60;

// "MM/AAAA" or "MM/AAAA-MM/AAAA": the first day of every month of the range, at most
// MaxBatchMonths. Throws koral::Error naming --competencias.
QList<QDate> monthsOf(const QString &value);
// The codes of --empresa in the order given, each once; empty for "todas". Throws koral::Error.
QStringList companyCodes(const QString &value);

// The groups of the company list.
QList<BatchGroup> companyList(koral::Database &database);
// The groups that hold the codes, in the order of the codes and each once (the whole list when
// there are none), named for the book lines and the files: by CNPJ; groups of one CNPJ (state
// registrations of their own) add the state registration, and the group's code if even that is
// shared. The codes no group holds go to unlisted.
QList<BatchGroup> groupsOf(const QList<BatchGroup> &list,
                           const QStringList &codes,
                           QStringList *unlisted);

// "03/2026"
QString monthText(const QDate &month);
// "1 livro", "3 livros"
QString plural(int count, const char *one, const char *many);
// "2 páginas e 1 termo; último livro 001, folha 045 — /pasta/arquivo.pdf": what a book printed;
// with its signature said ("assinado por Empresa Ltda") before the file when given.
QString pagesText(int pages,
                  int terms,
                  qint64 lastBook,
                  qint64 lastPage,
                  const QString &file,
                  const QString &signature = {});
// "assinado por Empresa Ltda", or empty for a book not signed.
QString signatureText(const QString &signer);
