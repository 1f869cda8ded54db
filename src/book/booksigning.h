#pragma once

#include "officialrun.h"
#include "signing/signingcredential.h"

#include <QString>

#include <functional>
#include <optional>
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

// The keywords a book's PDF carries, which name the book's company group to whoever reads the
// file, the signer among them: "CNPJ 11222333000181; IE 110042490114" (no IE when it has none).
QString companyKeywords(const BookGroup &group);
// The group the keywords name, when they name one.
std::optional<BookGroup> companyOfKeywords(const QString &keywords);

// Whose book a PDF file is, as far as the file and the records tell: the group of the official
// run that wrote it (its SHA-256, or that of the book under the signatures added to it), else the
// group its keywords name, else the company name its title ends with (a file written before the
// keywords were), else nothing.
struct FileCompany
{
    enum class Source { Record, Keywords, Title, Unknown };
    Source source = Source::Unknown;
    BookGroup group; // Record, Keywords
    QString name; // Title
    QString origin; // how it was told, for the messages: "pelo registro da emissão oficial nº 3"
};
// records: whether the database holds the official runs' records. Throws koral::Error naming the
// file when it cannot be read as a PDF of this program.
FileCompany fileCompany(Database &database, const QString &path, bool records);

// The signer of a book's file: the file's company must be the company code's (its group's CNPJ
// and state registration, or its name when the file tells only that), and the certificate holder
// is checked against the file's company as bookSigner does. Refused, with why, before the password
// is asked, when the code is not the file's company or the file's company cannot be told.
std::variant<SigningCredential, QString> fileSigner(Database &database,
                                                    int company,
                                                    const QString &path,
                                                    bool records,
                                                    const QString &certificatePath,
                                                    const std::function<QString()> &password);

} // namespace koral
