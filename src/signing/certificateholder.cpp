/*
 * Reads a certificate's holder and validity dates from its DER bytes, then decides whether that
 * holder may sign for a given company. CertificateHolder::read copies what it needs into plain Qt
 * values, so no OpenSSL object outlives it. signingRefusal works on those values alone and answers
 * a message for the user, or an empty text.
 */
#include "certificateholder.h"

#include "base/brazilianids.h"
#include "base/error.h"

#include <QTimeZone>

#include <ctime>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace koral {

namespace {

constexpr char CnpjOid[] = "2.16.76.1.3.3";
constexpr char PersonOid[] = "2.16.76.1.3.1";

// Answers an invalid QDateTime for a missing or unreadable time. The null test matters because
// ASN1_TIME_to_tm takes null to mean the current time.
QDateTime timeOf(const ASN1_TIME *time)
{
    std::tm tm {};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1)
        return {};
    // std::tm counts years from 1900 and months from 0: tm_year 126 with tm_mon 0 is January 2026.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                     Qt::UTC);
}

// The text an otherName holds, in the string types ICP-Brasil's certificates use.
QString otherNameText(const OTHERNAME *other)
{
    const ASN1_TYPE *value = other->value;
    if (!value)
        return {};
    // The listed types all keep their bytes in an ASN1_STRING, so one branch reads them as UTF-8.
    // Another type gives an empty text, from which no number is taken.
    switch (value->type) {
    case V_ASN1_OCTET_STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING: {
        const ASN1_STRING *string = value->value.asn1_string;
        return QString::fromUtf8(reinterpret_cast<const char *>(ASN1_STRING_get0_data(string)),
                                 ASN1_STRING_length(string));
    }
    default:
        return {};
    }
}

QString oidOf(const ASN1_OBJECT *object)
{
    char text[80] = {};
    // The last argument, 1, asks for the dotted number instead of a registered name, so the result
    // can be compared with the constants above.
    OBJ_obj2txt(text, sizeof text, object, 1);
    return QString::fromLatin1(text);
}

} // namespace

CertificateHolder CertificateHolder::read(const QByteArray &der)
{
    const unsigned char *at = reinterpret_cast<const unsigned char *>(der.constData());
    X509 *certificate = d2i_X509(nullptr, &at, long(der.size()));
    if (!certificate) {
        // OpenSSL's error queue belongs to the thread; clearing it keeps this failure from showing
        // up in a later, unrelated call.
        ERR_clear_error();
        throw Error(QStringLiteral("O certificado não pôde ser lido."));
    }
    CertificateHolder holder;
    char name[256] = {};
    if (X509_NAME_get_text_by_NID(
            X509_get_subject_name(certificate), NID_commonName, name, sizeof name)
        > 0)
        holder.name = QString::fromUtf8(name);
    holder.notBefore = timeOf(X509_get0_notBefore(certificate));
    holder.notAfter = timeOf(X509_get0_notAfter(certificate));
    // The decoded names are a separate copy to be freed here. The result is null when the
    // extension is absent, and the loop then does not run.
    auto *names = static_cast<GENERAL_NAMES *>(
        X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME *entry = sk_GENERAL_NAME_value(names, i);
        if (entry->type != GEN_OTHERNAME)
            continue;
        const QString oid = oidOf(entry->d.otherName->type_id);
        const QString text = otherNameText(entry->d.otherName);
        // The text's length needs no test here: a short one yields fewer digits, which then have
        // to equal the company's number to count.
        if (oid == QLatin1String(CnpjOid))
            holder.cnpj = digitsOf(text).left(14);
        else if (oid == QLatin1String(PersonOid) && text.size() >= 19)
            // The birth date (DDMMAAAA), then the CPF.
            holder.cpf = digitsOf(text.mid(8, 11));
    }
    GENERAL_NAMES_free(names);
    X509_free(certificate);
    ERR_clear_error();
    return holder;
}

// Checks the dates first, then looks for a match, and only then picks the message for a mismatch.
// Both limits are inclusive: a moment equal to notBefore or notAfter passes.
QString signingRefusal(const CertificateHolder &holder,
                       const QString &companyTaxId,
                       const QStringList &peopleCpfs,
                       const QDateTime &at)
{
    const QString who = holder.name.isEmpty() ? QStringLiteral("titular sem nome") : holder.name;
    if (holder.notAfter.isValid() && at > holder.notAfter)
        return QStringLiteral("O certificado de %1 venceu em %2: não assina mais.")
            .arg(who, holder.notAfter.toString(QStringLiteral("dd/MM/yyyy")));
    if (holder.notBefore.isValid() && at < holder.notBefore)
        return QStringLiteral("O certificado de %1 só vale a partir de %2.")
            .arg(who, holder.notBefore.toString(QStringLiteral("dd/MM/yyyy")));
    const QString company = digitsOf(companyTaxId);
    // The empty test keeps a certificate without a CNPJ from matching a company whose number is
    // also empty.
    if (!holder.cnpj.isEmpty() && holder.cnpj == company)
        return {};
    if (!holder.cpf.isEmpty()) {
        for (const QString &cpf : peopleCpfs) {
            if (holder.cpf == digitsOf(cpf))
                return {};
        }
    }
    // A certificate with both numbers may match by either one; when neither matches, the message
    // speaks of the CNPJ.
    if (!holder.cnpj.isEmpty())
        return QStringLiteral(
                   "O certificado de %1 é do CNPJ %2, não do CNPJ da empresa do livro (%3).")
            .arg(who, holder.cnpj, company);
    if (!holder.cpf.isEmpty())
        return QStringLiteral(
                   "O certificado de %1 é do CPF %2, que não é o do responsável nem o do "
                   "contador nos dados dos termos da empresa.")
            .arg(who, holder.cpf);
    return QStringLiteral("O certificado de %1 não é um e-CNPJ nem um e-CPF da ICP-Brasil: não "
                          "traz CNPJ nem CPF.")
        .arg(who);
}

} // namespace koral
