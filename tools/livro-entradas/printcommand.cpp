#include "printcommand.h"

#include "arguments.h"
#include "base/dates.h"
#include "base/error.h"
#include "db/connectionaddress.h"
#include "db/database.h"
#include "db/deploymentsettings.h"
#include "db/hostconnection.h"
#include "db/query.h"
#include "engine/filedevices.h"
#include "engine/generator.h"
#include "book/bookrun.h"
#include "book/entriesbook.h"

#include <QFileInfo>

#include <memory>
#include <unistd.h>

namespace {

const QString Connection = QStringLiteral("livro-entradas-imprimir");

const char Usage[]
    = "uso: livro-entradas imprimir --db ENDEREÇO --empresa CÓDIGO --inicio DD/MM/AAAA "
      "--fim DD/MM/AAAA --livro N --folha N [--cfop C,C,...] [--categoria C,C,...] "
      "[--uf UF] [--resumo-uf] [--resumo-cfop] [--subst] [--linguagem N] "
      "(--pdf ARQUIVO | --texto ARQUIVO)";

// A list option as the window's memo: one code a line.
QString asLines(const QString &list)
{
    return list.split(u',').join(u'\n');
}

QDate dateOption(const Arguments &arguments, const QString &option)
{
    const QString text = arguments.value(option).trimmed();
    if (text.isEmpty())
        return QDate();
    try {
        return koral::StrToDate(text);
    } catch (const koral::Error &) {
        throw koral::Error(QStringLiteral("%1: '%2' não é uma data DD/MM/AAAA.").arg(option, text));
    }
}

double numberOption(const Arguments &arguments, const QString &option)
{
    const QString text = arguments.value(option).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || value != std::floor(value))
        throw koral::Error(QStringLiteral("%1: '%2' não é um número inteiro.").arg(option, text));
    return value;
}

// The company-list entry of the group that holds the code: its key and the group's codes.
bool findCompanyEntry(const QString &code, koral::BookRequest &request)
{
    koral::Query list;
    list.loadSql(QStringLiteral("qry_empresa"));
    list.open();
    for (; !list.eof(); list.next()) {
        const QString group = list.fieldByName(QStringLiteral("empresas_agrupadas")).asString();
        const QStringList codes = group.split(u',');
        for (const QString &member : codes) {
            if (member.trimmed() == code) {
                request.codigoEmpresa
                    = list.fieldByName(QStringLiteral("codigo_empresa")).asString();
                request.empresasAgrupadas = group;
                return true;
            }
        }
    }
    return false;
}

} // namespace

