#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTextStream>

// A process of a batch that prints its books one after another, keeping what every book needs
// (the program, its fonts, the session on the database, the company list) instead of a process
// started for each. It reads from its standard input the certificate's password (an empty line
// when the batch signs nothing), then a line per book with the arguments of `imprimir`; it
// answers each book with one line on its standard output: the status, the book's output and its
// error text, as a process of its own would have given them. It ends at the end of its input, or
// after a book that a signal interrupted.
int bookServerCommand(const QStringList &words, QTextStream &out, QTextStream &err);

// One line of tab-separated fields, each with its backslashes, tabs and line ends escaped.
QByteArray encodedFields(const QStringList &fields);
QStringList decodedFields(QByteArray line);
