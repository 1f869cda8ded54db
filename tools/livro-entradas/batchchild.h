#pragma once

#include <QString>
#include <QStringList>

class QProcess;

// What a book of a batch answered: its result line, or why it failed.
struct ChildResult
{
    bool ok = false;
    bool crashed = false; // ended by a signal, with no word of its own
    int pages = 0;
    int terms = 0;
    qint64 lastBook = 0;
    qint64 lastPage = 0;
    QString signer; // the certificate holder who signed the book; empty when unsigned
    QString failure;
    QStringList warnings;
};

// A book's answer: its status, output and error text, as a process of its own gives them.
ChildResult bookResult(int status, const QString &out, const QString &err);
// The book of a process that ended, or never started, before it answered.
ChildResult endedResult(QProcess &process, bool startFailed);

// Sets up a process that prints a batch's books before it starts: a process group of its own, so
// that Ctrl+C on the terminal reaches the batch alone, which passes it on once; and the batch's
// end passes it SIGTERM, so that a book never prints on once the process that answers for it is
// gone. The certificate's password never reaches it through the environment: the batch writes
// it on the process's standard input, before the books.
void prepareChild(QProcess &process);
