/*
 * Loads a private key with its certificates from a PKCS#12 file and makes detached CMS signatures
 * with them. load fills a Parts, which owns the OpenSSL objects that the other methods borrow.
 * signDetached hashes its data and hands the digest to signDigest, which builds the CMS, adds the
 * signed attributes, signs their DER itself and puts the signature in place before encoding the
 * whole. That order matters: an attribute added after signing would not be covered by the
 * signature. The helpers at the top write the policy attribute by hand and turn OpenSSL's error
 * queue into text.
 */
#include "signingcredential.h"

#include "base/error.h"
#include "signaturepolicy.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cstring>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace koral {

namespace {

// OpenSSL's last reason, for a message.
QString sslReason()
{
    // The queue belongs to the thread and outlives the call that failed, so it is emptied once
    // read: a reason left there would be shown for some later, unrelated failure.
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("sem detalhe");
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

QByteArray derOf(X509 *certificate)
{
    // With a null pointer to write to, i2d allocates the buffer itself, and it must go back
    // through OPENSSL_free once copied.
    unsigned char *der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return bytes;
}

// A DER length.
QByteArray derLength(qsizetype length)
{
    // Lengths below 128 are a single byte. Longer ones are a count byte with the high bit set,
    // then the length in big-endian order: 300 (0x012C) gives 82 01 2C.
    if (length < 0x80)
        return QByteArray(1, char(length));
    QByteArray bytes;
    for (; length > 0; length >>= 8)
        bytes.prepend(char(length & 0xff));
    return char(0x80 | bytes.size()) + bytes;
}

QByteArray der(uchar tag, const QByteArray &content)
{
    return char(tag) + derLength(content.size()) + content;
}

QByteArray oidDer(const char *oid)
{
    // The 1 accepts dotted numbers alone, not OpenSSL's names. The result already holds the OBJECT
    // IDENTIFIER tag and length, so callers place it in a sequence without passing it through der
    // first. An OID that does not parse gives empty bytes.
    ASN1_OBJECT *object = OBJ_txt2obj(oid, 1);
    unsigned char *out = nullptr;
    const int length = object ? i2d_ASN1_OBJECT(object, &out) : 0;
    QByteArray bytes
        = length > 0 ? QByteArray(reinterpret_cast<const char *>(out), length) : QByteArray();
    OPENSSL_free(out);
    ASN1_OBJECT_free(object);
    return bytes;
}

// SignaturePolicyIdentifier (RFC 5126): the policy's OID, its hash, and its URI as an sp-uri
// qualifier.
QByteArray policyIdentifierDer()
{
    constexpr uchar Sequence = 0x30;
    // The algorithm identifier, then the digest as an OCTET STRING (0x04). The constant is
    // hexadecimal text and must be decoded first: 64 characters become 32 bytes.
    const QByteArray hash = der(Sequence,
                                der(Sequence, oidDer(signaturepolicy::HashAlgorithmOid))
                                    + der(0x04, QByteArray::fromHex(signaturepolicy::Hash)));
    // The URI is an IA5String (0x16).
    const QByteArray qualifier
        = der(Sequence, oidDer(signaturepolicy::UriQualifierOid) + der(0x16, signaturepolicy::Uri));
    // The qualifier is wrapped once more because the standard's field is a list of qualifiers,
    // here with one member.
    return der(Sequence, oidDer(signaturepolicy::Oid) + hash + der(Sequence, qualifier));
}

// The DER of the signed attributes as they are signed: a SET OF, its members in the order of
// their encodings (as OpenSSL writes them in the SignerInfo).
QByteArray signedAttributesDer(CMS_SignerInfo *signer)
{
    QList<QByteArray> members;
    for (int i = 0; i < CMS_signed_get_attr_count(signer); ++i) {
        unsigned char *out = nullptr;
        const int length = i2d_X509_ATTRIBUTE(CMS_signed_get_attr(signer, i), &out);
        if (length <= 0)
            return {};
        members.append(QByteArray(reinterpret_cast<const char *>(out), length));
        OPENSSL_free(out);
    }
    // DER orders a SET OF by comparing encodings as unsigned bytes, which memcmp does; when one is
    // the beginning of the other, the shorter goes first. A verifier rebuilds these same bytes
    // from the CMS, so another order would make the signature fail.
    std::sort(members.begin(), members.end(), [](const QByteArray &a, const QByteArray &b) {
        const int order
            = std::memcmp(a.constData(), b.constData(), size_t(std::min(a.size(), b.size())));
        return order != 0 ? order < 0 : a.size() < b.size();
    });
    // The signature is made over the SET OF tag (0x31), though inside the SignerInfo the
    // attributes stand under a context tag.
    return der(0x31, members.join());
}

} // namespace

// Owns the three objects PKCS12_parse hands out. The OpenSSL free functions accept null, so a
// partly filled Parts can be destroyed too; the chain's certificates are freed along with the
// stack.
struct SigningCredential::Parts
{
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    STACK_OF(X509) *chain = nullptr;
    ~Parts()
    {
        EVP_PKEY_free(key);
        X509_free(certificate);
        sk_X509_pop_free(chain, X509_free);
    }
};

SigningCredential::SigningCredential()
    : m_parts(std::make_unique<Parts>())
{ }

// Defaulted here and not in the header, where Parts is still an incomplete type that unique_ptr
// could not destroy. A moved-from credential holds no Parts: it can be assigned to or destroyed,
// but its other methods would dereference null.
SigningCredential::SigningCredential(SigningCredential &&) noexcept = default;
SigningCredential &SigningCredential::operator=(SigningCredential &&) noexcept = default;
SigningCredential::~SigningCredential() = default;

SigningCredential SigningCredential::load(const QString &path, const QString &password)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler o certificado %1: %2.")
                        .arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    const unsigned char *at = reinterpret_cast<const unsigned char *>(bytes.constData());
    PKCS12 *p12 = d2i_PKCS12(nullptr, &at, long(bytes.size()));
    if (!p12) {
        ERR_clear_error();
        throw Error(
            QStringLiteral("O certificado %1 não é um arquivo PKCS#12 (.p12, .pfx).").arg(path));
    }
    // Made before parsing, so that each throw below releases whatever PKCS12_parse had already
    // stored in it.
    SigningCredential credential;
    Parts &parts = *credential.m_parts;
    const QByteArray secret = password.toUtf8();
    const bool parsed
        = PKCS12_parse(p12, secret.constData(), &parts.key, &parts.certificate, &parts.chain) == 1;
    PKCS12_free(p12);
    if (!parsed) {
        const unsigned long code = ERR_peek_last_error();
        ERR_clear_error();
        // The file's MAC is keyed by the password, so a mismatch here is reported as a wrong
        // password. Other failures get the broader message, as the cause is less certain.
        if (ERR_GET_REASON(code) == PKCS12_R_MAC_VERIFY_FAILURE)
            throw Error(QStringLiteral("Senha do certificado %1 incorreta.").arg(path));
        throw Error(QStringLiteral("Não foi possível ler o certificado %1 (senha incorreta ou "
                                   "arquivo danificado).")
                        .arg(path));
    }
    // Parsing can succeed on a file that lacks a key or a certificate and leaves that pointer
    // null, so both are tested before the pair is compared.
    if (!parts.key)
        throw Error(
            QStringLiteral("O certificado %1 não traz a chave privada: não serve para assinar.")
                .arg(path));
    if (!parts.certificate)
        throw Error(QStringLiteral("O arquivo %1 não traz um certificado.").arg(path));
    if (X509_check_private_key(parts.certificate, parts.key) != 1) {
        ERR_clear_error();
        throw Error(QStringLiteral("A chave privada de %1 não é a do seu certificado.").arg(path));
    }
    return credential;
}

