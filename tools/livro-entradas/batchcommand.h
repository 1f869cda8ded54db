#pragma once

#include <QStringList>
#include <QTextStream>

// livro-entradas imprimir --competencias ...: the books of many company groups and months.
int batchCommand(const QStringList &words, QTextStream &out, QTextStream &err);
