#pragma once

#include <QString>
#include <QStringList>

class QProcess;

// What a book's process of a batch answered: its result line, or why it failed.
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

ChildResult childResult(QProcess &process, bool startFailed);

// Sets up a book's process before it starts: a process group of its own, so that Ctrl+C on the
// terminal reaches the batch alone, which passes it on once; and the batch's end passes it
// SIGTERM, so that a book never prints on once the process that answers for it is gone. The
// certificate's password never reaches it through the environment: a signing batch writes it
// on the child's standard input (passPassword), which is empty otherwise.
void prepareChild(QProcess &process, bool passesPassword);
// Writes the password as the first line of the started child's standard input, and closes it.
void passPassword(QProcess &process, const QString &password);
