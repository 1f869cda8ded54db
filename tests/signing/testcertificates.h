#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// Certificates made for the tests with OpenSSL: a test certification authority and the holders it
// issues, each written as a PKCS#12 file as ICP-Brasil A1 certificates come.
class TestAuthority
{
public:
    TestAuthority();
    ~TestAuthority();

    // An otherName of the holder's subjectAltName: its OID, its ASN.1 string type
    // ("OCTET STRING", "PrintableString" or "UTF8String") and its text.
    struct OtherName
    {
        QString oid;
        QString type;
        QString value;
    };
    struct Holder
    {
        QString name;
        QList<OtherName> otherNames;
        int validFromDays = -30; // from today
        int validToDays = 365;
        bool withKey = true; // false: the file holds the certificate alone
    };
    // Writes the holder's PKCS#12 file with the password and answers the certificate (DER).
    QByteArray issue(const Holder &holder, const QString &path, const QString &password);

    // An e-CNPJ's otherName for the CNPJ, and an e-CPF's for the CPF (born on 15/05/1980).
    static OtherName cnpj(const QString &digits, const QString &type = "PrintableString");
    static OtherName cpf(const QString &digits, const QString &type = "PrintableString");

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
