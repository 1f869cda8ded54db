/*
 * Answers whether a PDF, or the code printed in a volume, belongs to an official run on record,
 * and tells the caller so by exit status. The words become either a normalized code or the SHA-256
 * of the file, which is looked up over a connection opened just for this command. Pending runs
 * among the matches are settled before they are judged. A file with no match gets a second try:
 * its signatures are checked and the bytes that precede them are hashed and looked up instead. The
 * status is 0 for a confirmed run, 1 for no confirmed run and 2 when the database lacks the
 * library's objects; bad arguments and unreadable files throw koral::Error.
 */
#include "verifycommand.h"

#include "arguments.h"
#include "base/error.h"
#include "book/officialrun.h"
#include "db/connectionaddress.h"
#include "db/database.h"
#include "signing/pdfsignature.h"
#include "signing/pdfsource.h"
#include "toolconnection.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

const QString Connection = QStringLiteral("livro-entradas-verificar");

const char Usage[] = "uso: livro-entradas verificar --db ENDEREÇO (ARQUIVO.pdf | --codigo CÓDIGO)";

// "… é a emissão oficial nº 3 do grupo de empresas (CNPJ …, IE …): período … Código …"
QString described(const koral::OfficialRun &run)
{
    const koral::BookGroup group { run.cnpj, run.stateRegistration };
    // The leading article "a " is relied on by verifyCommand, which cuts exactly these two
    // characters off for its by-code sentence.
    QString text = QStringLiteral("a %1 do grupo de empresas (%2).")
                       .arg(koral::describeRun(run), group.describe());
    if (!run.code.isEmpty())
        text += QStringLiteral(" Código de verificação %1.").arg(run.code);
    if (!run.sha256.isEmpty())
        text += QStringLiteral(" SHA-256 do arquivo: %1.").arg(run.sha256);
    return text;
}

// The runs found, with a pending one settled first under its group's lock: a run that ended
// before its confirmation is confirmed when its file is whole, else abandoned.
QList<koral::OfficialRun> settled(koral::Database &database,
                                  QList<koral::OfficialRun> found,
                                  const std::function<QList<koral::OfficialRun>()> &again,
                                  QTextStream &err)
{
    bool settledAny = false;
    for (const koral::OfficialRun &run : std::as_const(found)) {
        if (run.state != koral::OfficialRun::State::Pending)
            continue;
        const koral::BookGroup group { run.cnpj, run.stateRegistration };
        try {
            // The lock lives for one pass of the loop, so each group's lock is released before the
            // next run's group is locked.
            const koral::OfficialRunLock lock(database, group);
            for (const QString &note : koral::OfficialRuns(database, group).settlePending())
                err << note << '\n';
            settledAny = true;
        } catch (const koral::Error &failure) {
            // A failure here is reported and the loop goes on; the run stays pending in the list,
            // and the caller then answers that it is not confirmed yet.
            err << "A emissão oficial nº " << run.id
                << " está pendente e não pôde ser resolvida agora: " << failure.message() << '\n';
        }
    }
    // The copies in the list still hold the state read before settling, so the lookup is repeated
    // once if settling succeeded for at least one run.
    return settledAny ? again() : found;
}

// "D:20261218100000Z" as 18/12/2026 10:00:00 UTC; anything else as written.
QString signatureTime(const QString &written)
{
    // Skips "D:" and takes the 14 digits, here "20261218100000". No time zone is converted: the
    // "UTC" added below is right only because the text must end in Z, so a time with an offset is
    // returned as written.
    const QDateTime at
        = QDateTime::fromString(written.mid(2, 14), QStringLiteral("yyyyMMddHHmmss"));
    if (!written.startsWith(QLatin1String("D:")) || !written.endsWith(QLatin1Char('Z'))
        || !at.isValid())
        return written;
    return at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QStringLiteral(" UTC");
}

// What was checked of each signature, for the answer.
void describeSignatures(const koral::PdfSignatures &found, QTextStream &out)
{
    int number = 0;
    for (const koral::PdfSignatures::Signature &signature : found.signatures)
        out << "Assinatura " << ++number << ": " << signature.signer << ", em "
            << signatureTime(signature.time) << ".\n";
    // Printed once, after the whole list. It tells the user what koral::checkedSignatures has
    // verified, so the wording has to change along with those checks.
    out << "Conferido em cada assinatura: ela cobre todo o arquivo como era ao assinar, menos o "
           "próprio valor; o resumo SHA-256 assinado é o desses bytes; a assinatura confere com o "
           "certificado do signatário que ela traz; e a revisão que a acrescentou não muda nada "
           "do livro além do campo da assinatura. Não é conferida aqui a cadeia do certificado "
           "até a ICP-Brasil nem a sua revogação (exigem consulta às autoridades certificadoras): "
           "use um validador de assinaturas ICP-Brasil para isso.\n";
}

} // namespace

