#include "batchcommand.h"

#include "arguments.h"
#include "base/brazilianids.h"
#include "base/error.h"
#include "base/taggedvalue.h"
#include "book/booknumbering.h"
#include "book/bookrecords.h"
#include "book/officialrun.h"
#include "db/connectionaddress.h"
#include "db/database.h"
#include "db/databaseroutines.h"
#include "db/query.h"
#include "hostdb/hostdatabasekit.h"
#include "interruption.h"
#include "toolconnection.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString Connection = QStringLiteral("livro-entradas-lote");

const char Usage[]
    = "uso: livro-entradas imprimir --db ENDEREÇO --empresa CÓDIGO,CÓDIGO,...|todas "
      "--competencias MM/AAAA[-MM/AAAA] --pasta PASTA "
      "(--continuar | --livro N --folha N | --reimprimir) [--texto] [--paralelo N] [--oficial] "
      "[--termos [--encerrar]] [--cfop C,C,...] [--categoria C,C,...] [--uf UF] [--resumo-uf] "
      "[--resumo-cfop] [--subst] [--linguagem N]";

constexpr qint64 MaxNumber = 999'999'999;
constexpr int MaxParallel = 16;

// One book of the batch: a company group in one month.
struct Group
{
    QString key; // the company-list entry's code, which names the group to the child
    QString cnpj; // as the list formats it
    QString ie;
    QString label; // how the book lines name the group
    QString fileStem;
};


// "MM/AAAA" or "MM/AAAA-MM/AAAA": the first day of every month of the range.
QList<QDate> monthsOf(const QString &value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,2})/(\\d{4})(?:-(\\d{1,2})/(\\d{4}))?$"));
    const QString text = value.trimmed();
    const QRegularExpressionMatch match = pattern.match(text);
    const QString malformed
        = QStringLiteral("--competencias: '%1' não é uma competência MM/AAAA nem um intervalo "
                         "MM/AAAA-MM/AAAA.")
              .arg(value);
    if (!match.hasMatch())
        throw koral::Error(malformed);
    const QDate first(match.captured(2).toInt(), match.captured(1).toInt(), 1);
    const QDate last = match.capturedLength(3) > 0
                           ? QDate(match.captured(4).toInt(), match.captured(3).toInt(), 1)
                           : first;
    if (!first.isValid() || !last.isValid() || first.year() < 1900 || last.year() < 1900)
        throw koral::Error(malformed);
    if (last < first)
        throw koral::Error(
            QStringLiteral("--competencias: a competência final (%1) é anterior à inicial (%2).")
                .arg(last.toString(QStringLiteral("MM/yyyy")),
                     first.toString(QStringLiteral("MM/yyyy"))));
    QList<QDate> months;
    for (QDate month = first; month <= last; month = month.addMonths(1))
        months.append(month);
    return months;
}

// The codes of --empresa in the order given, each once; empty for "todas".
QStringList companyCodes(const QString &value)
{
    if (value.trimmed().compare(QStringLiteral("todas"), Qt::CaseInsensitive) == 0)
        return {};
    static const QRegularExpression code(QStringLiteral("^[0-9]{1,9}$"));
    QStringList codes;
    for (const QString &part : value.split(u',')) {
        const QString trimmed = part.trimmed();
        if (!code.match(trimmed).hasMatch() || trimmed.toLongLong() < 1)
            throw koral::Error(
                QStringLiteral("--empresa: '%1' não é um código de empresa (use códigos separados "
                               "por vírgula ou \"todas\").")
                    .arg(part));
        const QString normal = QString::number(trimmed.toLongLong());
        if (!codes.contains(normal))
            codes.append(normal);
    }
    return codes;
}

// A group of the company list and the codes it holds.
struct ListEntry
{
    Group group;
    QStringList codes;
};

QString plural(int count, const char *one, const char *many)
{
    return QString::number(count) + u' ' + QString::fromUtf8(count == 1 ? one : many);
}

