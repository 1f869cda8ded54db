#pragma once

#include <QStringList>
#include <QTextStream>

// livro-entradas janela --db ADDRESS [--linguagem N] [--empresa CODE] [--modeless]
//                       [--fechar-em MS] [--biblioteca PATH]
// Acts as the host ERP: opens its connection, writes the session rows, loads the plug-in and
// calls DBSync, Ex_F_Relatorio_Entrada_Icms_Ipi and LibExit, then unloads it.
int hostCommand(const QStringList &words, QTextStream &out);
