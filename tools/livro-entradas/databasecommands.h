#pragma once

#include <QStringList>
#include <QTextStream>

// livro-entradas init-db ADDRESS [--force]
int initDbCommand(const QStringList &words, QTextStream &out);
// livro-entradas demo-db ADDRESS [--documentos N] [--semente S] [--force]
int demoDbCommand(const QStringList &words, QTextStream &out);
// livro-entradas atualizar-db ADDRESS
int updateDbCommand(const QStringList &words, QTextStream &out);
