/*
 * Obtains a certificate's password, turns the certificate into a company's signer and signs
 * written files with it. The password comes from the environment or the terminal, or, in a process
 * run by a batch, from the first line of standard input or the value stored beforehand. A refused
 * certificate is printed and returned as nothing, while failures travel as exceptions.
 */
#include "booksigner.h"

#include <optional>

#include "base/error.h"
#include "book/booksigning.h"
#include "signing/pdfsignature.h"

#include <QDateTime>
#include <QFile>

#include <termios.h>
#include <unistd.h>

QString certificatePassword(const QString &certificatePath, QTextStream &err)
{
    // A variable that is set but empty still counts as an answer: the empty password is returned
    // and nothing is asked.
    if (qEnvironmentVariableIsSet(CertificatePasswordVariable))
        return qEnvironmentVariable(CertificatePasswordVariable);
    if (!isatty(STDIN_FILENO))
        throw koral::Error(QStringLiteral("Informe a senha do certificado %1 em %2, ou rode o "
                                          "comando num terminal para digitá-la.")
                               .arg(certificatePath, QLatin1String(CertificatePasswordVariable)));
    err << "Senha do certificado " << certificatePath << ": " << Qt::flush;
    termios saved {};
    // The settings are changed and restored only if they could be read.
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QFile input;
    QByteArray line;
    if (input.open(stdin, QIODevice::ReadOnly))
        line = input.readLine();
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The person's Enter was not echoed, so the line is ended here.
    err << '\n' << Qt::flush;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

namespace {

// The optional tells an empty password that was passed from none passed at all. Being a function's
// static, it is made on first use.
std::optional<QString> &passedAlready()
{
    static std::optional<QString> password;
    return password;
}

} // namespace

void setPassedPassword(const QString &password)
{
    passedAlready() = password;
}

QString passedPassword()
{
    if (passedAlready())
        return *passedAlready();
    QFile input;
    QByteArray line;
    if (input.open(stdin, QIODevice::ReadOnly))
        line = input.readLine();
    // An empty password still arrives as a bare line end; a line without one means that the pipe
    // closed first.
    if (!line.endsWith('\n'))
        throw koral::Error(
            QStringLiteral("A senha do certificado não chegou ao processo do livro."));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

std::optional<koral::SigningCredential> bookSigner(koral::Database &database,
                                                   int company,
                                                   const QString &certificatePath,
                                                   QTextStream &err,
                                                   std::function<QString()> password)
{
    // The default captures this call's parameters by reference, so it must not outlive the call.
    if (!password)
        password = [&] {
            return certificatePassword(certificatePath, err);
        };
    std::variant<koral::SigningCredential, QString> signer
        = koral::bookSigner(database, company, certificatePath, password);
    if (const QString *refusal = std::get_if<QString>(&signer)) {
        err << *refusal << '\n';
        return std::nullopt;
    }
    return std::get<koral::SigningCredential>(std::move(signer));
}

void signWrittenFile(const QString &path, const koral::SigningCredential &signer)
{
    try {
        koral::signPdfFile(path, signer, QDateTime::currentDateTimeUtc());
    } catch (const koral::Error &) {
        // The file is removed before the same exception goes on to the caller.
        QFile::remove(path);
        throw;
    }
}
