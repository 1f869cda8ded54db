/*
 * Builds an X.509 hierarchy in memory with OpenSSL: a self-signed authority, then holders'
 * certificates signed by it and written to PKCS#12 files. The constructor prepares the key and
 * certificate that issue() later takes the issuer name, the signature and the chain from, so one
 * object has to serve all the holders that share an authority. The serial counter is shared too
 * and rises with each certificate. The helper that makes a certificate leaves it without issuer or
 * signature: callers set the issuer, add the extensions and sign last, because the signature
 * covers everything before it.
 */
#include "testcertificates.h"

#include <QFile>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

// The caller owns the key and frees it with EVP_PKEY_free.
EVP_PKEY *newKey()
{
    EVP_PKEY *key = EVP_RSA_gen(2048);
    if (!key)
        throw std::runtime_error("RSA key");
    return key;
}

// Turns a value in OpenSSL's configuration syntax into an extension. The context carries both
// certificates because "hash" is computed from the subject's public key and "keyid" is taken from
// the issuer, so the key must already be set.
void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("extension");
    // The certificate keeps its own copy, so the extension is freed here; -1 appends it.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

X509 *newCertificate(
    const QString &commonName, EVP_PKEY *key, int fromDays, int toDays, long serial)
{
    X509 *certificate = X509_new();
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Days become seconds from now, so a negative count lies in the past: -30 gives -2592000.
    X509_gmtime_adj(X509_getm_notBefore(certificate), long(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate), long(toDays) * 86400);
    X509_set_pubkey(certificate, key);
    // This name belongs to the certificate; entries added to it need no setting back and it must
    // not be freed.
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(
        name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("BR"), -1, -1, 0);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name,
                               "CN",
                               MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()),
                               -1,
                               -1,
                               0);
    return certificate;
}

// With a null pointer given, i2d_X509 allocates the buffer, which is copied and then freed with
// OpenSSL's own function.
QByteArray derOf(X509 *certificate)
{
    unsigned char *der = nullptr;
    const int length = i2d_X509(certificate, &der);
    QByteArray bytes(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return bytes;
}

} // namespace

struct TestAuthority::Parts
{
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    // The authority itself takes 1, so its first holder gets 2.
    long serial = 1;
    ~Parts()
    {
        EVP_PKEY_free(key);
        X509_free(certificate);
    }
};

TestAuthority::TestAuthority()
    : m_parts(std::make_unique<Parts>())
{
    m_parts->key = newKey();
    m_parts->certificate = newCertificate(
        "AC de Teste do Livro de Entradas", m_parts->key, -3650, 3650, m_parts->serial++);
    // Issuer and subject are the same: the certificate is self-signed.
    X509_set_issuer_name(m_parts->certificate, X509_get_subject_name(m_parts->certificate));
    addExtension(
        m_parts->certificate, m_parts->certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(
        m_parts->certificate, m_parts->certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The "keyid" of the holders' certificates is read from this identifier, so it must exist
    // before issue() runs.
    addExtension(m_parts->certificate, m_parts->certificate, NID_subject_key_identifier, "hash");
    X509_sign(m_parts->certificate, m_parts->key, EVP_sha256());
}

// Defined here, where Parts is complete, as unique_ptr needs to delete it.
TestAuthority::~TestAuthority() = default;

TestAuthority::OtherName TestAuthority::cnpj(const QString &digits, const QString &type)
{
    return { "2.16.76.1.3.3", type, digits };
}

// The CPF starts at offset 8, after the birth date; with 11 digits the text is 51 characters long.
TestAuthority::OtherName TestAuthority::cpf(const QString &digits, const QString &type)
{
    // Birth date, CPF, NIS, RG and its issuer, as ICP-Brasil writes them.
    return { "2.16.76.1.3.1",
             type,
             "15051980" + digits + "00000000000" + "000000000000000" + "SSPSP " };
}

QByteArray TestAuthority::issue(const Holder &holder, const QString &path, const QString &password)
{
    EVP_PKEY *key = newKey();
    X509 *certificate = newCertificate(
        holder.name, key, holder.validFromDays, holder.validToDays, m_parts->serial++);
    X509_set_issuer_name(certificate, X509_get_subject_name(m_parts->certificate));
    addExtension(certificate, m_parts->certificate, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate,
                 m_parts->certificate,
                 NID_key_usage,
                 "critical,digitalSignature,nonRepudiation");
    addExtension(certificate, m_parts->certificate, NID_authority_key_identifier, "keyid");
    if (!holder.otherNames.isEmpty()) {
        GENERAL_NAMES *names = sk_GENERAL_NAME_new_null();
        for (const OtherName &other : holder.otherNames) {
            const QByteArray value = other.value.toUtf8();
            ASN1_TYPE *typed = ASN1_TYPE_new();
            // A type other than the two named becomes a PrintableString.
            const int type = other.type == "OCTET STRING" ? V_ASN1_OCTET_STRING
                             : other.type == "UTF8String" ? V_ASN1_UTF8STRING
                                                          : V_ASN1_PRINTABLESTRING;
            ASN1_STRING *string = ASN1_STRING_type_new(type);
            ASN1_STRING_set(string, value.constData(), int(value.size()));
            // Ownership moves inwards at each step: the string to its type, the type and OID to
            // the name, the name to the list. Freeing the list frees them all.
            ASN1_TYPE_set(typed, type, string);
            GENERAL_NAME *name = GENERAL_NAME_new();
            GENERAL_NAME_set0_othername(
                name, OBJ_txt2obj(other.oid.toLatin1().constData(), 1), typed);
            sk_GENERAL_NAME_push(names, name);
        }
        X509_add1_ext_i2d(certificate, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
        GENERAL_NAMES_free(names);
    }
    X509_sign(certificate, m_parts->key, EVP_sha256());

    STACK_OF(X509) *chain = sk_X509_new_null();
    // The stack only borrows the authority's certificate, so sk_X509_free below releases the stack
    // and not its element.
    sk_X509_push(chain, m_parts->certificate);
    const QByteArray secret = password.toUtf8();
    const QByteArray friendly = holder.name.toUtf8();
    // A null key leaves the file with certificates alone; the zeros choose OpenSSL's default
    // algorithms and iteration counts.
    PKCS12 *p12 = PKCS12_create(secret.constData(),
                                friendly.constData(),
                                holder.withKey ? key : nullptr,
                                certificate,
                                chain,
                                0,
                                0,
                                0,
                                0,
                                0);
    sk_X509_free(chain);
    if (!p12)
        throw std::runtime_error("PKCS12_create");
    unsigned char *der = nullptr;
    const int length = i2d_PKCS12(p12, &der);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("p12 file");
    file.write(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    PKCS12_free(p12);
    const QByteArray bytes = derOf(certificate);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return bytes;
}
