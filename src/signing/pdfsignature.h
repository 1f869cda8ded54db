#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace koral {

class SigningCredential;

// Adds a signature to a PDF this program wrote (signed or not before) as an incremental update:
// the bytes already there, and so every signature already made, stay as they are, and the new
// signature covers the whole file. A PAdES signature: a detached CMS of SHA-256 with the signer's
// certificate and chain (SubFilter ETSI.CAdES.detached), in an invisible signature field of the
// first page, signed at the moment given. The file stays PDF/A-1b. Throws koral::Error when the
// bytes are not a PDF whose structure this program knows.
QByteArray signedPdf(const QByteArray &pdf,
                     const SigningCredential &credential,
                     const QDateTime &at);

// The file as it was before the signatures this program added to it, when every revision after
// that is one of its signatures and nothing else (a signature, its invisible field and the same
// catalog and first page but for the field); empty otherwise, and when there is no signature.
// signatures tells how many were added.
QByteArray unsignedRevision(const QByteArray &pdf, int *signatures = nullptr);

// The same on a file, which is replaced only once the signed file is complete: a failure leaves
// it as it was. Throws koral::Error naming the file.
void signPdfFile(const QString &path, const SigningCredential &credential, const QDateTime &at);

} // namespace koral
