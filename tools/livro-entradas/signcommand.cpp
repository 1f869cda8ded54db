#include "signcommand.h"

#include "arguments.h"
#include "base/error.h"
#include "book/booksigning.h"
#include "booksigner.h"
#include "db/connectionaddress.h"
#include "db/database.h"
#include "hostdb/hostdatabasekit.h"
#include "signing/certificateholder.h"
#include "signing/pdfsignature.h"
#include "toolconnection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>

namespace {

const QString Connection = QStringLiteral("livro-entradas-assinar");

const char Usage[] = "uso: livro-entradas assinar --db ENDEREÇO --empresa CÓDIGO --certificado "
                     "ARQUIVO.p12 ARQUIVO.pdf";

} // namespace

int signCommand(const QStringList &words, QTextStream &out, QTextStream &err)
{
    const Arguments arguments(
        words,
        { QStringLiteral("--db"), QStringLiteral("--empresa"), QStringLiteral("--certificado") },
        {});
    for (const char *required : { "--db", "--empresa", "--certificado" }) {
        if (!arguments.has(QLatin1String(required)))
            throw koral::Error(QString::fromUtf8(Usage));
    }
    if (arguments.positional().size() != 1)
        throw koral::Error(QString::fromUtf8(Usage));
    const QString path = arguments.positional().first();
    if (!QFileInfo(path).isFile())
        throw koral::Error(
            QStringLiteral("O arquivo %1 não existe ou não é um arquivo.").arg(path));
    const int company = int(arguments.integer(QStringLiteral("--empresa"), 0, 1, 999'999'999));

    const koral::ConnectionAddress address
        = koral::ConnectionAddress::parse(arguments.value(QStringLiteral("--db")));
    const ToolConnection connection(address, Connection);
    koral::Database database;
    database.setDatabaseName(QStringLiteral("Data_Base"));
    database.adopt(Connection);
    // The book is signed for the company it is of, which --empresa must name: the official
    // record of the file, else what the file itself says.
    const bool records = koral::HostDatabaseKit::hasLibraryObjects(
        QSqlDatabase::database(Connection, false), address.engine);
    const QString certificate = arguments.value(QStringLiteral("--certificado"));
    std::variant<koral::SigningCredential, QString> signer
        = koral::fileSigner(database, company, path, records, certificate, [&] {
              return certificatePassword(certificate, err);
          });
    if (const QString *refusal = std::get_if<QString>(&signer)) {
        err << *refusal << '\n';
        return 2;
    }
    const koral::SigningCredential &credential = std::get<koral::SigningCredential>(signer);
    koral::signPdfFile(path, credential, QDateTime::currentDateTimeUtc());
    out << "Arquivo " << QFileInfo(path).absoluteFilePath() << " assinado por "
        << koral::CertificateHolder::read(credential.certificateDer()).name << ".\n";
    return 0;
}
