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
    // chain, under the ICP-Brasil signature policy (signaturepolicy.h): the signed attributes are
    // content-type, message-digest, signing-certificate-v2 and signature-policy-identifier, and
    // no signing time (a PDF signature carries its time in its dictionary).
    QByteArray signDetached(const QByteArray &data) const;
    // The same from the data's SHA-256 (32 bytes), for data too large to hold.
    QByteArray signDigest(const QByteArray &sha256) const;

private:
    SigningCredential();
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace koral