int printCommand(const QStringList &words, QTextStream &out, QTextStream &err)
{
    const Arguments arguments(words,
                              { QStringLiteral("--db"),
                                QStringLiteral("--empresa"),
                                QStringLiteral("--inicio"),
                                QStringLiteral("--fim"),
                                QStringLiteral("--livro"),
                                QStringLiteral("--folha"),
                                QStringLiteral("--cfop"),
                                QStringLiteral("--categoria"),
                                QStringLiteral("--uf"),
                                QStringLiteral("--linguagem"),
                                QStringLiteral("--pdf"),
                                QStringLiteral("--texto") },
                              { QStringLiteral("--resumo-uf"),
                                QStringLiteral("--resumo-cfop"),
                                QStringLiteral("--subst") });
    const bool pdf = arguments.has(QStringLiteral("--pdf"));
    const bool text = arguments.has(QStringLiteral("--texto"));
    if (!arguments.positional().isEmpty() || !arguments.has(QStringLiteral("--db"))
        || !arguments.has(QStringLiteral("--empresa")) || pdf == text)
        throw koral::Error(QString::fromUtf8(Usage));
    const QString outputPath
        = arguments.value(pdf ? QStringLiteral("--pdf") : QStringLiteral("--texto"));
    if (outputPath.trimmed().isEmpty())
        throw koral::Error(QStringLiteral("O arquivo de saída não foi informado."));
    arguments.integer(QStringLiteral("--linguagem"), 1, 1, 3);
    const qint64 company = arguments.integer(QStringLiteral("--empresa"), 0, 1, 999'999'999);

    koral::BookRequest request;
    request.dataInicial = dateOption(arguments, QStringLiteral("--inicio"));
    request.dataFinal = dateOption(arguments, QStringLiteral("--fim"));
    request.livroText = arguments.value(QStringLiteral("--livro"));
    request.livro = numberOption(arguments, QStringLiteral("--livro"));
    request.folhaText = arguments.value(QStringLiteral("--folha"));
    request.folha = numberOption(arguments, QStringLiteral("--folha"));
    request.memoCfop = asLines(arguments.value(QStringLiteral("--cfop")));
    request.memoCategorias = asLines(arguments.value(QStringLiteral("--categoria")));
    request.uf = arguments.value(QStringLiteral("--uf")).trimmed().toUpper();
    request.resumoUf = arguments.has(QStringLiteral("--resumo-uf"));
    request.resumoCfop = arguments.has(QStringLiteral("--resumo-cfop"));
    request.substituicaoTributaria = arguments.has(QStringLiteral("--subst"));

    const koral::ConnectionAddress address
        = koral::ConnectionAddress::parse(arguments.value(QStringLiteral("--db")));
    koral::HostConnectionOptions options;
    options.password = koral::DeploymentSettings::load().password;
    struct ConnectionGuard
    {
        ~ConnectionGuard()
        {
            if (QSqlDatabase::contains(Connection))
                koral::closeHostDatabase(Connection);
        }
    } connectionGuard;
    koral::openHostDatabase(address, Connection, options);

    int pages = 0;
    double lastBook = 0;
    double lastPage = 0;
    {
        koral::Database database;
        database.setDatabaseName(QStringLiteral("Data_Base"));
        database.adopt(Connection);

        if (!findCompanyEntry(QString::number(company), request)) {
            err << "Empresa não cadastrada.\n";
            return 2;
        }

        koral::BookRun run;
        koral::EntriesBook book(run);
        const bool terminal = isatty(STDERR_FILENO);
        const auto write = [&](koral::BookRun &, koral::BookOutput) {
            book.prepare();
            koral::GenerateOptions generate;
            if (terminal)
                generate.progress = [&err](int done) {
                    err << "\rPágina " << done << Qt::flush;
                    return true;
                };
            std::unique_ptr<koral::PageSink> device;
            if (pdf)
                device = std::make_unique<koral::PdfDevice>(outputPath,
                                                            QStringLiteral("Registro de Entradas"));
            else
                device = std::make_unique<koral::TextFileDevice>(outputPath);
            // Written under a temporary name and renamed at the end: a failure keeps no part.
            struct CountPages : koral::PageSink
            {
                koral::PageSink &target;
                int count = 0;
                explicit CountPages(koral::PageSink &t)
                    : target(t)
                { }
                void beginReport(const QStringList &f) override { target.beginReport(f); }
                void addPage(koral::Page page) override
                {
                    ++count;
                    target.addPage(std::move(page));
                }
                void addRecord(const QStringList &v) override { target.addRecord(v); }
                void endReport() override { target.endReport(); }
                void abortReport() override { target.abortReport(); }
            } counter(*device);
            koral::generateReport(book.report(), counter, generate);
            if (terminal)
                err << '\n';
            pages = counter.count;
            lastBook = book.numbering.livro;
            lastPage = book.numbering.folha;
        };
        run.printBook = write;
        run.printNoMovement = write;
        if (const std::optional<koral::CheckFailure> failure
            = run.run(request, koral::BookOutput::Print)) {
            err << failure->message << '\n';
            return 2;
        }
        run.Q_RelatorioDetalhe.close();
    }
    out << "Livro de entradas gravado em " << QFileInfo(outputPath).absoluteFilePath() << ": "
        << pages << (pages == 1 ? " página" : " páginas") << "; último livro "
        << koral::BookNumbering::formatted(lastBook) << ", folha "
        << koral::BookNumbering::formatted(lastPage) << ".\n";
    return 0;
}