// What a child answered: its result line, or why it failed.
struct ChildResult
{
    bool ok = false;
    bool crashed = false; // ended by a signal, with no word of its own
    int pages = 0;
    int terms = 0;
    qint64 lastBook = 0;
    qint64 lastPage = 0;
    QString failure;
    QStringList warnings;
};

ChildResult childResult(QProcess &process, bool startFailed)
{
    ChildResult result;
    if (startFailed) {
        result.failure = QStringLiteral("não foi possível iniciar %1: %2.")
                             .arg(process.program(), process.errorString());
        return result;
    }
    QStringList errorLines;
    for (QString line : QString::fromUtf8(process.readAllStandardError()).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(QStringLiteral("livro-entradas: ")))
            line = line.mid(16);
        if (!line.isEmpty())
            errorLines.append(line);
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        result.crashed = true;
        result.failure = QStringLiteral("o processo do livro terminou de forma anormal.");
        if (!errorLines.isEmpty())
            result.failure += u' ' + errorLines.join(u' ');
        return result;
    }
    if (process.exitCode() != 0) {
        result.failure = errorLines.isEmpty()
                             ? QStringLiteral("o processo do livro terminou com o status %1.")
                                   .arg(process.exitCode())
                             : errorLines.join(u' ');
        return result;
    }
    const QStringList lines
        = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QStringList fields
        = lines.isEmpty() ? QStringList() : lines.last().trimmed().split(u'\t');
    bool ok = fields.size() == 5 && fields.at(0) == u"LOTE";
    qint64 numbers[4] = {};
    for (int i = 0; ok && i < 4; ++i)
        numbers[i] = fields.at(i + 1).toLongLong(&ok);
    if (!ok) {
        result.failure = QStringLiteral("o processo do livro não informou o resultado.");
        return result;
    }
    result.ok = true;
    // A book printed with a warning (a reprint that ended elsewhere than recorded).
    result.warnings = errorLines;
    result.pages = int(numbers[0]);
    result.terms = int(numbers[1]);
    result.lastBook = numbers[2];
    result.lastPage = numbers[3];
    return result;
}

} // namespace

