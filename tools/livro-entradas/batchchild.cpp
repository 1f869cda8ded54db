#include "batchchild.h"

#include "booksigner.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The error text's lines, without the program's name before them.
QStringList errorLinesOf(const QString &text)
{
    QStringList lines;
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(QStringLiteral("livro-entradas: ")))
            line = line.mid(16);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

} // namespace

ChildResult endedResult(QProcess &process, bool startFailed)
{
    ChildResult result;
    if (startFailed) {
        result.failure = QStringLiteral("não foi possível iniciar %1: %2.")
                             .arg(process.program(), process.errorString());
        return result;
    }
    const QStringList errorLines
        = errorLinesOf(QString::fromUtf8(process.readAllStandardError()));
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.failure = result.crashed
                         ? QStringLiteral("o processo do livro terminou de forma anormal.")
                         : QStringLiteral("o processo do livro terminou com o status %1 sem "
                                          "informar o resultado.")
                               .arg(process.exitCode());
    if (!errorLines.isEmpty())
        result.failure += u' ' + errorLines.join(u' ');
    return result;
}

ChildResult bookResult(int status, const QString &out, const QString &err)
{
    ChildResult result;
    const QStringList errorLines = errorLinesOf(err);
    if (status != 0) {
        result.failure = errorLines.isEmpty()
                             ? QStringLiteral("o livro terminou com o status %1.").arg(status)
                             : errorLines.join(u' ');
        return result;
    }
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    const QStringList fields = lines.isEmpty() ? QStringList() : lines.last().split(u'\t');
    bool ok = fields.size() == 6 && fields.at(0) == u"LOTE";
    qint64 numbers[4] = {};
    for (int i = 0; ok && i < 4; ++i)
        numbers[i] = fields.at(i + 1).toLongLong(&ok);
    if (!ok) {
        result.failure = QStringLiteral("o livro não informou o resultado.");
        return result;
    }
    result.ok = true;
    // A book printed with a warning (a reprint that ended elsewhere than recorded).
    result.warnings = errorLines;
    result.pages = int(numbers[0]);
    result.terms = int(numbers[1]);
    result.lastBook = numbers[2];
    result.lastPage = numbers[3];
    result.signer = fields.at(5).trimmed();
    return result;
}

void prepareChild(QProcess &process)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QLatin1String(CertificatePasswordVariable));
    process.setProcessEnvironment(environment);
    const pid_t batch = ::getpid();
    // Until it runs the tool, the child must not take the signal for the batch's.
    process.setChildProcessModifier([batch] {
        ::setpgid(0, 0);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The batch died before the request took hold.
        if (::getppid() != batch)
            ::raise(SIGTERM);
    });
}
