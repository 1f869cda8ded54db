#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace koral {

class PdfSource;
class SigningCredential;

// Adds a signature to a PDF this program wrote (signed or not before) as an incremental update:
// the bytes already there, and so every signature already made, stay as they are, and the new
// signature covers the whole file. A PAdES signature: a detached CMS of SHA-256 with the signer's
// certificate and chain (SubFilter ETSI.CAdES.detached) under the ICP-Brasil policy, in an
// invisible signature field of the first page, signed at the moment given. The file stays
// PDF/A-1b. New objects are numbered above the highest the cross-reference holds. Throws
// koral::Error when the bytes are not a PDF whose structure this program knows, or whose trailer
// and cross-reference disagree.
QByteArray signedPdf(const QByteArray &pdf,
                     const SigningCredential &credential,
                     const QDateTime &at);

// The signatures a PDF has after the book as printed, each checked: every revision after the book
// is one of this program's signature updates (a signature, its invisible field and appearance,
// and the same catalog and first page but for the field, compared object by object), and its CMS
// verifies: the byte range covers the whole file as it was then but the signature's own
// hexadecimal string, the signed message digest is the SHA-256 of those bytes, and the signature
// over the signed attributes verifies with the signer's certificate carried in the CMS. The
// certificate's chain up to ICP-Brasil is not checked (that needs the authorities' lists, online).
struct PdfSignatures
{
    struct Signature
    {
        QString signer; // the certificate's holder
        QByteArray certificateDer;
        QString time; // the signature dictionary's /M, as written
    };
    // The length of the book as printed, before the signatures; 0 when no signature is accepted.
    qint64 unsignedLength = 0;
    QList<Signature> signatures; // oldest first
    // Why the file's last revision is not one of the checked signatures, when it is not.
    QString refusal;
    // How many revisions the file has (1: as printed, nothing added); 0 when it is unreadable.
    int revisions = 0;
};
// The file is read in pieces (its end, the revisions' objects, the signed bytes in chunks), never
// whole.
PdfSignatures checkedSignatures(PdfSource &source);

// The file as it was before the signatures this program added to it, when every revision after
// that is one of its signatures and nothing else and each verifies (checkedSignatures); empty
// otherwise, and when there is no signature. signatures tells how many were added.
QByteArray unsignedRevision(const QByteArray &pdf, int *signatures = nullptr);

// The same on a file, which is replaced only once the signed file is complete and read back (it
// parses, has the same pages, each with its contents and fonts, and its new signature verifies): a
// failure leaves it as it was. The file is read and copied in pieces. Throws koral::Error naming
// the file and the cause (a full disk among them).
void signPdfFile(const QString &path, const SigningCredential &credential, const QDateTime &at);

} // namespace koral