int verifyCommand(const QStringList &words, QTextStream &out, QTextStream &err)
{
    const Arguments arguments(words, { QStringLiteral("--db"), QStringLiteral("--codigo") }, {});
    const bool byCode = arguments.has(QStringLiteral("--codigo"));
    // With --codigo no file may be given, and without it exactly one must be, so a code and a file
    // together are refused.
    if (!arguments.has(QStringLiteral("--db")) || arguments.positional().size() != (byCode ? 0 : 1))
        throw koral::Error(QString::fromUtf8(Usage));
    QString code;
    QString path;
    QString sha256;
    if (byCode) {
        code = koral::normalizedVerificationCode(arguments.value(QStringLiteral("--codigo")));
        if (code.isEmpty())
            throw koral::Error(QStringLiteral("--codigo: '%1' não é um código de verificação (12 "
                                              "letras e algarismos, como ABCD-EFGH-JKMN).")
                                   .arg(arguments.value(QStringLiteral("--codigo"))));
    } else {
        path = arguments.positional().first();
        const QFileInfo info(path);
        if (!info.isFile())
            throw koral::Error(
                QStringLiteral("O arquivo %1 não existe ou não é um arquivo.").arg(path));
        // An empty hash means the file could not be read; it must not reach the lookup as if it
        // were a real one.
        sha256 = koral::fileSha256(path);
        if (sha256.isEmpty())
            throw koral::Error(QStringLiteral("Não foi possível ler o arquivo %1.").arg(path));
        path = info.absoluteFilePath();
    }

    const koral::ConnectionAddress address
        = koral::ConnectionAddress::parse(arguments.value(QStringLiteral("--db")));
    // Declared before the database that adopts it, so it is destroyed after it.
    const ToolConnection connection(address, Connection);
    koral::Database database;
    database.setDatabaseName(QStringLiteral("Data_Base"));
    database.adopt(Connection);
    if (lacksLibraryObjects(Connection, address, err))
        return 2;

    // Shared by the first search and the repeat after settling, so both ask the same question.
    const auto lookUp = [&] {
        return byCode ? koral::BookRecords::runsOfCode(database, code)
                      : koral::BookRecords::runsOfFile(database, sha256);
    };
    QList<koral::OfficialRun> runs = settled(database, lookUp(), lookUp, err);
    // A file signed after it was printed: the book as printed, under signatures and nothing else,
    // each signature checked. The file is read in pieces, never whole.
    koral::PdfSignatures found;
    int signatures = 0;
    // A file that matches byte for byte needs no signature check.
    if (!byCode && runs.isEmpty()) {
        koral::PdfFileSource source(path);
        found = koral::checkedSignatures(source);
        if (found.unsignedLength > 0) {
            signatures = int(found.signatures.size());
            QCryptographicHash hash(QCryptographicHash::Sha256);
            // Signing appends to a PDF and leaves the earlier bytes in place. If 200000 bytes were
            // printed and signing made them 230000, hashing the first 200000 gives the hash of the
            // printed file.
            source.feed(
                0, found.unsignedLength, [&](const QByteArray &piece) { hash.addData(piece); });
            const QString unsignedSha256 = QString::fromLatin1(hash.result().toHex());
            const auto lookUpPrinted = [&] {
                return koral::BookRecords::runsOfFile(database, unsignedSha256);
            };
            runs = settled(database, lookUpPrinted(), lookUpPrinted, err);
        }
    }
    // The signatures are mentioned only if the shortened file was found; otherwise the answer is
    // about the file as given.
    const QString subject
        = byCode ? QStringLiteral("O código %1").arg(code)
          : signatures > 0 && !runs.isEmpty()
              ? QStringLiteral("O arquivo %1, sem as %2 assinatura(s) acrescentada(s) depois,")
                    .arg(path)
                    .arg(signatures)
              : QStringLiteral("O arquivo %1").arg(path);
    for (const koral::OfficialRun &run : runs) {
        if (run.state != koral::OfficialRun::State::Confirmed)
            continue;
        // By code the sentence reads "é o da emissão…", by file "é exatamente a emissão…", hence
        // the cut of two characters.
        out << subject << (byCode ? " é o da " : " é exatamente ")
            << (byCode ? described(run).mid(2) : described(run)) << '\n';
        if (signatures > 0)
            describeSignatures(found, out);
        return 0;
    }
    // Runs were found but none is confirmed, for instance because settling failed above.
    if (!runs.isEmpty()) {
        out << subject << " é o da emissão oficial nº " << runs.first().id
            << ", que ainda não foi confirmada: a emissão terminou antes do registro. "
               "A próxima emissão oficial do grupo a resolverá.\n";
        return 1;
    }
    if (byCode)
        out << subject << " não corresponde a nenhuma emissão oficial registrada.\n";
    else
        out << subject
            << " não corresponde a nenhuma emissão oficial registrada: ele foi alterado depois "
               "de emitido, ou nunca foi uma emissão oficial (SHA-256 "
            << sha256 << ").\n";
    // Zero revisions with a refusal means it could not be read as a PDF; more than one means
    // something was appended that was not accepted. With exactly one, nothing was added after the
    // first writing, so the answer above is enough.
    if (!byCode && found.revisions == 0 && !found.refusal.isEmpty())
        out << "Ele não pôde ser lido como PDF: " << found.refusal << ".\n";
    else if (!byCode && found.revisions > 1 && !found.refusal.isEmpty())
        out << "O que foi acrescentado depois da emissão não é só assinaturas válidas deste "
               "programa: "
            << found.refusal << ".\n";
    return 1;
}
