#pragma once

#include <QStringList>
#include <QTextStream>

// livro-entradas verificar: whether a PDF file, or a printed volume by the code on its closing
// term, is exactly an official run on record.
int verifyCommand(const QStringList &words, QTextStream &out, QTextStream &err);
