/*
 * Creates, fills and updates the tool's databases. Each command reads its options, takes exactly
 * one address, hands the work to the database kit and reports the result on the output stream.
 * Failures are thrown to the caller, so a returned status is 0.
 */
#include "databasecommands.h"

#include "arguments.h"
#include "base/error.h"
#include "hostdb/demodata.h"
#include "hostdb/hostdatabasekit.h"

#include <QElapsedTimer>

namespace {

// The usage text is passed in by each command, so that a missing or extra address is answered with
// that command's own syntax.
koral::ConnectionAddress singleAddress(const Arguments &arguments, const char *usage)
{
    if (arguments.positional().size() != 1)
        throw koral::Error(QStringLiteral("uso: livro-entradas %1").arg(QString::fromUtf8(usage)));
    return koral::ConnectionAddress::parse(arguments.positional().first());
}

} // namespace

int initDbCommand(const QStringList &words, QTextStream &out)
{
    const Arguments arguments(words, {}, { QStringLiteral("--force") });
    const koral::ConnectionAddress address = singleAddress(arguments, "init-db ENDEREÇO [--force]");
    koral::HostDatabaseKit::create(address, arguments.has(QStringLiteral("--force")));
    out << "Objetos criados em " << address.toString() << '\n';
    return 0;
}

int demoDbCommand(const QStringList &words, QTextStream &out)
{
    const Arguments arguments(
        words,
        { QStringLiteral("--documentos"),
          QStringLiteral("--empresas"),
          QStringLiteral("--semente"),
          QStringLiteral("--meses") },
        { QStringLiteral("--force") });
    const koral::ConnectionAddress address = singleAddress(
        arguments,
        "demo-db ENDEREÇO [--documentos N | --empresas N] [--semente S] [--meses M] [--force]");
    koral::DemoOptions options;
    if (arguments.has(QStringLiteral("--empresas"))) {
        // A firm's clients: each company has its own size, so no document count is given.
        if (arguments.has(QStringLiteral("--documentos")))
            throw koral::Error(QStringLiteral("--documentos não se usa com --empresas: o número "
                                              "de documentos de cada empresa é sorteado."));
        // Between 1 and the generator's maximum when given. Without the option the default stays,
        // and a count above zero is what adds the companies to the final message.
        options.companies = int(arguments.integer(
            QStringLiteral("--empresas"), 0, 1, koral::DemoData::MaxCompanies));
        // A firm's month-end is one month, unless more are asked for.
        options.months = 1;
    }
    // The current value serves as the default, so an absent option changes nothing.
    options.documents
        = int(arguments.integer(QStringLiteral("--documentos"), options.documents, 1, 10'000'000));
    // The parser works with signed 64-bit numbers, so the seed stops at their maximum although it
    // is stored unsigned.
    options.seed = quint64(arguments.integer(
        QStringLiteral("--semente"), qint64(options.seed), 0, std::numeric_limits<qint64>::max()));
    // The default depends on the branch above: --empresas 3 alone gives 1 month, and --empresas 3
    // --meses 4 gives 4.
    options.months = int(arguments.integer(QStringLiteral("--meses"), options.months, 1, 6));
    // The options are checked together before the database is created, so a refused combination
    // leaves an existing one untouched even with --force.
    koral::DemoData::validate(options);

    // The time reported covers both creating the objects and filling them.
    QElapsedTimer timer;
    timer.start();
    qint64 documents = 0;
    koral::HostDatabaseKit::create(
        address, arguments.has(QStringLiteral("--force")), [&](QSqlDatabase &db) {
            // The count leaves the callback through the captured variable, which is read once the
            // creation has returned.
            documents = koral::DemoData::fill(db, options);
        });
    out << "Banco de demonstração criado em " << address.toString() << ": ";
    if (options.companies > 0)
        out << options.companies << " empresas, ";
    out << documents << " documentos, semente " << options.seed << ", " << timer.elapsed()
        << " ms\n";
    return 0;
}

int updateDbCommand(const QStringList &words, QTextStream &out)
{
    const Arguments arguments(words, {}, {});
    const koral::ConnectionAddress address = singleAddress(arguments, "atualizar-db ENDEREÇO");
    // The names of the objects that were created; an empty list means that nothing was lacking,
    // which is a success too.
    const QStringList created = koral::HostDatabaseKit::update(address);
    if (created.isEmpty())
        out << "Nada a atualizar: os objetos do livro já existem em " << address.toString()
            << ".\n";
    else
        out << "Objetos do livro criados em " << address.toString() << ": "
            << created.join(QStringLiteral(", ")) << '\n';
    return 0;
}
