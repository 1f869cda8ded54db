#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

namespace koral {

// What signs: the private key, its certificate and the chain above it, read from a PKCS#12 file
// (.p12, .pfx) as an ICP-Brasil A1 certificate comes. The password is used to read the file and
// kept nowhere.
class SigningCredential
{
public:
    // Throws koral::Error naming the file and what is wrong: unreadable, not PKCS#12, a wrong
    // password, no private key or no certificate in it.
    static SigningCredential load(const QString &path, const QString &password);

    SigningCredential(SigningCredential &&) noexcept;
    SigningCredential &operator=(SigningCredential &&) noexcept;
    ~SigningCredential();

    // The certificate (DER) and those of its chain, the signer's first.
    QByteArray certificateDer() const;
    QList<QByteArray> chainDer() const;

    // A detached CMS SignedData (DER) of the data, SHA-256, with the signer's certificate and
    // chain and the CAdES signing-certificate-v2 attribute.
    QByteArray signDetached(const QByteArray &data) const;

private:
    SigningCredential();
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace koral
