#pragma once

#include <QStringList>
#include <QTextStream>

// livro-entradas termos: the opening and the closing term of one volume of a company's entries
// book, two pages of a PDF. Answers the exit status: 0 written, 2 a check failed (its message on
// standard error, nothing written); usage errors and other failures throw.
int termsCommand(const QStringList &words, QTextStream &out, QTextStream &err);
