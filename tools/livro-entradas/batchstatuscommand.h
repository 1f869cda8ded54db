#pragma once

#include <QStringList>
#include <QTextStream>

// livro-entradas lote-status: how the books of the company groups and months stand, whichever
// batches printed them and whichever print them now: a line per book and the totals, or only the
// books that are not done (--resumo), or CSV rows (--formato csv), and a spreadsheet of them
// (--xlsx). Returns 0 when every book is recorded or written, 1 when some is not (yet), 2 when the
// database lacks the book's objects; throws koral::Error on bad usage and when the spreadsheet
// cannot be written.
int batchStatusCommand(const QStringList &words, QTextStream &out, QTextStream &err);
