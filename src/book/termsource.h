#pragma once

#include "bookrecords.h"
#include "bookterms.h"

#include <optional>
#include <variant>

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

// What the terms of the volumes a run begins and closes state, and whether the run's end closes
// its last volume.
struct VolumeTermSources
{
    TermEstablishment establishment;
    TermData data;
    QDate signedOn;
    bool closeLast = false;
    // The run's period, which its closing terms name; a volume the run did not open began with
    // the entries of volumeSince, when the records tell.
    QDate periodFirst;
    QDate periodLast;
    QDate volumeSince;
    // An official run's number and verification code, printed on its closing terms.
    qint64 officialRun = 0;
    QString verificationCode;
};

// What the company's terms state besides their numbers, signed on the day given, read and
// checked before any page; or why no term of it can be made ("Empresa não cadastrada.", "Faltam
// dados dos termos da empresa 1: endereço, CEP.", "Dados dos termos da empresa 1 inválidos: NIRE
// \"abc\" (11 dígitos).", the last two together when both apply).
std::variant<VolumeTermSources, QString> volumeTermSources(Database &database,
                                                           int company,
                                                           const QDate &signedOn);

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
