/*
 * Settles who may sign a company's book and, for a PDF already written, whose book it is.
 * fileCompany tells the file's company from the records, the keywords or the title, in that order,
 * and fileSigner compares the answer with the company code. Both fileSigner and bookSigner end in
 * checkedSigner, which loads the certificate and checks its holder. A refusal comes back as the
 * text in the variant, while a file that cannot be read throws. The password callback runs after
 * the company and the file are settled, so a refusal over either never asks for it.
 */
#include "booksigning.h"

#include "base/brazilianids.h"
#include "base/error.h"
#include "bookrecords.h"
#include "signing/certificateholder.h"
#include "signing/pdfdocument.h"
#include "signing/pdfsignature.h"
#include "signing/pdfsource.h"
#include "termsource.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

namespace koral {

namespace {

// The credential, once the holder is checked against the company's CNPJ and the people of its
// term data.
std::variant<SigningCredential, QString> checkedSigner(Database &database,
                                                       int company,
                                                       const QString &companyTaxId,
                                                       const QString &certificatePath,
                                                       const std::function<QString()> &password)
{
    // Comes before password() is called in the next statement, so a wrong path fails without
    // asking the user for anything.
    if (!QFileInfo(certificatePath).isFile())
        throw Error(QStringLiteral("O certificado %1 não existe ou não é um arquivo.")
                        .arg(certificatePath));
    SigningCredential credential = SigningCredential::load(certificatePath, password());
    const CertificateHolder holder = CertificateHolder::read(credential.certificateDer());
    const TermData data = BookRecords::termData(database, company);
    QStringList people;
    // Either CPF may be blank in the term data; a blank one is left out, so the list holds just
    // numbers a holder can be matched with.
    for (const QString &cpf : { data.responsibleCpf, data.accountantCpf }) {
        if (!cpf.trimmed().isEmpty())
            people.append(cpf);
    }
    // An empty text means the holder is accepted; any other text is the reason, returned in place
    // of the credential. The moment goes in as UTC, independent of the machine's time zone.
    const QString refusal
        = signingRefusal(holder, companyTaxId, people, QDateTime::currentDateTimeUtc());
    if (!refusal.isEmpty())
        return refusal;
    return credential;
}

// Both numbers must agree, compared by their digits, so 11.222.333/0001-81 matches 11222333000181.
// A group with no digits in its state registration matches only another with none.
bool sameGroup(const BookGroup &a, const BookGroup &b)
{
    return digitsOf(a.cnpj) == digitsOf(b.cnpj)
           && digitsOf(a.stateRegistration) == digitsOf(b.stateRegistration);
}

// The company name a title this program gave a book or its terms ends with: "Registro de
// Entradas 03/2026 – NAME", "Termos – Registro de Entradas – Livro 001 – NAME".
QString titleCompany(const QString &title)
{
    // The spaces and the long dash are part of the separator, so a plain hyphen inside a company
    // name does not split it. In "Registro de Entradas 03/2026 – NAME" it is found at 28, and the
    // name starts at 28 + 3 = 31.
    static const QString separator = QStringLiteral(" – ");
    if (!title.startsWith(QStringLiteral("Registro de Entradas "))
        && !title.startsWith(QStringLiteral("Termos – Registro de Entradas")))
        return {};
    const qsizetype at = title.lastIndexOf(separator);
    // A terms title that stops at "Termos – Registro de Entradas" has its last separator right
    // after "Termos"; without this test the book's name would be taken for a company.
    if (at < 0 || title.left(at).endsWith(QStringLiteral("Termos")))
        return {};
    return title.mid(at + separator.size()).simplified();
}

// The SHA-256 of the book under the signatures added to it, when every revision after it is one;
// empty otherwise.
QString unsignedSha256(PdfSource &source)
{
    const PdfSignatures signatures = checkedSignatures(source);
    if (signatures.unsignedLength <= 0)
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashes just the bytes before the added signatures, piece by piece, which gives the SHA-256
    // the file had when it was recorded unsigned.
    source.feed(
        0, signatures.unsignedLength, [&](const QByteArray &piece) { hash.addData(piece); });
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

std::variant<SigningCredential, QString> bookSigner(Database &database,
                                                    int company,
                                                    const QString &certificatePath,
                                                    const std::function<QString()> &password)
{
    const std::optional<TermEstablishment> establishment = termEstablishment(database, company);
    if (!establishment)
        return QStringLiteral("Empresa não cadastrada.");
    return checkedSigner(database, company, establishment->taxId, certificatePath, password);
}

QString companyKeywords(const BookGroup &group)
{
    // Without a CNPJ there are no keywords at all, even when the state registration is known:
    // companyOfKeywords finds a group by its CNPJ. The two functions must keep to the same format.
    const QString cnpj = group.cnpj.trimmed();
    if (cnpj.isEmpty())
        return {};
    const QString registration = group.stateRegistration.trimmed();
    return QStringLiteral("CNPJ ") + cnpj
           + (registration.isEmpty() ? QString() : QStringLiteral("; IE ") + registration);
}

std::optional<BookGroup> companyOfKeywords(const QString &keywords)
{
    // The CNPJ entry may stand first or after another entry's semicolon, and the IE counts only
    // when it follows directly. "CNPJ 11222333000181; IE 110042490114" gives the two numbers as
    // captures 1 and 2; without the IE, capture 2 is empty.
    static const QRegularExpression pattern(
        QStringLiteral("(?:^|;)\\s*CNPJ\\s+([^;]*?)\\s*(?:;\\s*IE\\s+([^;]*?)\\s*)?(?:;|$)"));
    const QRegularExpressionMatch match = pattern.match(keywords);
    // "CNPJ ;" matches the pattern with an empty capture, so the digits are tested as well.
    if (!match.hasMatch() || digitsOf(match.captured(1)).isEmpty())
        return std::nullopt;
    return BookGroup { match.captured(1), match.captured(2) };
}

FileCompany fileCompany(Database &database, const QString &path, bool records)
{
    PdfFileSource source(path);
    // Read before the records are asked, so a file that is not a readable PDF is reported as such
    // even when its hash is on record.
    QString keywords;
    QString title;
    try {
        // As the book was printed: the first revision, under what was added later.
        PdfDocument document(source);
        keywords = document.information("Keywords", 0);
        title = document.information("Title", 0);
    } catch (const Error &error) {
        throw Error(
            QStringLiteral("%1: O arquivo não é um PDF que este programa saiba assinar: %2.")
                .arg(path, error.message()));
    }
    FileCompany found;
    if (records) {
        // The whole file is looked up first, which finds a book as it was written. Added
        // signatures change that hash, so the book beneath them is tried next.
        QList<OfficialRun> runs = BookRecords::runsOfFile(database, fileSha256(path));
        if (runs.isEmpty()) {
            const QString printed = unsignedSha256(source);
            if (!printed.isEmpty())
                runs = BookRecords::runsOfFile(database, printed);
        }
        if (!runs.isEmpty()) {
            found.source = FileCompany::Source::Record;
            found.group = { runs.first().cnpj, runs.first().stateRegistration };
            found.origin
                = QStringLiteral("pelo registro da emissão oficial nº %1").arg(runs.first().id);
            return found;
        }
    }
    if (const std::optional<BookGroup> group = companyOfKeywords(keywords)) {
        found.source = FileCompany::Source::Keywords;
        found.group = *group;
        found.origin = QStringLiteral("pelos metadados do arquivo");
        return found;
    }
    // A title gives a name and no group, so found.group stays empty here. With no name either, the
    // source stays Unknown, its default.
    found.name = titleCompany(title);
    if (!found.name.isEmpty()) {
        found.source = FileCompany::Source::Title;
        found.origin = QStringLiteral("pelo título do arquivo");
    }
    return found;
}

std::variant<SigningCredential, QString> fileSigner(Database &database,
                                                    int company,
                                                    const QString &path,
                                                    bool records,
                                                    const QString &certificatePath,
                                                    const std::function<QString()> &password)
{
    // The establishment gives the tax id and name, the group the numbers compared with the file's;
    // the checks below need both.
    const std::optional<TermEstablishment> establishment = termEstablishment(database, company);
    const std::optional<BookGroup> group = bookGroup(database, company);
    if (!establishment || !group)
        return QStringLiteral("Empresa não cadastrada.");
    const FileCompany file = fileCompany(database, path, records);
    switch (file.source) {
    case FileCompany::Source::Record:
    case FileCompany::Source::Keywords:
        // The first arg call fills %1 to %3 together, and the next two fill %4 and %5, so the
        // order of the calls must follow the message.
        if (!sameGroup(file.group, *group))
            return QStringLiteral("O arquivo %1 é um livro de %2 (%3), não da empresa %4 (%5). "
                                  "Nada foi assinado.")
                .arg(path, file.group.describe(), file.origin)
                .arg(company)
                .arg(group->describe());
        break;
    case FileCompany::Source::Title:
        // A title tells nothing but the name, so the name is compared, ignoring case.
        if (file.name.compare(establishment->name, Qt::CaseInsensitive) != 0)
            return QStringLiteral("O arquivo %1 é um livro de %2 (%3), não da empresa %4 (%5). "
                                  "Nada foi assinado.")
                .arg(path, file.name, file.origin)
                .arg(company)
                .arg(establishment->name);
        break;
    case FileCompany::Source::Unknown:
        return QStringLiteral("Não se sabe de que empresa é o livro do arquivo %1: ele não traz o "
                              "CNPJ nem o nome da empresa, e não é o arquivo de uma emissão "
                              "oficial registrada. Nada foi assinado.")
            .arg(path);
    }
    // The file's company is the code's now: its holder is checked as the code's.
    return checkedSigner(database, company, establishment->taxId, certificatePath, password);
}

} // namespace koral
