#pragma once

#include <QByteArray>
#include <QString>

namespace koral {

// Checks a detached CMS SignedData (DER, trailing zeros allowed) over data whose SHA-256 is given:
// one signer, SHA-256, the signed message digest equal to the data's, and the signature over the
// signed attributes verified with the signer's certificate, which the CMS must carry. Answers
// why it does not hold, or empty when it does; the signer's certificate (DER) in `certificate`.
// The certificate's chain is not checked.
QString cmsProblem(const QByteArray &cms, const QByteArray &sha256, QByteArray *certificate);

} // namespace koral
