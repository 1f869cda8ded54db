#pragma once

#include "signing/signingcredential.h"

#include <QString>

#include <functional>
#include <variant>

namespace koral {

class Database;

// The signer of a company's book, from its certificate file and the password asked for once the
// company and the file are found: its credential when
// the certificate is the company's e-CNPJ or the e-CPF of the responsible person or the accountant
// in the company's term data, valid now; else why not ("Empresa não cadastrada.", "O certificado de
// … venceu em …"). Throws koral::Error when the file cannot be read (missing, wrong password, no
// key).
std::variant<SigningCredential, QString> bookSigner(Database &database,
                                                    int company,
                                                    const QString &certificatePath,
                                                    const std::function<QString()> &password);

} // namespace koral
