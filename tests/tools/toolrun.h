#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The command-line tool run as a person runs it: its exit status and what it printed.
struct Run
{
    int exitCode;
    QString out;
    QString err;
};

inline Run run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(LIVRO_ENTRADAS), arguments);
    process.waitForFinished(120000);
    return { process.exitCode(),
             QString::fromUtf8(process.readAllStandardOutput()),
             QString::fromUtf8(process.readAllStandardError()) };
}
