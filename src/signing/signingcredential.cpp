#include "signingcredential.h"

#include "base/error.h"

#include <QFile>
#include <QList>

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
    unsigned char *der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return bytes;
}

} // namespace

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
    SigningCredential credential;
    Parts &parts = *credential.m_parts;
    const QByteArray secret = password.toUtf8();
    const bool parsed
        = PKCS12_parse(p12, secret.constData(), &parts.key, &parts.certificate, &parts.chain) == 1;
    PKCS12_free(p12);
    if (!parsed) {
        const unsigned long code = ERR_peek_last_error();
        ERR_clear_error();
        if (ERR_GET_REASON(code) == PKCS12_R_MAC_VERIFY_FAILURE)
            throw Error(QStringLiteral("Senha do certificado %1 incorreta.").arg(path));
        throw Error(QStringLiteral("Não foi possível ler o certificado %1 (senha incorreta ou "
                                   "arquivo danificado).")
                        .arg(path));
    }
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
    QList<QByteArray> chain { derOf(m_parts->certificate) };
    for (int i = 0; m_parts->chain && i < sk_X509_num(m_parts->chain); ++i)
        chain.append(derOf(sk_X509_value(m_parts->chain, i)));
    return chain;
}

QByteArray SigningCredential::signDetached(const QByteArray &data) const
{
    BIO *input = BIO_new_mem_buf(data.constData(), int(data.size()));
    CMS_ContentInfo *cms = CMS_sign(
        nullptr, nullptr, m_parts->chain, nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY);
    const bool signedOk = cms
                          && CMS_add1_signer(cms,
                                             m_parts->certificate,
                                             m_parts->key,
                                             EVP_sha256(),
                                             CMS_BINARY | CMS_CADES | CMS_NOSMIMECAP)
                          && CMS_final(cms, input, nullptr, CMS_DETACHED | CMS_BINARY) == 1;
    QByteArray der;
    if (signedOk) {
        unsigned char *out = nullptr;
        const int length = i2d_CMS_ContentInfo(cms, &out);
        if (length > 0) {
            der = QByteArray(reinterpret_cast<const char *>(out), length);
            OPENSSL_free(out);
        }
    }
    const QString reason = der.isEmpty() ? sslReason() : QString();
    CMS_ContentInfo_free(cms);
    BIO_free(input);
    if (der.isEmpty())
        throw Error(QStringLiteral("Não foi possível assinar: %1.").arg(reason));
    return der;
}

} // namespace koral
