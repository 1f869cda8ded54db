#pragma once

#include "signing/signingcredential.h"

#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

namespace koral {
class Database;
}

// The environment variable that may hold the certificate's password, for unattended runs.
inline constexpr char CertificatePasswordVariable[] = "LIVRO_ENTRADAS_SENHA_CERTIFICADO";

// The password of a certificate file: from the environment, or asked on the terminal without
// showing it. Never from the command line, never printed. Throws koral::Error when there is
// neither.
QString certificatePassword(const QString &certificatePath, QTextStream &err);

// The password a batch passes to each of its books' processes: the first line of the process's
// standard input, a pipe from the batch (never its arguments, environment or a file). Throws
// koral::Error when none came.
QString passedPassword();
// A process that prints many books reads the password once, before the first: every book takes
// it from here.
void setPassedPassword(const QString &password);

// The signer of a company's book, from its certificate file: read with the password and checked
// to be the company's e-CNPJ or the e-CPF of the responsible person or the accountant in its
// term data, valid today. The password is asked (certificatePassword) unless given. Nothing when
// refused: the reason is printed. Throws koral::Error when the file cannot be read.
std::optional<koral::SigningCredential> bookSigner(koral::Database &database,
                                                   int company,
                                                   const QString &certificatePath,
                                                   QTextStream &err,
                                                   std::function<QString()> password = {});

// Signs a file the command has just written; when it cannot, the unsigned file goes and
// koral::Error says why: a file asked signed is never left unsigned.
void signWrittenFile(const QString &path, const koral::SigningCredential &signer);
