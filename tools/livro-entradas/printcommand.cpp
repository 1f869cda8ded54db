#include "printcommand.h"

#include "arguments.h"
#include "base/dates.h"
#include "base/error.h"
#include "batchcommand.h"
#include "book/bookpages.h"
#include "book/bookrun.h"
#include "book/entriesbook.h"
#include "book/officialrun.h"
#include "booksigner.h"
#include "db/connectionaddress.h"
#include "db/database.h"
#include "db/databaseroutines.h"
#include "db/outputtarget.h"
#include "db/query.h"
#include "engine/filedevices.h"
#include "engine/generator.h"
#include "engine/threadedsink.h"
#include "interruption.h"
#include "signing/certificateholder.h"
#include "signing/pdfsignature.h"
#include "termscommand.h"
#include "toolconnection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <csignal>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

const QString Connection = QStringLiteral("livro-entradas-imprimir");

const char Usage[]
    = "uso: livro-entradas imprimir --db ENDEREÇO --empresa CÓDIGO --inicio DD/MM/AAAA "
      "--fim DD/MM/AAAA (--livro N --folha N | --continuar | --reimprimir) [--oficial] "
      "[--cfop C,C,...] [--categoria C,C,...] [--uf UF] [--resumo-uf] [--resumo-cfop] [--subst] "
      "[--linguagem N] (--pdf ARQUIVO [--termos [--encerrar]] [--certificado ARQUIVO.p12] | "
      "--texto ARQUIVO)";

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

// The largest book or page number taken, as for a company code: nine digits.
constexpr qint64 MaxBookNumber = 999'999'999;

// A book or page number as the window's editor holds it: a whole number written in digits.
// Empty, zero and negative numbers go on to the book's own checks, which answer them with the
// window's messages; "1.5", "inf", "1e300" and numbers past the largest are refused here.
double bookNumberOption(const Arguments &arguments, const QString &option)
{
    const QString text = arguments.value(option).trimmed();
    if (text.isEmpty())
        return 0;
    static const QRegularExpression wholeNumber(QStringLiteral("^-?[0-9]+$"));
    if (!wholeNumber.match(text).hasMatch())
        throw koral::Error(QStringLiteral("%1: '%2' não é um número inteiro.").arg(option, text));
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value > MaxBookNumber || value < -MaxBookNumber)
        throw koral::Error(
            QStringLiteral("%1: '%2' está fora do intervalo aceito (até %3).")
                .arg(option, text, koral::BookNumbering::formatted(double(MaxBookNumber))));
    return double(value);
}

// The company-list entry of the group that holds the code: its key and the group's codes.
// The company list as the window offers it: each entry's first code and its group's codes.
struct CompanyEntry
{
    QString code;
    QString group;
};

// A process that prints many books reads the list once, for all of them.
bool keepingCompanies = false;
std::optional<QHash<QString, CompanyEntry>> &keptCompanies()
{
    static std::optional<QHash<QString, CompanyEntry>> companies;
    return companies;
}

// The entry of each code of the list.
QHash<QString, CompanyEntry> companyEntries()
{
    QHash<QString, CompanyEntry> entries;
    koral::Query list;
    list.loadSql(QStringLiteral("qry_empresa"));
    list.open();
    for (; !list.eof(); list.next()) {
        const QString group = list.fieldByName(QStringLiteral("empresas_agrupadas")).asString();
        const CompanyEntry entry { list.fieldByName(QStringLiteral("codigo_empresa")).asString(),
                                   group };
        for (const QString &member : group.split(u',')) {
            if (!entries.contains(member.trimmed()))
                entries.insert(member.trimmed(), entry);
        }
    }
    return entries;
}

bool findCompanyEntry(const QString &code, koral::BookRequest &request)
{
    std::optional<QHash<QString, CompanyEntry>> &kept = keptCompanies();
    if (!keepingCompanies || !kept)
        kept = companyEntries();
    const auto found = kept->constFind(code);
    const bool listed = found != kept->cend();
    if (listed) {
        request.codigoEmpresa = found->code;
        request.empresasAgrupadas = found->group;
    }
    if (!keepingCompanies)
        kept.reset();
    return listed;
}

} // namespace

