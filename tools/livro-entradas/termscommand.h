#pragma once

#include "book/termsource.h"
#include "db/connectionaddress.h"

#include <QStringList>
#include <QTextStream>

namespace koral {
class Database;
}

// livro-entradas termos: the opening and the closing term of one volume of a company's entries
// book, two pages of a PDF. Answers the exit status: 0 written, 2 a check failed (its message on
// standard error, nothing written); usage errors and other failures throw.
int termsCommand(const QStringList &words, QTextStream &out, QTextStream &err);

// What a company's terms state besides their numbers, read and checked before anything is
// printed: false, with the message on err, when the database lacks the book's objects, the
// company does not exist or the user may not see it, or its term data is incomplete.
bool readTermSources(koral::Database &database,
                     const QString &connection,
                     const koral::ConnectionAddress &address,
                     int company,
                     QTextStream &err,
                     koral::TermEstablishment &establishment,
                     koral::TermData &data);
