#include "termsource.h"

#include "db/database.h"
#include "db/query.h"

namespace koral {

std::optional<TermEstablishment> termEstablishment(Database &database, int company)
{
    Query query;
    query.setDatabaseName(database.databaseName());
    query.loadSql(QStringLiteral("empresa_termo"));
    query.paramByName(QStringLiteral("codigo_empresa")).setAsInteger(company);
    query.open();
    if (query.isEmpty())
        return std::nullopt;
    TermEstablishment establishment;
    establishment.name = query.fieldByName(QStringLiteral("razao_social")).asString().simplified();
    QString taxId = query.fieldByName(QStringLiteral("cgc")).asString().trimmed();
    // A person's CPF kept in the 14 places of a CNPJ comes with three leading zeros.
    if (query.fieldByName(QStringLiteral("tipo_pessoa")).asString().trimmed() == u"F"
        && taxId.size() == 14 && taxId.startsWith(QStringLiteral("000")))
        taxId = taxId.mid(3);
    establishment.taxId = taxId;
    establishment.stateRegistration
        = query.fieldByName(QStringLiteral("inscricao_estadual")).asString().trimmed();
    // As the book itself reads it: only "1" pays IPI; "0" and no value keep the model P1/A.
    establishment.paysIpi
        = query.fieldByName(QStringLiteral("incide_ipi")).asString().trimmed() == u"1";
    query.close();
    return establishment;
}

std::variant<VolumeTermSources, QString> volumeTermSources(Database &database,
                                                           int company,
                                                           const QDate &signedOn)
{
    const std::optional<TermEstablishment> found = termEstablishment(database, company);
    if (!found)
        return QStringLiteral("Empresa não cadastrada.");
    VolumeTermSources sources;
    sources.establishment = *found;
    sources.data = BookRecords::termData(database, company);
    // Everything to mend is told at once: what is missing, then what is wrong.
    QStringList refusals;
    if (const QStringList missing = sources.data.missingFields(); !missing.isEmpty())
        refusals.append(QStringLiteral("Faltam dados dos termos da empresa %1: %2.")
                            .arg(company)
                            .arg(missing.join(QStringLiteral(", "))));
    if (const QStringList invalid = sources.data.invalidFields(); !invalid.isEmpty())
        refusals.append(QStringLiteral("Dados dos termos da empresa %1 inválidos: %2.")
                            .arg(company)
                            .arg(invalid.join(QStringLiteral(", "))));
    if (!refusals.isEmpty())
        return refusals.join(u' ');
    sources.signedOn = signedOn;
    return sources;
}

TermContent termContent(TermContent::Kind kind,
                        const TermEstablishment &establishment,
                        const TermData &data,
                        int book,
                        int firstPage,
                        int lastPage,
                        const QDate &signedOn)
{
    TermContent content;
    content.kind = kind;
    content.paysIpi = establishment.paysIpi;
    content.book = book;
    content.pageCount = lastPage - firstPage + 1;
    content.firstPage = firstPage;
    content.lastPage = lastPage;
    // The opening term is the volume's first sheet, the closing term its last.
    content.sheet = kind == TermContent::Kind::Opening ? firstPage : lastPage;
    content.companyName = establishment.name;
    content.taxId = establishment.taxId;
    content.stateRegistration = establishment.stateRegistration;
    content.address = data.address;
    content.city = data.city;
    content.state = data.state;
    content.postalCode = data.postalCode;
    content.nire = data.nire;
    content.nireDate = data.nireDate;
    content.place = data.place;
    content.signedOn = signedOn;
    content.responsibleName = data.responsibleName;
    content.responsibleCpf = data.responsibleCpf;
    content.accountantName = data.accountantName;
    content.accountantCrc = data.accountantCrc;
    return content;
}

} // namespace koral
