#include "booksigning.h"

#include "base/error.h"
#include "bookrecords.h"
#include "signing/certificateholder.h"
#include "termsource.h"

#include <QDateTime>
#include <QFileInfo>

namespace koral {

std::variant<SigningCredential, QString> bookSigner(Database &database,
                                                    int company,
                                                    const QString &certificatePath,
                                                    const std::function<QString()> &password)
{
    const std::optional<TermEstablishment> establishment = termEstablishment(database, company);
    if (!establishment)
        return QStringLiteral("Empresa não cadastrada.");
    if (!QFileInfo(certificatePath).isFile())
        throw Error(QStringLiteral("O certificado %1 não existe ou não é um arquivo.")
                        .arg(certificatePath));
    SigningCredential credential = SigningCredential::load(certificatePath, password());
    const CertificateHolder holder = CertificateHolder::read(credential.certificateDer());
    const TermData data = BookRecords::termData(database, company);
    QStringList people;
    for (const QString &cpf : { data.responsibleCpf, data.accountantCpf }) {
        if (!cpf.trimmed().isEmpty())
            people.append(cpf);
    }
    const QString refusal
        = signingRefusal(holder, establishment->taxId, people, QDateTime::currentDateTimeUtc());
    if (!refusal.isEmpty())
        return refusal;
    return credential;
}

} // namespace koral
