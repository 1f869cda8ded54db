/*
 * Checks a detached CMS signature against a digest computed elsewhere. The tests run from the
 * container's form to its single signer, then to the signed digest and last the signature itself,
 * and the first failure gives the answer. The signer, key and certificate pointers are borrowed
 * from the parsed content, which stays alive until the answer is made.
 */
#include "cmsverification.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace koral {

QString cmsProblem(const QByteArray &cms, const QByteArray &sha256, QByteArray *certificate)
{
    const unsigned char *at = reinterpret_cast<const unsigned char *>(cms.constData());
    CMS_ContentInfo *content = d2i_CMS_ContentInfo(nullptr, &at, long(cms.size()));
    // Each return goes through this lambda, which frees the content and empties the error queue.
    // Nothing borrowed from the content may be used after it.
    const auto answer = [&](const QString &problem) {
        CMS_ContentInfo_free(content);
        ERR_clear_error();
        return problem;
    };
    if (!content)
        return answer(QStringLiteral("o conteúdo da assinatura não é um CMS legível"));
    if (OBJ_obj2nid(CMS_get0_type(content)) != NID_pkcs7_signed)
        return answer(QStringLiteral("o CMS não é uma assinatura (SignedData)"));
    if (CMS_is_detached(content) != 1)
        return answer(QStringLiteral("o CMS traz um conteúdo próprio em vez de assinar o PDF"));
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(content);
    if (sk_CMS_SignerInfo_num(signers) != 1)
        return answer(QStringLiteral("o CMS não tem exatamente um signatário"));
    CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(signers, 0);
    // Matches the signer with the certificates inside the CMS. Without this call the signer would
    // have no certificate or key to hand out below.
    CMS_set1_signers_certs(content, nullptr, 0);
    ERR_clear_error();
    EVP_PKEY *key = nullptr;
    X509 *signerCertificate = nullptr;
    X509_ALGOR *digest = nullptr;
    X509_ALGOR *signature = nullptr;
    CMS_SignerInfo_get0_algs(signer, &key, &signerCertificate, &digest, &signature);
    if (!signerCertificate || !key)
        return answer(QStringLiteral("o CMS não traz o certificado do signatário"));
    const ASN1_OBJECT *digestAlgorithm = nullptr;
    X509_ALGOR_get0(&digestAlgorithm, nullptr, nullptr, digest);
    if (OBJ_obj2nid(digestAlgorithm) != NID_sha256)
        return answer(QStringLiteral("o resumo da assinatura não é SHA-256"));
    // The -3 makes the lookup fail unless the attribute occurs exactly once and has exactly one
    // value.
    const auto *messageDigest = static_cast<const ASN1_OCTET_STRING *>(CMS_signed_get0_data_by_OBJ(
        signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
    if (!messageDigest)
        return answer(QStringLiteral("o CMS não traz o resumo assinado (message-digest)"));
    if (QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(messageDigest)),
                   ASN1_STRING_length(messageDigest))
        != sha256)
        return answer(QStringLiteral("o resumo assinado não é o dos bytes cobertos pela assinatura "
                                     "(o arquivo mudou depois de assinado)"));
    // The signature covers the signed attributes, not the data. The digest comparison above links
    // those attributes to the data, so both tests are needed. Errors can answer a negative number,
    // hence the comparison with 1.
    if (CMS_SignerInfo_verify(signer) != 1)
        return answer(QStringLiteral("a assinatura não confere com o certificado do signatário"));
    if (certificate) {
        // With a null pointer, i2d_X509 allocates the buffer itself, so it is released with
        // OPENSSL_free after the copy. The caller's certificate is set only when all checks have
        // passed.
        unsigned char *der = nullptr;
        const int length = i2d_X509(signerCertificate, &der);
        *certificate
            = length > 0 ? QByteArray(reinterpret_cast<const char *>(der), length) : QByteArray();
        OPENSSL_free(der);
    }
    return answer(QString());
}

} // namespace koral
