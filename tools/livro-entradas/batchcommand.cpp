#include "batchcommand.h"

#include "arguments.h"
#include "base/error.h"
#include "base/taggedvalue.h"
#include "batchplan.h"
#include "batchworker.h"
#include "book/batchboard.h"
#include "book/officialrun.h"
#include "booksigner.h"
#include "db/connectionaddress.h"
#include "db/database.h"
#include "db/databaseroutines.h"
#include "hostdb/hostdatabasekit.h"
#include "toolconnection.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>

#include <memory>
#include <optional>
#include <unistd.h>

namespace {

const QString Connection = QStringLiteral("livro-entradas-lote");

const char Usage[]
    = "uso: livro-entradas imprimir --db ENDEREÇO --empresa CÓDIGO,CÓDIGO,...|todas "
      "--competencias MM/AAAA[-MM/AAAA] --pasta PASTA "
      "(--continuar | --livro N --folha N | --reimprimir) [--texto] [--paralelo N] [--oficial] "
      "[--termos [--encerrar]] [--certificado ARQUIVO.p12] [--cfop C,C,...] [--categoria C,C,...] "
      "[--uf UF] [--resumo-uf] [--resumo-cfop] [--subst] [--linguagem N]";

constexpr qint64 MaxNumber = 999'999'999;
constexpr int MaxParallel = 16;

// The key of the batch's work: processes given the same books, numbering, options and folder
// share them, whatever their --paralelo.
QString batchKey(const Arguments &arguments,
                 const QStringList &options,
                 const QStringList &flags,
                 const QString &folder)
{
    QStringList parts { QStringLiteral("livro-entradas/lote/1"), folder };
    for (const QString &option : options) {
        if (option != u"--paralelo" && option != u"--db" && option != u"--pasta")
            parts << option + u'='
                         + (arguments.has(option) ? arguments.value(option).trimmed()
                                                  : QStringLiteral("-"));
    }
    for (const QString &flag : flags)
        parts << flag + u'=' + (arguments.has(flag) ? u'1' : u'0');
    return QString::fromLatin1(
        QCryptographicHash::hash(parts.join(u'\n').toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

int batchCommand(const QStringList &words, QTextStream &out, QTextStream &err)
{
    const QStringList passedValues { QStringLiteral("--cfop"),
                                     QStringLiteral("--categoria"),
                                     QStringLiteral("--uf"),
                                     QStringLiteral("--linguagem"),
                                     QStringLiteral("--certificado") };
    const QStringList passedFlags { QStringLiteral("--oficial"),
                                    QStringLiteral("--termos"),
                                    QStringLiteral("--resumo-uf"),
                                    QStringLiteral("--resumo-cfop"),
                                    QStringLiteral("--subst") };
    // The single book's period and file options are taken only to be refused by name.
    const QStringList singleBook { QStringLiteral("--inicio"),
                                   QStringLiteral("--fim"),
                                   QStringLiteral("--pdf") };
    const QStringList valueOptions = QStringList {
        QStringLiteral("--db"),      QStringLiteral("--empresa"), QStringLiteral("--competencias"),
        QStringLiteral("--pasta"),   QStringLiteral("--livro"),   QStringLiteral("--folha"),
        QStringLiteral("--paralelo")
    } + passedValues;
    const QStringList flagOptions = QStringList { QStringLiteral("--continuar"),
                                                  QStringLiteral("--reimprimir"),
                                                  QStringLiteral("--texto"),
                                                  QStringLiteral("--encerrar") }
                                    + passedFlags;
    const Arguments arguments(words, valueOptions + singleBook, flagOptions);
    for (const QString &option : singleBook) {
        if (arguments.has(option))
            throw koral::Error(QStringLiteral("A opção %1 não se usa com --competencias: cada "
                                              "livro cobre o mês inteiro e vai para --pasta.")
                                   .arg(option));
    }
    for (const char *required : { "--db", "--empresa", "--competencias", "--pasta" }) {
        if (!arguments.has(QLatin1String(required)))
            throw koral::Error(QString::fromUtf8(Usage));
    }
    if (!arguments.positional().isEmpty())
        throw koral::Error(QString::fromUtf8(Usage));
    const bool continuing = arguments.has(QStringLiteral("--continuar"));
    const bool reprinting = arguments.has(QStringLiteral("--reimprimir"));
    const bool typedBook = arguments.has(QStringLiteral("--livro"));
    const bool typedPage = arguments.has(QStringLiteral("--folha"));
    if (typedBook != typedPage || int(continuing) + int(reprinting) + int(typedBook) != 1)
        throw koral::Error(QString::fromUtf8(Usage));
    const bool text = arguments.has(QStringLiteral("--texto"));
    const bool terms = arguments.has(QStringLiteral("--termos"));
    const bool closeLast = arguments.has(QStringLiteral("--encerrar"));
    const bool official = arguments.has(QStringLiteral("--oficial"));
    const bool signing = arguments.has(QStringLiteral("--certificado"));
    // Terms are pages: a text file has none; closing a volume is done by its closing term. An
    // official run is of the printed book, and a reprint repeats one already recorded. A
    // signature is a PDF's.
    if ((terms && text) || (closeLast && !terms) || (official && (text || reprinting))
        || (signing && text))
        throw koral::Error(QString::fromUtf8(Usage));
    // An official run holds every entry of its period: filters would fail every book alike.
    if (official) {
        koral::BookRequest filters;
        filters.memoCfop = arguments.value(QStringLiteral("--cfop")).split(u',').join(u'\n');
        filters.memoCategorias
            = arguments.value(QStringLiteral("--categoria")).split(u',').join(u'\n');
        filters.uf = arguments.value(QStringLiteral("--uf"));
        if (const std::optional<QString> refusal = koral::officialRunFilterRefusal(filters)) {
            err << *refusal << '\n';
            return 2;
        }
    }
    const QList<QDate> months = monthsOf(arguments.value(QStringLiteral("--competencias")));
    const QStringList codes = companyCodes(arguments.value(QStringLiteral("--empresa")));
    const qint64 firstBook = arguments.integer(QStringLiteral("--livro"), 0, 1, MaxNumber);
    const qint64 firstPage = arguments.integer(QStringLiteral("--folha"), 0, 1, MaxNumber);
    const int parallel = int(arguments.integer(QStringLiteral("--paralelo"), 1, 1, MaxParallel));
    arguments.integer(QStringLiteral("--linguagem"), 1, 1, 3);

    const QString folderText = arguments.value(QStringLiteral("--pasta"));
    const QFileInfo folderInfo(folderText);
    if (folderText.trimmed().isEmpty() || !folderInfo.isDir())
        throw koral::Error(QStringLiteral("--pasta: a pasta \"%1\" não existe ou não é uma pasta.")
                               .arg(folderText));
    if (::access(QFile::encodeName(folderInfo.absoluteFilePath()).constData(), W_OK | X_OK) != 0)
        throw koral::Error(
            QStringLiteral("--pasta: não é possível gravar na pasta \"%1\".").arg(folderText));
    const QDir folder(folderInfo.absoluteFilePath());

    // One session for the whole batch: it reads the company list, holds the groups this process
    // prints and writes how each of its books ends. Each book opens its own.
    const QString addressText = arguments.value(QStringLiteral("--db"));
    const koral::ConnectionAddress address = koral::ConnectionAddress::parse(addressText);
    const ToolConnection connection(address, Connection);
    koral::Database database;
    database.setDatabaseName(QStringLiteral("Data_Base"));
    database.adopt(Connection);
    const QList<BatchGroup> list = companyList(database);
    // A state the states table does not hold would fail every book alike: once, here.
    const QString uf = arguments.value(QStringLiteral("--uf")).trimmed().toUpper();
    if (!uf.isEmpty()) {
        const koral::TaggedValue name = koral::BuscaCampo(QStringLiteral("koral_mat.estado"),
                                                          QStringLiteral("nome"),
                                                          QStringLiteral("uf"),
                                                          QString(),
                                                          koral::TaggedValue(uf));
        if (name.isNull() || name.isEmpty()) {
            err << "UF inválida ou não cadastrada.\n";
            return 2;
        }
    }
    // An official batch goes on from the records, and every batch shares its books with the
    // other processes of the same command through the library's objects.
    if (official && lacksLibraryObjects(Connection, address, err))
        return 2;
    const bool libraryObjects = official
                                || koral::HostDatabaseKit::hasLibraryObjects(
                                    QSqlDatabase::database(Connection, false), address.engine);
    if (!libraryObjects)
        err << "O banco de dados " << address.toString()
            << " não tem os objetos do livro: este lote não se divide com outros processos (use "
               "atualizar-db para criá-los).\n"
            << Qt::flush;

    QStringList unlisted;
    const QList<BatchGroup> groups = groupsOf(list, codes, &unlisted);
    for (const QString &code : std::as_const(unlisted))
        out << "Empresa " << code << " não cadastrada.\n" << Qt::flush;
    // The failures of codes not in the list are lines of their own, not books of the total.
    const int unlistedCount = int(unlisted.size());
    if (groups.isEmpty() && unlistedCount == 0)
        throw koral::Error(QStringLiteral("Nenhuma empresa a imprimir."));

    // The password is asked once, here, and the file read with it before any book: a wrong one
    // stops the batch whole. Whose certificate it is, each group's book checks before its first
    // page.
    QString password;
    if (signing) {
        const QString certificate = arguments.value(QStringLiteral("--certificado"));
        if (!QFileInfo(certificate).isFile())
            throw koral::Error(QStringLiteral("O certificado %1 não existe ou não é um arquivo.")
                                   .arg(certificate));
        password = certificatePassword(certificate, err);
        koral::SigningCredential::load(certificate, password);
    }

    std::optional<koral::BatchBoard> board;
    if (libraryObjects) {
        board.emplace(database, batchKey(arguments, valueOptions, flagOptions, folder.path()));
        board->join();
    }

    QStringList passed;
    for (const QString &option : passedValues) {
        if (arguments.has(option))
            passed << option << arguments.value(option);
    }
    for (const QString &option : passedFlags) {
        if (arguments.has(option))
            passed << option;
    }
    BatchOptions options;
    options.address = addressText;
    options.months = months;
    options.folder = folder;
    options.text = text;
    options.official = official;
    options.reprinting = reprinting;
    options.continuing = continuing;
    options.closeLast = closeLast;
    options.firstBook = firstBook;
    options.firstPage = firstPage;
    options.parallel = parallel;
    options.passed = passed;
    options.signing = signing;
    options.password = password;
    int status = 0;
    {
        BatchWorker worker(database, board ? &*board : nullptr, options, out, err);
        status = worker.run(groups, unlistedCount);
    }
    board.reset();
    database.close();
    return status;
}
