#pragma once

#include "book/termsource.h"
#include "db/connectionaddress.h"

#include <QDate>
#include <QStringList>
#include <QTextStream>

#include <optional>

namespace koral {
class Database;
}

// livro-entradas termos: the opening and the closing term of one volume of a company's entries
// book, two pages of a PDF. Answers the exit status: 0 written, 2 a check failed (its message on
// standard error, nothing written); usage errors and other failures throw.
int termsCommand(const QStringList &words, QTextStream &out, QTextStream &err);

// What a company's terms state besides their numbers, signed on the day given, read and checked
// before anything is printed: none, with the message on err, when the database lacks the book's
// objects, the company does not exist or the user may not see it, or its term data is
// incomplete.
std::optional<koral::VolumeTermSources> readTermSources(koral::Database &database,
                                                        const QString &connection,
                                                        const koral::ConnectionAddress &address,
                                                        int company,
                                                        const QDate &signedOn,
                                                        QTextStream &err);
