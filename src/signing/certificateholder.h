#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace koral {

// Who a certificate names, as ICP-Brasil certificates state it: the holder's name, the CNPJ of
// an e-CNPJ (otherName 2.16.76.1.3.3) and the CPF of an e-CPF (otherName 2.16.76.1.3.1, after
// the holder's birth date), each as digits, and when the certificate is valid. The values are
// read in the encodings real certificates use: OCTET STRING, PrintableString, UTF8String.
struct CertificateHolder
{
    QString name;
    QString cnpj;
    QString cpf;
    QDateTime notBefore;
    QDateTime notAfter;

    // Throws koral::Error when the bytes are not a DER certificate.
    static CertificateHolder read(const QByteArray &der);
};

// Why the holder may not sign a book, or empty when they may: the certificate must be valid at
// the moment given, and be the e-CNPJ of the book's company (its CNPJ, punctuated or not) or the
// e-CPF of one of the people named (their CPFs).
QString signingRefusal(const CertificateHolder &holder,
                       const QString &companyTaxId,
                       const QStringList &peopleCpfs,
                       const QDateTime &at);

} // namespace koral
