#include "termscommand.h"

#include "arguments.h"
#include "base/dates.h"
#include "base/error.h"
#include "book/booknumbering.h"
#include "book/bookrecords.h"
#include "book/bookterms.h"
#include "book/termsource.h"
#include "booksigner.h"
#include "db/connectionaddress.h"
#include "db/database.h"
#include "db/outputtarget.h"
#include "db/query.h"
#include "engine/filedevices.h"
#include "toolconnection.h"

#include <QFileInfo>

#include <optional>

namespace {

const QString Connection = QStringLiteral("livro-entradas-termos");

const char Usage[] = "uso: livro-entradas termos --db ENDEREÇO --empresa CÓDIGO --livro N "
                     "--folhas M --pdf ARQUIVO [--data DD/MM/AAAA]";

// The largest book number or page count taken, as imprimir takes them.
constexpr qint64 MaxNumber = 999'999'999;

// The opening term is a volume's first page and the closing term its last: two at least.
constexpr qint64 MinPages = 2;

int pageCountOf(const Arguments &arguments)
{
    const QString option = QStringLiteral("--folhas");
    bool whole = false;
    const qint64 pages = arguments.value(option).toLongLong(&whole);
    if (whole && pages > 0 && pages < MinPages)
        throw koral::Error(QStringLiteral("Valor inválido para %1: \"%2\" (um livro tem ao menos "
                                          "%3 folhas: o termo de abertura é a folha 1 e o de "
                                          "encerramento, a última).")
                               .arg(option, arguments.value(option))
                               .arg(MinPages));
    return int(arguments.integer(option, 0, MinPages, MaxNumber));
}

} // namespace

std::optional<koral::VolumeTermSources> readTermSources(koral::Database &database,
                                                        const QString &connection,
                                                        const koral::ConnectionAddress &address,
                                                        int company,
                                                        const QDate &signedOn,
                                                        QTextStream &err)
{
    if (lacksLibraryObjects(connection, address, err))
        return std::nullopt;
    std::variant<koral::VolumeTermSources, QString> sources
        = koral::volumeTermSources(database, company, signedOn);
    if (const QString *refusal = std::get_if<QString>(&sources)) {
        err << *refusal << '\n';
        return std::nullopt;
    }
    return std::get<koral::VolumeTermSources>(std::move(sources));
}

int termsCommand(const QStringList &words, QTextStream &out, QTextStream &err)
{
    const Arguments arguments(words,
                              { QStringLiteral("--db"),
                                QStringLiteral("--empresa"),
                                QStringLiteral("--livro"),
                                QStringLiteral("--folhas"),
                                QStringLiteral("--pdf"),
                                QStringLiteral("--data"),
                                QStringLiteral("--certificado") },
                              {});
    for (const char *required : { "--db", "--empresa", "--livro", "--folhas", "--pdf" }) {
        if (!arguments.has(QLatin1String(required)))
            throw koral::Error(QString::fromUtf8(Usage));
    }
    if (!arguments.positional().isEmpty())
        throw koral::Error(QString::fromUtf8(Usage));
    const QString outputPath = arguments.value(QStringLiteral("--pdf"));
    if (outputPath.trimmed().isEmpty())
        throw koral::Error(QStringLiteral("O arquivo de saída não foi informado."));
    const int company = int(arguments.integer(QStringLiteral("--empresa"), 0, 1, MaxNumber));
    const int book = int(arguments.integer(QStringLiteral("--livro"), 0, 1, MaxNumber));
    const int pageCount = pageCountOf(arguments);
    QDate signedOn = QDate::currentDate();
    if (arguments.has(QStringLiteral("--data"))) {
        const QString text = arguments.value(QStringLiteral("--data")).trimmed();
        try {
            signedOn = koral::StrToDate(text);
        } catch (const koral::Error &) {
            signedOn = QDate();
        }
        if (!signedOn.isValid())
            throw koral::Error(QStringLiteral("--data: '%1' não é uma data DD/MM/AAAA.").arg(text));
    }

    const koral::ConnectionAddress address
        = koral::ConnectionAddress::parse(arguments.value(QStringLiteral("--db")));
    const ToolConnection connection(address, Connection);
    koral::checkOutputTarget(outputPath, Connection);

    QList<koral::Page> pages;
    QString title;
    std::optional<koral::SigningCredential> signer;
    {
        koral::Database database;
        database.setDatabaseName(QStringLiteral("Data_Base"));
        database.adopt(Connection);

        const std::optional<koral::VolumeTermSources> sources
            = readTermSources(database, Connection, address, company, signedOn, err);
        if (!sources)
            return 2;
        // Both pages are laid out before the file is opened: a term that cannot be made leaves
        // nothing behind.
        try {
            for (const auto kind :
                 { koral::TermContent::Kind::Opening, koral::TermContent::Kind::Closing })
                pages += koral::termPages(koral::termContent(
                    kind, sources->establishment, sources->data, book, 1, pageCount, signedOn));
        } catch (const koral::Error &error) {
            err << error.message() << '\n';
            return 2;
        }
        // The signer is read and checked before anything is written: a refused one writes
        // nothing.
        if (arguments.has(QStringLiteral("--certificado"))) {
            signer = bookSigner(
                database, company, arguments.value(QStringLiteral("--certificado")), err);
            if (!signer)
                return 2;
        }
        title = QStringLiteral("Termos – Registro de Entradas – Livro ")
                + koral::BookNumbering::formattedBook(book) + QStringLiteral(" – ")
                + sources->establishment.name;
    }

    koral::PdfDevice device(outputPath, title);
    device.beginReport({});
    for (koral::Page &page : pages)
        device.addPage(std::move(page));
    device.endReport();
    if (signer)
        signWrittenFile(outputPath, *signer);
    out << "Termos do livro " << koral::BookNumbering::formattedBook(book) << " gravados em "
        << QFileInfo(outputPath).absoluteFilePath() << ".\n";
    return 0;
}
