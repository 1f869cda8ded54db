#pragma once

#include <QStringList>
#include <QTextStream>

// livro-entradas imprimir: the entries book of a company and period to a PDF or text file, with
// the checks and messages of the window. Answers the exit status: 0 printed, 2 a check failed
// (its message on standard error); other failures throw.
int printCommand(const QStringList &words, QTextStream &out, QTextStream &err);

// A process that prints many books keeps its session on the database and the company list from
// one book to the next, until released.
void keepPrintSession();
void releasePrintSession();