void keepPrintSession()
{
    ToolConnection::keep(Connection);
    keepingCompanies = true;
}

void releasePrintSession()
{
    keepingCompanies = false;
    keptCompanies().reset();
    ToolConnection::release(Connection);
}

int printCommand(const QStringList &words, QTextStream &out, QTextStream &err)
{
    if (words.contains(QStringLiteral("--competencias")))
        return batchCommand(words, out, err);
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
                                QStringLiteral("--texto"),
                                QStringLiteral("--certificado") },
                              { QStringLiteral("--resumo-uf"),
                                QStringLiteral("--resumo-cfop"),
                                QStringLiteral("--subst"),
                                QStringLiteral("--termos"),
                                QStringLiteral("--encerrar"),
                                QStringLiteral("--oficial"),
                                QStringLiteral("--continuar"),
                                QStringLiteral("--reimprimir"),
                                QStringLiteral("--lote") });
    const bool pdf = arguments.has(QStringLiteral("--pdf"));
    const bool text = arguments.has(QStringLiteral("--texto"));
    if (!arguments.positional().isEmpty() || !arguments.has(QStringLiteral("--db"))
        || !arguments.has(QStringLiteral("--empresa")) || pdf == text)
        throw koral::Error(QString::fromUtf8(Usage));
    const bool terms = arguments.has(QStringLiteral("--termos"));
    // A signature is a PDF's: a text file has none.
    const bool signing = arguments.has(QStringLiteral("--certificado"));
    if (signing && !pdf)
        throw koral::Error(QString::fromUtf8(Usage));
    const bool closeLast = arguments.has(QStringLiteral("--encerrar"));
    // Terms are pages: a text file has none; closing a volume is done by its closing term.
    if ((terms && !pdf) || (closeLast && !terms))
        throw koral::Error(QString::fromUtf8(Usage));
    // The numbers come from one place: typed, carried on from the last official run, or those
    // recorded for the period reprinted. An official run is of the printed book, not of its
    // text file.
    const bool official = arguments.has(QStringLiteral("--oficial"));
    const bool continuing = arguments.has(QStringLiteral("--continuar"));
    const bool reprinting = arguments.has(QStringLiteral("--reimprimir"));
    const bool typed
        = arguments.has(QStringLiteral("--livro")) || arguments.has(QStringLiteral("--folha"));
    if (int(continuing) + int(reprinting) + int(typed) > 1 || (official && reprinting)
        || (official && !pdf))
        throw koral::Error(QString::fromUtf8(Usage));
    const bool batchChild = arguments.has(QStringLiteral("--lote"));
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
    request.livro = bookNumberOption(arguments, QStringLiteral("--livro"));
    request.folhaText = arguments.value(QStringLiteral("--folha"));
    request.folha = bookNumberOption(arguments, QStringLiteral("--folha"));
    request.memoCfop = asLines(arguments.value(QStringLiteral("--cfop")));
    request.memoCategorias = asLines(arguments.value(QStringLiteral("--categoria")));
    request.uf = arguments.value(QStringLiteral("--uf")).trimmed().toUpper();
    request.resumoUf = arguments.has(QStringLiteral("--resumo-uf"));
    request.resumoCfop = arguments.has(QStringLiteral("--resumo-cfop"));
    request.substituicaoTributaria = arguments.has(QStringLiteral("--subst"));

    const koral::ConnectionAddress address
        = koral::ConnectionAddress::parse(arguments.value(QStringLiteral("--db")));
    const ToolConnection connection(address, Connection);
    // Before anything is written, the database included: not a device, a FIFO or a file of the
    // database itself.
    koral::checkOutputTarget(outputPath, Connection);
    const bool replacing = QFileInfo::exists(outputPath);
    const QString untouched
        = replacing ? QStringLiteral("O arquivo %1 ficou como estava.").arg(outputPath)
                    : QStringLiteral("Nenhum arquivo foi gravado em %1.").arg(outputPath);

    int pages = 0;
    int termCount = 0;
    std::optional<koral::SigningCredential> signer;
    std::optional<koral::OfficialRun> recorded;
    qint64 reprintOf = 0;
    QString reprintDiffers;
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
        // The signer is read and checked before anything is printed: a refused one writes nothing.
        if (signing) {
            // A batch's book has the password from the batch, which asked it once.
            signer = bookSigner(database,
                                int(company),
                                arguments.value(QStringLiteral("--certificado")),
                                err,
                                batchChild ? std::function<QString()>(passedPassword)
                                           : std::function<QString()>());
            if (!signer)
                return 2;
        }
        // As the window's state field checks a typed state when it is left; empty: all states.
        if (!request.uf.isEmpty()) {
            const koral::TaggedValue name = koral::BuscaCampo(QStringLiteral("koral_mat.estado"),
                                                              QStringLiteral("nome"),
                                                              QStringLiteral("uf"),
                                                              QString(),
                                                              koral::TaggedValue(request.uf));
            if (name.isNull() || name.isEmpty()) {
                err << "UF inválida ou não cadastrada.\n";
                return 2;
            }
        }

        // An official run holds every entry of its period.
        if (official) {
            if (const std::optional<QString> refusal = koral::officialRunFilterRefusal(request)) {
                err << *refusal << '\n';
                return 2;
            }
            if (lacksLibraryObjects(Connection, address, err))
                return 2;
        }
        // An official run holds its group's lock from before it reads the records to after it has
        // written its own, so that two runs of one group never number the same pages.
        std::optional<koral::OfficialRuns> runs;
        std::optional<koral::OfficialRunLock> lock;
        std::optional<koral::OfficialRun> reprinted;
        if (official || continuing || reprinting) {
            const std::optional<koral::BookGroup> group = koral::bookGroup(database, int(company));
            if (!group) {
                err << "Empresa não cadastrada.\n";
                return 2;
            }
            runs.emplace(database, *group);
            try {
                if (official || reprinting) {
                    lock.emplace(database, *group);
                    // A run that ended between its first page and its confirmation is settled
                    // before the numbering is read.
                    for (const QString &settled : runs->settlePending())
                        err << settled << '\n';
                }
                if (continuing) {
                    const koral::StartNumbers next = runs->continuing();
                    request.livro = next.book;
                    request.livroText = QString::number(next.book);
                    request.folha = next.page;
                    request.folhaText = QString::number(next.page);
                }
                if (reprinting && request.dataInicial.isValid() && request.dataFinal.isValid()) {
                    reprinted = runs->reprinted(request.dataInicial, request.dataFinal);
                    request.livro = reprinted->firstBook;
                    request.livroText = QString::number(reprinted->firstBook);
                    request.folha = reprinted->firstPage;
                    request.folhaText = QString::number(reprinted->firstPage);
                }
                if (official && request.dataInicial.isValid() && request.dataFinal.isValid()
                    && request.livro >= 1 && request.folha >= 1)
                    runs->checkNewRun(request.dataInicial,
                                      request.dataFinal,
                                      { int(request.livro), int(request.folha) });
            } catch (const koral::Error &refused) {
                err << refused.message();
                if (refused.message().contains(QStringLiteral("reimpresso")))
                    err << " Use --reimprimir.";
                err << '\n';
                return 2;
            }
        }

        // The terms' data is checked before any page: a term that cannot be made stops the run.
        std::optional<koral::VolumeTermSources> volumeTerms;
        if (terms) {
            volumeTerms = readTermSources(
                database, Connection, address, int(company), QDate::currentDate(), err);
            if (!volumeTerms)
                return 2;
            volumeTerms->closeLast = closeLast;
            volumeTerms->periodFirst = request.dataInicial;
            volumeTerms->periodLast = request.dataFinal;
            if (runs)
                volumeTerms->volumeSince
                    = runs->volumeSince({ int(request.livro), int(request.folha) });
            if (reprinted) {
                volumeTerms->officialRun = reprinted->id;
                volumeTerms->verificationCode = reprinted->code;
            }
        }
        // An official run is recorded as pending before its first page: a database where the
        // record cannot be written refuses it before anything is printed.
        std::optional<koral::OfficialRunRecording> recording;
        if (official && request.dataInicial.isValid() && request.dataFinal.isValid()
            && request.livro >= 1 && request.folha >= 1) {
            try {
                recording.emplace(database,
                                  runs->group(),
                                  request.dataInicial,
                                  request.dataFinal,
                                  koral::StartNumbers { int(request.livro), int(request.folha) },
                                  outputPath);
            } catch (const koral::Error &refused) {
                err << refused.message() << " Nada foi impresso.\n";
                return 2;
            }
            if (volumeTerms) {
                volumeTerms->officialRun = recording->run().id;
                volumeTerms->verificationCode = recording->run().code;
            }
        }
        // The book and page of the first and last numbered page printed (terms are not).
        koral::StartNumbers firstNumbers;
        koral::StartNumbers lastNumbers;
        int closingSheet = 0;
        // An official run's file takes its name only once the record holds its hash.
        std::unique_ptr<koral::PdfDevice> pdfFile;

        koral::BookRun run;
        koral::EntriesBook book(run);
        const bool terminal = isatty(STDERR_FILENO);
        const auto write = [&](koral::BookRun &, koral::BookOutput) {
            book.prepare();
            // A first page typed past the book's last page opens the next book: said, not hidden.
            if (const QString moved = book.firstPageNotice(volumeTerms.has_value());
                !moved.isEmpty())
                err << "Atenção: " << moved << '\n';
            koral::GenerateOptions generate;
            generate.progress = [&err, terminal](int done) {
                if (terminal)
                    err << "\rPágina " << done << Qt::flush;
                return interrupted == 0;
            };
            std::unique_ptr<koral::PageSink> device;
            if (pdf) {
                const QString title = book.report().documentTitle;
                pdfFile = std::make_unique<koral::PdfDevice>(
                    outputPath, title.isEmpty() ? QStringLiteral("Registro de Entradas") : title);
                pdfFile->setKeywords(book.report().documentKeywords);
                pdfFile->setPublishLater(recording.has_value());
                // The PDF is written on the other core while the next pages are read and laid out.
                device = std::make_unique<koral::ThreadedSink>(*pdfFile);
            } else {
                device = std::make_unique<koral::TextFileDevice>(outputPath);
            }
            // The opening and closing terms around the volumes the run begins and closes; the
            // file is written under a temporary name and renamed at the end: a failure keeps no
            // part.
            koral::BookPages counter(*device, book.numbering, volumeTerms);
            bool finished = false;
            try {
                finished = koral::generateReport(book.report(), counter, generate);
            } catch (const koral::Error &error) {
                if (terminal)
                    err << '\n';
                QString message = error.message();
                if (!message.endsWith(u'.'))
                    message += u'.';
                throw koral::Error(message + u' ' + untouched);
            }
            if (terminal)
                err << '\n';
            if (!finished)
                throw koral::Error(QStringLiteral("Impressão interrompida. ") + untouched);
            pages = counter.pages();
            termCount = counter.terms();
            closingSheet = counter.closingSheet();
            firstNumbers = counter.firstPage().value_or(koral::StartNumbers());
            lastBook = book.numbering.livro;
            lastPage = book.numbering.folha;
        };
        run.printBook = write;
        run.printNoMovement = write;
        // Ctrl+C or SIGTERM stops the book between pages, and an official run until its file is
        // published: the file and the record always agree.
        const InterruptHandler interruptHandler;
        if (const std::optional<koral::CheckFailure> failure
            = run.run(request, koral::BookOutput::Print)) {
            err << failure->message << '\n';
            return 2;
        }
        run.Q_RelatorioDetalhe.close();
        lastNumbers = { int(lastBook), int(lastPage) };

        // The numbering is recorded once the file is whole in its place, never before; the book's
        // queries closed first, so that on SQLite the write does not wait on this session's reads.
        database.closeDataSets();
        if (recording && interrupted)
            throw koral::Error(QStringLiteral("Impressão interrompida. ") + untouched);
        if (recording) {
            // The record holds the pages and the file's hash before the file takes its name; a
            // process that ends between the two leaves a pending record that the next run of the
            // group settles by the file.
            try {
                recording->complete(firstNumbers,
                                    lastNumbers,
                                    closingSheet,
                                    QString::fromLatin1(pdfFile->sha256()));
            } catch (const koral::Error &failure) {
                err << "A emissão oficial não foi registrada: " << failure.message() << ' '
                    << untouched << '\n';
                return 2;
            }
            if (interrupted)
                throw koral::Error(QStringLiteral("Impressão interrompida. ") + untouched);
            try {
                pdfFile->publish();
            } catch (const koral::Error &failure) {
                err << failure.message() << ' ' << untouched << '\n';
                return 1;
            }
            recording->published();
            try {
                recorded = recording->confirm();
            } catch (const koral::Error &failure) {
                err << "O livro foi gravado em " << QFileInfo(outputPath).absoluteFilePath()
                    << ", mas a emissão oficial nº " << recording->run().id
                    << " não foi confirmada: " << failure.message()
                    << " A próxima emissão oficial do grupo a confirmará pelo arquivo.\n";
                return 2;
            }
        }
        if (reprinted) {
            reprintDiffers = koral::reprintMismatch(*reprinted, lastNumbers);
            if (!reprintDiffers.isEmpty())
                reprintDiffers = QStringLiteral("Atenção: ") + reprintDiffers.front().toLower()
                                 + reprintDiffers.mid(1);
        }
        if (reprinted)
            reprintOf = reprinted->id;
    }
    if (signer) {
        if (!recorded) {
            signWrittenFile(outputPath, *signer);
        } else {
            // The record stands: an official run's file stays, signed or not; verificar finds
            // the book under the signatures added to it.
            try {
                koral::signPdfFile(outputPath, *signer, QDateTime::currentDateTimeUtc());
            } catch (const koral::Error &failure) {
                err << "O livro foi gravado em " << QFileInfo(outputPath).absoluteFilePath()
                    << " e a emissão oficial nº " << recorded->id
                    << " foi registrada, mas o arquivo não foi assinado: " << failure.message()
                    << " Assine-o com o comando assinar.\n";
                return 1;
            }
        }
    }
    out << "Livro de entradas gravado em " << QFileInfo(outputPath).absoluteFilePath() << ": "
        << pages << (pages == 1 ? " página" : " páginas");
    if (termCount > 0)
        out << " e " << termCount << (termCount == 1 ? " termo" : " termos");
    out << "; último livro " << koral::BookNumbering::formatted(lastBook) << ", folha "
        << koral::BookNumbering::formatted(lastPage);
    if (recorded)
        out << "; emissão oficial nº " << recorded->id << " registrada (código de verificação "
            << recorded->code << ")";
    if (reprintOf)
        out << "; reimpressão da emissão oficial nº " << reprintOf;
    out << ".\n";
    if (!reprintDiffers.isEmpty())
        err << reprintDiffers << '\n';
    if (batchChild) {
        const QString signedBy
            = signer ? koral::CertificateHolder::read(signer->certificateDer()).name.simplified()
                     : QString();
        out << "LOTE\t" << pages << '\t' << termCount << '\t' << qint64(lastBook) << '\t'
            << qint64(lastPage) << '\t' << signedBy << '\n';
    }
    return 0;
}