int batchCommand(const QStringList &words, QTextStream &out, QTextStream &err)
{
    const QStringList passedValues { QStringLiteral("--cfop"),
                                     QStringLiteral("--categoria"),
                                     QStringLiteral("--uf"),
                                     QStringLiteral("--linguagem") };
    const QStringList passedFlags { QStringLiteral("--oficial"),
                                    QStringLiteral("--termos"),
                                    QStringLiteral("--resumo-uf"),
                                    QStringLiteral("--resumo-cfop"),
                                    QStringLiteral("--subst") };
    // The single book's period and file options are taken only to be refused by name.
    const QStringList singleBook { QStringLiteral("--inicio"),
                                   QStringLiteral("--fim"),
                                   QStringLiteral("--pdf") };
    const Arguments arguments(words,
                              QStringList { QStringLiteral("--db"),
                                            QStringLiteral("--empresa"),
                                            QStringLiteral("--competencias"),
                                            QStringLiteral("--pasta"),
                                            QStringLiteral("--livro"),
                                            QStringLiteral("--folha"),
                                            QStringLiteral("--paralelo") }
                                  + passedValues + singleBook,
                              QStringList { QStringLiteral("--continuar"),
                                            QStringLiteral("--reimprimir"),
                                            QStringLiteral("--texto"),
                                            QStringLiteral("--encerrar") }
                                  + passedFlags);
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
    // Terms are pages: a text file has none; closing a volume is done by its closing term. An
    // official run is of the printed book, and a reprint repeats one already recorded.
    if ((terms && text) || (closeLast && !terms) || (official && (text || reprinting)))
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

    // The groups of the company list, read once; each book then opens its own session.
    const QString addressText = arguments.value(QStringLiteral("--db"));
    const koral::ConnectionAddress address = koral::ConnectionAddress::parse(addressText);
    QList<ListEntry> list;
    {
        const ToolConnection connection(address, Connection);
        koral::Database database;
        database.setDatabaseName(QStringLiteral("Data_Base"));
        database.adopt(Connection);
        {
            koral::Query query;
            query.loadSql(QStringLiteral("qry_empresa"));
            query.open();
            for (; !query.eof(); query.next()) {
                ListEntry entry;
                entry.group.key = query.fieldByName(QStringLiteral("codigo_empresa")).asString();
                entry.group.cnpj = query.fieldByName(QStringLiteral("cgc")).asString().trimmed();
                entry.group.ie = query.fieldByName(QStringLiteral("ie")).asString().trimmed();
                for (const QString &member :
                     query.fieldByName(QStringLiteral("empresas_agrupadas")).asString().split(u','))
                    entry.codes.append(member.trimmed());
                list.append(entry);
            }
        }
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
        // An official batch goes on from the records: it needs the library's objects.
        if (official
            && !koral::HostDatabaseKit::hasLibraryObjects(QSqlDatabase::database(Connection, false),
                                                          address.engine)) {
            err << "O banco de dados " << address.toString()
                << " não tem os objetos do livro: use atualizar-db para criá-los.\n";
            return 2;
        }
        database.close();
    }

    int failed = 0;
    QList<Group> groups;
    if (codes.isEmpty()) {
        for (const ListEntry &entry : list)
            groups.append(entry.group);
    } else {
        for (const QString &code : codes) {
            const auto entry = std::find_if(list.cbegin(), list.cend(), [&](const ListEntry &e) {
                return e.codes.contains(code);
            });
            if (entry == list.cend()) {
                out << "Empresa " << code << " não cadastrada.\n" << Qt::flush;
                ++failed;
                continue;
            }
            const bool listed = std::any_of(groups.cbegin(), groups.cend(), [&](const Group &g) {
                return g.key == entry->group.key;
            });
            if (!listed)
                groups.append(entry->group);
        }
    }
    if (groups.isEmpty() && failed == 0)
        throw koral::Error(QStringLiteral("Nenhuma empresa a imprimir."));

    // Files are named by CNPJ; groups of one CNPJ (state registrations of their own) add the
    // state registration, and the group's code if even that is shared.
    QHash<QString, int> perCnpj;
    QHash<QString, int> perRegistration;
    for (const Group &group : std::as_const(groups)) {
        ++perCnpj[koral::digitsOf(group.cnpj)];
        ++perRegistration[koral::digitsOf(group.cnpj) + u'-' + koral::digitsOf(group.ie)];
    }
    for (Group &group : groups) {
        const QString cnpj = koral::digitsOf(group.cnpj);
        const QString registration = cnpj + u'-' + koral::digitsOf(group.ie);
        group.label = group.cnpj.isEmpty() ? QStringLiteral("Empresa ") + group.key : group.cnpj;
        group.fileStem = cnpj.isEmpty() ? QStringLiteral("empresa-") + group.key : cnpj;
        if (perCnpj.value(cnpj) > 1) {
            group.label += QStringLiteral(" IE ") + group.ie;
            group.fileStem = registration;
            if (perRegistration.value(registration) > 1) {
                group.label += QStringLiteral(" (empresa ") + group.key + u')';
                group.fileStem += u'-' + group.key;
            }
        }
    }

    // Each group's months in order, one child at a time; different groups side by side.
    struct GroupRun
    {
        Group group;
        int next = 0; // the month to print next
        bool busy = false;
        bool stopped = false; // a month failed: the ones after it are not printed
        qint64 lastBook = 0;
        qint64 lastPage = 0;
        QProcess *process = nullptr; // the child printing the group's month now
        bool signalled = false; // the child was passed the batch's interrupt
        // Official batches: the months whose whole period a run recorded, and whether the group
        // has any record to carry on from.
        QHash<int, koral::OfficialRun> recorded;
        bool hasRecord = false;
    };
    std::list<GroupRun> runs;
    for (const Group &group : std::as_const(groups))
        runs.emplace_back().group = group;

    const auto lastDayOf = [&](int month) {
        return months.at(month).addMonths(1).addDays(-1);
    };
    // An official batch does not print again what the records hold, so that an interrupted batch
    // run again finishes the rest: a month whose whole period a run recorded is done, and the
    // group's next month carries on from its last record. A month that only shares days with a
    // run is left to its child, which refuses it.
    if (official) {
        const ToolConnection connection(address, Connection);
        koral::Database database;
        database.setDatabaseName(QStringLiteral("Data_Base"));
        database.adopt(Connection);
        for (GroupRun &run : runs) {
            const std::optional<koral::BookGroup> group
                = koral::bookGroup(database, run.group.key.toInt());
            if (!group)
                continue; // its child says so
            // A run that ended between its first page and its confirmation is settled first, so
            // that a month whose file took its name counts as recorded. A group printing
            // elsewhere is left to its child, which is refused.
            try {
                const koral::OfficialRunLock lock(database, *group);
                for (const QString &settled : koral::OfficialRuns(database, *group).settlePending())
                    err << run.group.label << ": " << settled << '\n' << Qt::flush;
            } catch (const koral::Error &) { }
            const QList<koral::OfficialRun> overlapping
                = koral::BookRecords::runsOverlapping(database,
                                                      group->cnpj,
                                                      group->stateRegistration,
                                                      months.first(),
                                                      lastDayOf(int(months.size()) - 1));
            for (const koral::OfficialRun &recorded : overlapping) {
                const int month = int(months.indexOf(recorded.first));
                if (month >= 0 && recorded.last == lastDayOf(month))
                    run.recorded.insert(month, recorded);
            }
            run.hasRecord
                = !overlapping.isEmpty()
                  || koral::BookRecords::lastRun(database, group->cnpj, group->stateRegistration);
        }
        database.close();
    }

    const int total = int(groups.size() * months.size());
    // The failures of codes not in the list are lines of their own, not books of the total.
    const int unlisted = failed;
    int printed = 0;
    int alreadyRecorded = 0;
    int notPrinted = 0;
    int stoppedBooks = 0; // interrupted while they printed
    int running = 0;
    const bool terminal = isatty(STDERR_FILENO);
    bool progressShown = false;
    const auto eraseProgress = [&] {
        if (progressShown)
            err << "\r\033[K" << Qt::flush;
        progressShown = false;
    };
    const auto done = [&] {
        return printed + alreadyRecorded + failed - unlisted + notPrinted + stoppedBooks;
    };
    const auto showProgress = [&] {
        if (!terminal)
            return;
        err << "\r\033[KLivros: " << done() << " de " << total << " concluídos, " << running
            << " em andamento" << Qt::flush;
        progressShown = true;
    };
    const auto bookLine = [&](const GroupRun &run, int month, const QString &text) {
        eraseProgress();
        out << run.group.label << ' ' << months.at(month).toString(QStringLiteral("MM/yyyy"))
            << ": " << text << '\n'
            << Qt::flush;
    };
    for (const GroupRun &run : runs) {
        for (int month = 0; month < months.size(); ++month) {
            if (!run.recorded.contains(month))
                continue;
            ++alreadyRecorded;
            bookLine(run,
                     month,
                     QStringLiteral("já registrado: ")
                         + koral::describeRun(run.recorded.value(month))
                         + QStringLiteral(" — não reimpresso."));
        }
    }
    // The months recorded already are passed over.
    const auto skipRecorded = [](GroupRun &run) {
        while (run.recorded.contains(run.next))
            ++run.next;
    };

    QStringList passed;
    for (const QString &option : passedValues) {
        if (arguments.has(option))
            passed << option << arguments.value(option);
    }
    for (const QString &option : passedFlags) {
        if (arguments.has(option))
            passed << option;
    }

    const QString program = QCoreApplication::applicationFilePath();
    const QString extension = text ? QStringLiteral(".txt") : QStringLiteral(".pdf");
    QEventLoop loop;
    std::function<void()> startMore;
    const auto fileOf = [&](const GroupRun &run, int month) {
        return folder.absoluteFilePath(run.group.fileStem + u'-'
                                       + months.at(month).toString(QStringLiteral("yyyy-MM"))
                                       + extension);
    };
    const auto finish = [&](GroupRun &run, int month, QProcess *process, bool startFailed) {
        const ChildResult result = childResult(*process, startFailed);
        process->deleteLater();
        --running;
        run.busy = false;
        run.process = nullptr;
        if (result.ok) {
            ++printed;
            run.lastBook = result.lastBook;
            run.lastPage = result.lastPage;
            run.hasRecord = official; // each official child records before it ends
            QString text = plural(result.pages, "página", "páginas");
            if (result.terms > 0)
                text += QStringLiteral(" e ") + plural(result.terms, "termo", "termos");
            bookLine(run,
                     month,
                     text
                         + QStringLiteral("; último livro %1, folha %2 — %3")
                               .arg(koral::BookNumbering::formatted(double(result.lastBook)),
                                    koral::BookNumbering::formatted(double(result.lastPage)),
                                    fileOf(run, month)));
            for (const QString &warning : result.warnings)
                err << run.group.label << ' '
                    << months.at(month).toString(QStringLiteral("MM/yyyy")) << ": " << warning
                    << '\n'
                    << Qt::flush;
        } else if (run.signalled) {
            // Stopped as a single run stops, between two pages, and says what became of its
            // file. The months after it count among those the interrupted batch did not print.
            ++stoppedBooks;
            run.stopped = true;
            static const QString stoppedByItself = QStringLiteral("Impressão interrompida.");
            QString detail = result.crashed ? QString() : result.failure;
            if (detail.startsWith(stoppedByItself))
                detail = detail.mid(stoppedByItself.size()).trimmed();
            bookLine(run,
                     month,
                     detail.isEmpty() ? QStringLiteral("interrompido.")
                                      : QStringLiteral("interrompido. ") + detail);
        } else {
            ++failed;
            run.stopped = true;
            bookLine(run, month, QStringLiteral("falhou: ") + result.failure);
            // A later month would leave a gap in the numbering: none is printed.
            for (int later = month + 1; later < months.size(); ++later) {
                if (run.recorded.contains(later))
                    continue;
                ++notPrinted;
                bookLine(run,
                         later,
                         QStringLiteral("não impresso: o livro de %1 falhou.")
                             .arg(months.at(month).toString(QStringLiteral("MM/yyyy"))));
            }
            run.next = int(months.size());
        }
        showProgress();
        // Started from the event loop, never from inside a child's own signal.
        QTimer::singleShot(0, &loop, startMore);
    };
    const auto start = [&](GroupRun &run) {
        const int month = run.next++;
        const QDate first = months.at(month);
        QStringList childArguments { QStringLiteral("imprimir"),
                                     QStringLiteral("--db"),
                                     addressText,
                                     QStringLiteral("--empresa"),
                                     run.group.key,
                                     QStringLiteral("--inicio"),
                                     first.toString(QStringLiteral("dd/MM/yyyy")),
                                     QStringLiteral("--fim"),
                                     lastDayOf(month).toString(QStringLiteral("dd/MM/yyyy")),
                                     text ? QStringLiteral("--texto") : QStringLiteral("--pdf"),
                                     fileOf(run, month) };
        // An official month carries on from the group's last record, which the month before it
        // wrote (and which knows whether that month closed its volume); the numbers typed start
        // only a group that has none.
        if (reprinting)
            childArguments << QStringLiteral("--reimprimir");
        else if (official && run.hasRecord)
            childArguments << QStringLiteral("--continuar");
        else if (month > 0 && !official)
            childArguments << QStringLiteral("--livro") << QString::number(run.lastBook)
                           << QStringLiteral("--folha") << QString::number(run.lastPage + 1);
        else if (continuing)
            childArguments << QStringLiteral("--continuar");
        else
            childArguments << QStringLiteral("--livro") << QString::number(firstBook)
                           << QStringLiteral("--folha") << QString::number(firstPage);
        childArguments << passed;
        if (closeLast && month == months.size() - 1)
            childArguments << QStringLiteral("--encerrar");
        childArguments << QStringLiteral("--lote");

        auto *process = new QProcess(&loop);
        process->setStandardInputFile(QProcess::nullDevice());
        // A process group of its own: Ctrl+C on the terminal reaches the batch alone, which
        // passes it on once (a book told twice would end at once, without its clean stop).
        // Until it runs the tool, the child must not take the signal for the batch's.
        process->setChildProcessModifier([] {
            ::setpgid(0, 0);
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
        });
        run.busy = true;
        run.process = process;
        run.signalled = false;
        ++running;
        // Whichever of the two comes first; a child that never started sends no "finished".
        auto ended = std::make_shared<bool>(false);
        QObject::connect(process,
                         &QProcess::finished,
                         &loop,
                         [&finish, &run, month, process, ended](int, QProcess::ExitStatus) {
                             if (!std::exchange(*ended, true))
                                 finish(run, month, process, false);
                         });
        QObject::connect(process,
                         &QProcess::errorOccurred,
                         &loop,
                         [&finish, &run, month, process, ended](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart && !std::exchange(*ended, true))
                                 finish(run, month, process, true);
                         });
        process->start(program, childArguments);
    };
    startMore = [&] {
        while (!interrupted && running < parallel) {
            const auto ready = std::find_if(runs.begin(), runs.end(), [&](GroupRun &run) {
                skipRecorded(run);
                return !run.busy && !run.stopped && run.next < months.size();
            });
            if (ready == runs.end())
                break;
            start(*ready);
        }
        showProgress();
        if (running == 0)
            loop.quit();
    };

    const InterruptHandler interruptHandler;
    // A signal only sets the flag; a look now and then, from the event loop, stops new books from
    // starting and passes the signal, once, to the books printing: each stops between two pages as
    // a single run does.
    int forwarded = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (!interrupted)
            return;
        if (!forwarded) {
            forwarded = interrupted;
            for (GroupRun &run : runs) {
                if (run.process && run.process->processId() > 0) {
                    ::kill(pid_t(run.process->processId()), forwarded);
                    run.signalled = true;
                }
            }
        }
        if (running == 0)
            loop.quit();
    });
    watch.start(100);
    QTimer::singleShot(0, &loop, startMore);
    loop.exec();
    eraseProgress();

    const int notStarted = total - done();
    notPrinted += notStarted + stoppedBooks;
    if (interrupted) {
        QStringList parts;
        if (stoppedBooks > 0)
            parts << plural(stoppedBooks, "livro interrompido", "livros interrompidos");
        if (notStarted > 0)
            parts << plural(notStarted, "livro não foi impresso", "livros não foram impressos");
        out << "Lote interrompido" << (parts.isEmpty() ? QString() : u": " + parts.join(u", "))
            << ".\n";
    }
    out << "Lote: " << plural(printed, "livro gravado", "livros gravados") << ", ";
    if (official)
        out << plural(alreadyRecorded, "já registrado", "já registrados") << ", ";
    out << failed << " com falha, " << plural(notPrinted, "não impresso", "não impressos") << ".\n"
        << Qt::flush;
    return printed + alreadyRecorded == total && failed == 0 && !interrupted ? 0 : 1;
}
