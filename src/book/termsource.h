#pragma once

#include "bookrecords.h"
#include "bookterms.h"

#include <optional>

namespace koral {

class Database;

// The establishment a term names, as koral_fis.empresa keeps it.
struct TermEstablishment
{
    QString name;
    QString taxId; // a CNPJ, or a person's CPF
    QString stateRegistration;
    bool paysIpi = true;
};

// The establishment of the company code, when it exists and the user may see it.
std::optional<TermEstablishment> termEstablishment(Database &database, int company);

// A term of a volume whose pages run from firstPage to lastPage: what the establishment and its
// term data state, signed on the day given.
TermContent termContent(TermContent::Kind kind,
                        const TermEstablishment &establishment,
                        const TermData &data,
                        int book,
                        int firstPage,
                        int lastPage,
                        const QDate &signedOn);

} // namespace koral