QByteArray SigningCredential::certificateDer() const
{
    return derOf(m_parts->certificate);
}

QList<QByteArray> SigningCredential::chainDer() const
{
    // The chain stack is null when the file carries no other certificates; the list then holds the
    // signer's alone.
    QList<QByteArray> chain { derOf(m_parts->certificate) };
    for (int i = 0; m_parts->chain && i < sk_X509_num(m_parts->chain); ++i)
        chain.append(derOf(sk_X509_value(m_parts->chain, i)));
    return chain;
}

QByteArray SigningCredential::signDetached(const QByteArray &data) const
{
    return signDigest(QCryptographicHash::hash(data, QCryptographicHash::Sha256));
}

QByteArray SigningCredential::signDigest(const QByteArray &sha256) const
{
    // OpenSSL's own signing of the attributes (CMS_final, CMS_SignerInfo_sign) always adds a
    // signing time, which the policy forbids: the attributes are signed here instead.
    CMS_ContentInfo *cms = CMS_sign(
        nullptr, nullptr, m_parts->chain, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY);
    // CMS_PARTIAL keeps the structure open for the attributes below. CMS_CADES adds the
    // signing-certificate-v2 attribute, and CMS_NOSMIMECAP leaves out the S/MIME capabilities,
    // which would otherwise become one more signed attribute.
    CMS_SignerInfo *signer
        = cms ? CMS_add1_signer(cms,
                                m_parts->certificate,
                                m_parts->key,
                                EVP_sha256(),
                                CMS_PARTIAL | CMS_BINARY | CMS_CADES | CMS_NOSMIMECAP)
              : nullptr;
    const QByteArray policy = policyIdentifierDer();
    // The chain stops at the first failure, and a null signer is never used. The -1 length tells
    // OpenSSL that the pointer is an ASN.1 object and not a run of bytes. The policy goes in as a
    // ready-made SEQUENCE, tag included.
    bool signedOk
        = signer && CMS_set_detached(cms, 1) == 1 && sha256.size() == 32
          && CMS_signed_add1_attr_by_NID(
                 signer, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data), -1)
                 == 1
          && CMS_signed_add1_attr_by_NID(signer,
                                         NID_pkcs9_messageDigest,
                                         V_ASN1_OCTET_STRING,
                                         sha256.constData(),
                                         int(sha256.size()))
                 == 1
          && CMS_signed_add1_attr_by_txt(signer,
                                         signaturepolicy::PolicyIdentifierAttributeOid,
                                         V_ASN1_SEQUENCE,
                                         policy.constData(),
                                         int(policy.size()))
                 == 1;
    if (signedOk) {
        const QByteArray attributes = signedAttributesDer(signer);
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        size_t length = 0;
        // With no output buffer, EVP_DigestSign reports the largest size the signature may take;
        // the second call signs and sets length to the bytes really written, which can be fewer,
        // as with ECDSA.
        signedOk
            = context && !attributes.isEmpty()
              && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, m_parts->key) == 1
              && EVP_DigestSign(context,
                                nullptr,
                                &length,
                                reinterpret_cast<const unsigned char *>(attributes.constData()),
                                size_t(attributes.size()))
                     == 1;
        unsigned char *signature
            = signedOk ? static_cast<unsigned char *>(OPENSSL_malloc(length)) : nullptr;
        signedOk
            = signature
              && EVP_DigestSign(context,
                                signature,
                                &length,
                                reinterpret_cast<const unsigned char *>(attributes.constData()),
                                size_t(attributes.size()))
                     == 1;
        // set0 hands the buffer to the CMS, which frees it later; it is freed here just when
        // signing failed.
        if (signedOk)
            ASN1_STRING_set0(CMS_SignerInfo_get0_signature(signer), signature, int(length));
        else
            OPENSSL_free(signature);
        EVP_MD_CTX_free(context);
    }
    QByteArray der;
    if (signedOk) {
        unsigned char *out = nullptr;
        const int length = i2d_CMS_ContentInfo(cms, &out);
        if (length > 0) {
            der = QByteArray(reinterpret_cast<const char *>(out), length);
            OPENSSL_free(out);
        }
    }
    // Empty DER marks a failure at whichever step it happened. A digest that is not 32 bytes long
    // raises no OpenSSL error, so its message may end in "sem detalhe".
    const QString reason = der.isEmpty() ? sslReason() : QString();
    CMS_ContentInfo_free(cms);
    if (der.isEmpty())
        throw Error(QStringLiteral("Não foi possível assinar: %1.").arg(reason));
    return der;
}

} // namespace koral
