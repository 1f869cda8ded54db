// livro-entradas termos end to end: the opening and closing terms of a volume printed to PDF by
// the tool from a demo database and read back with pdftotext, on both engines.

#include "hostdb/demodata.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "testcertificates.h"
#include "toolrun.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using koral::DemoData;

namespace {

// The PDF's pages as pdftotext lays their text out.
QStringList pagesOf(const QString &pdf)
{
    // The text comes from pdftotext, run as a separate program, so the tests see what a reader of
    // the finished file sees. If it does not start or prints nothing, the list comes back empty
    // and the callers' page counts fail.
    QProcess process;
    // The last argument "-" sends the text to standard output. -layout keeps a caption and its
    // value on one line, as they stand on the page.
    process.start("pdftotext", { "-layout", pdf, "-" });
    process.waitForFinished(60000);
    // pdftotext ends a page with a form feed, so two pages split into three pieces, the last one
    // empty.
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(u'\f');
    // Drops that one trailing piece and no more: a blank last page still counts, because the empty
    // piece after it is the one removed.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The document title as pdfinfo reports it, empty when there is none, so that comparing it with an
// expected title fails.
QString titleOf(const QString &pdf)
{
    QProcess process;
    process.start("pdfinfo", { pdf });
    process.waitForFinished(60000);
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
        // "Title:" is six characters; what follows it is padding and then the title itself.
        if (line.startsWith(u"Title:"))
            return line.mid(6).trimmed();
    }
    return QString();
}

// "11.222.333/0001-81" from "11222333000181"; a CPF "123.456.789-09".
QString punctuated(const QString &digits)
{
    // Eleven digits are a CPF, cut 3-3-3-2. Other lengths are cut as a CNPJ, 2-3-3-4-2, without a
    // check here: an empty string gives "../-", four characters, which the size check in
    // printsThePair turns down.
    if (digits.size() == 11)
        return digits.left(3) + u'.' + digits.mid(3, 3) + u'.' + digits.mid(6, 3) + u'-'
               + digits.mid(9);
    return digits.left(2) + u'.' + digits.mid(2, 3) + u'.' + digits.mid(5, 3) + u'/'
           + digits.mid(8, 4) + u'-' + digits.mid(12);
}

} // namespace

// Runs the tool as a user would and judges its exit code, its messages and the PDF it leaves. Each
// test row gets its own demo database and folder from init(), so a row may alter or drop tables
// without touching the next one.
class tst_Termos : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Data on initTestCase is global data: Qt Test repeats the test functions for its rows, on top
    // of their own rows. That is why init() reads the engine with QFETCH_GLOBAL and the other data
    // functions have no engine column.
    void initTestCase_data() { koraltest::addEngineRows(); }
    void init();
    void cleanup();
    void printsThePair_data();
    void printsThePair();
    void signedTodayByDefault();
    void refused_data();
    void refused();
    void refusedOptions_data();
    void refusedOptions();
    void signedByTheCompanyThenItsResponsible();
    void demoBookIsPdfA();
    void oneRunsTermsOfAVolumeAgree_data();
    void oneRunsTermsOfAVolumeAgree();
    void refusedSigners_data();
    void refusedSigners();

private:
    // Runs `termos` for the fixture's database, writing to pdf(), with the given options added at
    // the end. No certificate is passed unless the caller adds one.
    Run terms(const QStringList &extra) const;
    // A certificate of the test authority for the holder, written beside the PDF.
    QString certificate(const QString &name,
                        const TestAuthority::OtherName &id,
                        int validToDays = 365);
    // Runs the tool with the certificate's password in its environment, not among its arguments.
    static Run withPassword(const QStringList &arguments, const QString &password = "segredo");
    // Company 1's terms of book 1, ten sheets, signed with the certificate; and the PDF signed
    // again with another.
    Run signedTerms(const QString &certificate, const QString &password = "segredo") const;
    Run signedAgain(const QString &certificate, const QString &password = "segredo") const;
    // One path for the whole test: signedTerms() writes here and signedAgain() signs the same
    // file.
    QString pdf() const { return m_folder->filePath("termos.pdf"); }
    // One column of the company's row, read straight from the database so that expected values
    // follow the demo data; empty when the query fails or finds no row.
    QString companyColumn(int company, const QString &column);

    std::unique_ptr<koraltest::HostFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_folder;
    // Not remade by init(): the certificates of all the tests come from this one authority.
    TestAuthority m_authority;
};

void tst_Termos::init()
{
    QFETCH_GLOBAL(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    koral::DemoOptions options;
    // One document in one month is asked of the demo data; the terms are about the company and the
    // volume, not about the entries.
    options.documents = 1;
    options.months = 1;
    koral::HostDatabaseKit::create(
        m_fixture->address(), false, [&](QSqlDatabase &db) { DemoData::fill(db, options); });
    // A new folder for each row lets the refusal tests prove that nothing was written by finding
    // it empty.
    m_folder = std::make_unique<QTemporaryDir>();
}

void tst_Termos::cleanup()
{
    m_fixture.reset();
    m_folder.reset();
}

// The database and the PDF path are given even in the refusal tests, so there the tool has a place
// to write and must choose not to.
Run tst_Termos::terms(const QStringList &extra) const
{
    return run(QStringList { "termos", "--db", m_fixture->addressText(), "--pdf", pdf() } + extra);
}

QString tst_Termos::companyColumn(int company, const QString &column)
{
    // The connection is named after the column, so the two reads in printsThePair go by different
    // names.
    QSqlQuery query(m_fixture->open(u"read-" + column));
    // A column name cannot be a bound value, so it is pasted into the statement. Callers pass
    // fixed names from this file, and the company is a number.
    if (!query.exec(QStringLiteral("select %1 from koral_fis.empresa where codigo_empresa = %2")
                        .arg(column)
                        .arg(company))
        || !query.next())
        return QString();
    return query.value(0).toString().trimmed();
}

void tst_Termos::printsThePair_data()
{
    QTest::addColumn<int>("company");
    QTest::addColumn<QString>("taxCaption");
    QTest::addColumn<QString>("model");

    // The cast makes the enumerator an int, the type the column was declared with; Qt Test checks
    // the type of what is streamed into a row.
    QTest::newRow("a company that pays IPI keeps the model P1")
        << int(DemoData::GroupHead) << "CNPJ:"
        << "Registro de Entradas – Modelo P1 nº 001";
    QTest::newRow("a company without IPI keeps the model P1/A")
        << int(DemoData::WithoutIpi) << "CNPJ:"
        << "Registro de Entradas – Modelo P1/A nº 001";
    QTest::newRow("a rural producer is identified by CPF")
        << int(DemoData::RuralProducer) << "CPF:"
        << "Registro de Entradas – Modelo P1/A nº 001";
}

void tst_Termos::printsThePair()
{
    QFETCH(int, company);
    QFETCH(QString, taxCaption);
    QFETCH(QString, model);

    // The signing day is given, so the date expected in the text does not depend on when the test
    // runs.
    const Run result = terms({ "--empresa",
                               QString::number(company),
                               "--livro",
                               "1",
                               "--folhas",
                               "500",
                               "--data",
                               "15/12/2026" });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
    // The whole of standard output is compared: book 1 is written with three digits, and the path
    // is the one passed in.
    QCOMPARE(result.out, u"Termos do livro 001 gravados em " + pdf() + u".\n");

    const QStringList pages = pagesOf(pdf());
    QCOMPARE(pages.size(), 2);
    QVERIFY(pages.at(0).contains("TERMO DE ABERTURA"));
    QVERIFY(pages.at(1).contains("TERMO DE ENCERRAMENTO"));
    const QString taxId = punctuated(companyColumn(company, "cgc"));
    // Checks the expected value before it is searched for: 11 digits and 3 separators make 14
    // characters for a CPF, 14 digits and 4 separators make 18 for a CNPJ.
    QCOMPARE(taxId.size(), taxCaption == u"CPF:" ? 14 : 18);
    // Both parts are escaped, since the dots of the number would otherwise match any character.
    // The gap between caption and number depends on the layout, hence \s+.
    const QRegularExpression taxRow(QRegularExpression::escape(taxCaption) + u"\\s+"
                                    + QRegularExpression::escape(taxId));
    for (const QString &page : pages) {
        // Text wraps at the page's width: compared with single spaces.
        const QString text = page.simplified();
        QVERIFY2(text.contains("Contém este livro 500 folhas, numeradas tipograficamente de 001 "
                               "a 500"),
                 qPrintable(text));
        QVERIFY2(text.contains(model), qPrintable(text));
        QVERIFY2(taxRow.match(page).hasMatch(), qPrintable(page));
        QVERIFY2(text.contains("15 de dezembro de 2026."), qPrintable(text));
    }
    // The title carries the company's name as the database has it, so a wrong company would show
    // here even if the pages looked right.
    QCOMPARE(titleOf(pdf()),
             u"Termos – Registro de Entradas – Livro 001 – "
                 + companyColumn(company, "razao_social"));
}

void tst_Termos::signedTodayByDefault()
{
    // The day is read before and after the run, and either is accepted: a run that starts on 31
    // January and ends after midnight may state 31 January or 1 February.
    const QDate before = QDate::currentDate();
    const Run result = terms({ "--empresa", "1", "--livro", "7", "--folhas", "2" });
    const QDate after = QDate::currentDate();
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QStringList pages = pagesOf(pdf());
    QCOMPARE(pages.size(), 2);
    // Spells a date as the terms do: 1 March 2026 gives "1º de março de 2026.", with the ordinal
    // for the first day, and 15 March gives "15 de março de 2026.".
    const auto signedOn = [](const QDate &date) -> QString {
        static const char *const months[]
            = { "janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
                "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro" };
        // QDate counts months from 1 and the array from 0. The names are decoded as UTF-8 because
        // of the ç in "março".
        return (date.day() == 1 ? QStringLiteral("1º") : QString::number(date.day())) + u" de "
               + QString::fromUtf8(months[date.month() - 1]) + u" de "
               + QString::number(date.year()) + u'.';
    };
    const QString text = pages.at(1).simplified();
    QVERIFY2(text.contains(signedOn(before)) || text.contains(signedOn(after)), qPrintable(text));
    // The smallest volume: the opening term on its first page, the closing term on its second.
    QVERIFY2(text.contains("Contém este livro 2 folhas, numeradas tipograficamente de 001 a 002"),
             qPrintable(text));
    // Book 7 instead of 1, to show that the number comes from --livro, padded to three digits.
    QVERIFY(text.contains("Modelo P1 nº 007"));
    // A PDF/A-1b file, as a reader we did not write sees it.
    KORAL_REQUIRE_PDFA_VALIDATOR();
    // An empty string means the validator had nothing to report; otherwise the comparison prints
    // its findings. It comes last, so the checks of the text have already run.
    QCOMPARE(koraltest::pdfaProblems(pdf()), QString());
}

// `change` is a statement run on the demo database before the tool starts, and an empty one leaves
// the data as they are. `message` is the end of the expected error text.
void tst_Termos::refused_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("message");

    // A null address and a CEP of two blanks both count as missing: blanks are not a value.
    QTest::newRow("missing term data are named, in the order the term states them")
        << "update koral.dados_termo_livro set endereco = null, cep = '  ' "
           "where codigo_empresa = 1"
        << "1"
        << "Faltam dados dos termos da empresa 1: endereço, CEP.\n";
    // With the row itself gone, the result is not "unknown company" but all eleven fields named as
    // missing.
    QTest::newRow("a company without term data lacks every field")
        << "delete from koral.dados_termo_livro where codigo_empresa = 4"
        << "4"
        << "Faltam dados dos termos da empresa 4: endereço, cidade, UF, CEP, NIRE, data do NIRE, "
           "responsável, CPF do responsável, contador, CRC do contador, local de assinatura.\n";
    // The CPF has its eleven digits and fails on the last two: 123456789 calls for 09, not 00. The
    // NIRE fails on its form, so the row covers both kinds of error.
    QTest::newRow("wrong term data are named with what is wrong with them")
        << "update koral.dados_termo_livro set nire = 'abc', cpf_responsavel = '12345678900' "
           "where codigo_empresa = 1"
        << "1"
        << "Dados dos termos da empresa 1 inválidos: NIRE \"abc\" (11 dígitos), CPF do "
           "responsável 12345678900 (dígitos verificadores).\n";
    // One run tells everything that is to be corrected, the missing fields first and then the
    // wrong ones, so the user need not try again to learn the rest.
    QTest::newRow("missing and wrong term data are told together")
        << "update koral.dados_termo_livro set endereco = null, uf = 'XX' where codigo_empresa = 1"
        << "1"
        << "Faltam dados dos termos da empresa 1: endereço. Dados dos termos da empresa 1 "
           "inválidos: UF \"XX\" (sigla de estado desconhecida).\n";
    QTest::newRow("an unknown company") << QString() << "99"
                                        << "Empresa não cadastrada.\n";
    // The message is the same as for a company that does not exist, so it does not give away that
    // this one does.
    QTest::newRow("a company the user may not see")
        << QString() << QString::number(DemoData::NotPermitted) << "Empresa não cadastrada.\n";
    // The company is a good one here; what is missing is the table, and the message names the
    // command that creates it.
    QTest::newRow("a database made before the library's objects")
        << "drop table koral.dados_termo_livro"
        << "1"
        << "não tem os objetos do livro: use atualizar-db para criá-los.\n";
}

void tst_Termos::refused()
{
    QFETCH(QString, change);
    QFETCH(QString, company);
    QFETCH(QString, message);
    if (!change.isEmpty()) {
        QSqlQuery query(m_fixture->open("change"));
        QVERIFY2(query.exec(change), qPrintable(change));
    }
    const Run result = terms(
        { "--empresa", company, "--livro", "1", "--folhas", "500", "--data", "15/12/2026" });
    // Status 2 is a request that was understood but refused because of the data; refusedOptions
    // expects 1 for options that are wrong in themselves.
    QCOMPARE(result.exitCode, 2);
    // Only the end is compared, which leaves the tool free to put text of its own before the
    // message.
    QVERIFY2(result.err.endsWith(message), qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
    // Hidden entries count too, so a temporary file with a leading dot would also be found.
    QVERIFY(QDir(m_folder->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void tst_Termos::refusedOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");

    // The options the rows share. They are valid, so a refusal can come only from what a row adds
    // or leaves out.
    const QStringList book { "--empresa", "1", "--livro", "1" };
    QTest::newRow("a volume of no pages")
        << book + QStringList { "--folhas", "0" } << "Valor inválido para --folhas: \"0\"";
    QTest::newRow("a page count that is not a whole number")
        << book + QStringList { "--folhas", "1.5" } << "Valor inválido para --folhas: \"1.5\"";
    // Here the number reads well and is refused for its size, so the message gives the reason as
    // well: two terms need two sheets.
    QTest::newRow("a volume of one page, which cannot hold both terms")
        << book + QStringList { "--folhas", "1" }
        << "Valor inválido para --folhas: \"1\" (um livro tem ao menos 2 folhas: o termo de "
           "abertura é a folha 1 e o de encerramento, a última).";
    // A value starting with a dash must still be taken as the value of --folhas, not as another
    // option.
    QTest::newRow("a negative page count")
        << book + QStringList { "--folhas", "-500" } << "Valor inválido para --folhas: \"-500\"";
    QTest::newRow("book zero") << QStringList { "--empresa", "1", "--livro", "0", "--folhas", "5" }
                               << "Valor inválido para --livro: \"0\"";
    // The form DD/MM/AAAA is right but February has no day 31, so checking the pattern alone would
    // let it through.
    QTest::newRow("a signing day that does not exist")
        << book + QStringList { "--folhas", "5", "--data", "31/02/2026" }
        << "--data: '31/02/2026' não é uma data DD/MM/AAAA.";
    QTest::newRow("no page count") << book << "uso: livro-entradas termos";
}

void tst_Termos::refusedOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    const Run result = terms(options);
    QCOMPARE(result.exitCode, 1);
    // Part of the text is enough, since the row without --folhas expects the start of the usage
    // text and not a full message.
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY(QDir(m_folder->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// The file goes into m_folder as the holder's name with .p12, locked with "segredo". A test that
// makes one can no longer ask for an empty folder and must look at the PDF instead.
QString tst_Termos::certificate(const QString &name,
                                const TestAuthority::OtherName &id,
                                int validToDays)
{
    const QString path = m_folder->filePath(name + ".p12");
    TestAuthority::Holder holder { name, { id } };
    holder.validToDays = validToDays;
    // For an expired certificate the start has to move back too, or it could fall after the end:
    // -1 gives a validity from day -401 to day -1.
    if (validToDays < 0)
        holder.validFromDays = validToDays - 400;
    m_authority.issue(holder, path, "segredo");
    return path;
}

Run tst_Termos::withPassword(const QStringList &arguments, const QString &password)
{
    QProcess process;
    // Starts from the test's own environment, since the one set on the process replaces it whole;
    // a bare one would lose PATH and the rest.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LIVRO_ENTRADAS_SENHA_CERTIFICADO", password);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(LIVRO_ENTRADAS), arguments);
    process.waitForFinished(120000);
    return { process.exitCode(),
             QString::fromUtf8(process.readAllStandardOutput()),
             QString::fromUtf8(process.readAllStandardError()) };
}

// No --data is given, so the terms bear the day of the run.
Run tst_Termos::signedTerms(const QString &certificate, const QString &password) const
{
    return withPassword({ "termos",
                          "--db",
                          m_fixture->addressText(),
                          "--pdf",
                          pdf(),
                          "--empresa",
                          "1",
                          "--livro",
                          "1",
                          "--folhas",
                          "10",
                          "--certificado",
                          certificate },
                        password);
}

// The PDF is a plain argument, without an option, and is signed in place.
Run tst_Termos::signedAgain(const QString &certificate, const QString &password) const
{
    return withPassword({ "assinar",
                          "--db",
                          m_fixture->addressText(),
                          "--empresa",
                          "1",
                          "--certificado",
                          certificate,
                          pdf() },
                        password);
}

namespace {

// Empty when the file cannot be opened, so bytes compared with a file that was there will differ.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The company signs its terms as they are printed, then the responsible person adds a signature:
// both valid, the second over the whole file, the first revision's bytes untouched, and the
// password never on the command line nor in what the tool prints.
void tst_Termos::signedByTheCompanyThenItsResponsible()
{
    // The holders' numbers are read from the demo database, because the tool accepts a signer by
    // matching them with the company and its responsible person.
    const QString cnpj = companyColumn(1, "cgc");
    QSqlQuery query(m_fixture->open("read-cpf"));
    QVERIFY(
        query.exec("select cpf_responsavel from koral.dados_termo_livro where codigo_empresa = 1"));
    QVERIFY(query.next());
    const QString responsibleCpf = query.value(0).toString().trimmed();
    QVERIFY(!responsibleCpf.isEmpty());

    const QString company = certificate("Empresa do livro", TestAuthority::cnpj(cnpj));
    Run result = signedTerms(company);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY(!result.out.contains("segredo") && !result.err.contains("segredo"));
    QList<QStringList> signatures = koraltest::pdfSignatures(pdf());
    QCOMPARE(signatures.size(), 1);
    QVERIFY2(signatures.at(0).contains("Signature Validation: Signature is Valid."),
             qPrintable(signatures.at(0).join('\n')));
    // The list is searched for a whole line, not part of one.
    QVERIFY(signatures.at(0).contains("Total document signed"));
    // The file as the first signature left it, kept to compare with after the second.
    const QByteArray once = contentsOf(pdf());

    const QString responsible
        = certificate("Responsável da empresa", TestAuthority::cpf(responsibleCpf));
    result = signedAgain(responsible);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out, u"Arquivo " + pdf() + u" assinado por Responsável da empresa.\n");
    // The second signature must be appended. A signature covers fixed bytes of the file, so
    // rewriting any of those would break the first one.
    QVERIFY(contentsOf(pdf()).startsWith(once));
    signatures = koraltest::pdfSignatures(pdf());
    QCOMPARE(signatures.size(), 2);
    for (const QStringList &signature : std::as_const(signatures))
        QVERIFY2(signature.contains("Signature Validation: Signature is Valid."),
                 qPrintable(signature.join('\n')));
    // Asked of the second signature only: once the file has grown, the first covers just the part
    // that existed when it was made.
    QVERIFY(signatures.at(1).contains("Total document signed"));
    KORAL_REQUIRE_PDFA_VALIDATOR();
    QCOMPARE(koraltest::pdfaProblems(pdf()), QString());
}

// The demo's book, with its summaries, is a PDF/A-1b file as a reader we did not write sees it.
void tst_Termos::demoBookIsPdfA()
{
    const QString book = m_folder->filePath("livro.pdf");
    // The three summary options are on so that their pages go through the validator too.
    const Run result = run({ "imprimir",
                             "--db",
                             m_fixture->addressText(),
                             "--empresa",
                             "1",
                             "--inicio",
                             "01/01/2026",
                             "--fim",
                             "31/01/2026",
                             "--livro",
                             "1",
                             "--folha",
                             "2",
                             "--resumo-uf",
                             "--resumo-cfop",
                             "--subst",
                             "--pdf",
                             book });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    KORAL_REQUIRE_PDFA_VALIDATOR();
    QCOMPARE(koraltest::pdfaProblems(book), QString());
}

void tst_Termos::oneRunsTermsOfAVolumeAgree_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("closed");
    QTest::newRow("a month's book closed by its run: both terms state the sheets it has")
        << QStringList { "--termos", "--encerrar" } << true;
    QTest::newRow("a volume left open: its opening term states the configured sheets")
        << QStringList { "--termos" } << false;
}

// A run that opens a volume and closes it prints both terms: they state the same sheets, those
// the volume has, the closing term's own sheet the last.
void tst_Termos::oneRunsTermsOfAVolumeAgree()
{
    QFETCH(QStringList, options);
    QFETCH(bool, closed);
    const QString book = m_folder->filePath("livro.pdf");
    // The book starts at --folha 2 because the opening term is sheet 1.
    const Run result = run(QStringList { "imprimir",
                                         "--db",
                                         m_fixture->addressText(),
                                         "--empresa",
                                         "1",
                                         "--inicio",
                                         "01/01/2026",
                                         "--fim",
                                         "31/01/2026",
                                         "--livro",
                                         "1",
                                         "--folha",
                                         "2",
                                         "--pdf",
                                         book }
                           + options);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QStringList pages = pagesOf(book);
    // Closed, the least is the opening term, one page of the book and the closing term; left open,
    // the closing term is not there.
    QVERIFY(pages.size() >= (closed ? 3 : 2));
    // Sheet 1 the opening term, then the book's pages, then the closing term.
    const qsizetype sheets = closed ? pages.size() : 500;
    // The count is written twice, plain and padded to three digits: a closed book of 3 pages
    // states "3 folhas" and "001 a 003", an open one "500 folhas" and "001 a 500".
    const QString stated
        = QStringLiteral("Contém este livro %1 folhas, numeradas tipograficamente de 001 a %2")
              .arg(sheets)
              .arg(sheets, 3, 10, QChar(u'0'));
    const QString opening = pages.first().simplified();
    QVERIFY2(opening.contains("TERMO DE ABERTURA") && opening.contains(stated),
             qPrintable(opening));
    // A volume left open has no closing term to compare; its last page belongs to the book.
    if (!closed)
        return;
    const QString closing = pages.last().simplified();
    // Sheets are numbered from 1 with the opening term, so the closing term's own number equals
    // the count of pages in the file.
    QVERIFY2(closing.contains("TERMO DE ENCERRAMENTO") && closing.contains(stated)
                 && closing.contains(QStringLiteral("Folha: %1").arg(sheets, 3, 10, QChar(u'0'))),
             qPrintable(closing));
}

// Status 2 goes with a certificate that opens but may not sign, 1 with a password that does not
// open it.
void tst_Termos::refusedSigners_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("id"); // "cnpj:DIGITS", "cpf:DIGITS", or "company" for its own
    QTest::addColumn<int>("validToDays");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("another company's e-CNPJ")
        << "Outra empresa"
        << "cnpj:98765432000198" << 365 << "segredo" << 2
        << "é do CNPJ 98765432000198, não do CNPJ da empresa do livro";
    // The CPF is well formed, with the right check digits, so it is refused for whose it is and
    // not for its form.
    QTest::newRow("a stranger's e-CPF")
        << "Estranho"
        << "cpf:12345678909" << 365 << "segredo" << 2 << "é do CPF 12345678909";
    // The holder is the right one and -1 ends the validity in the past, which leaves the date as
    // the sole reason to refuse.
    QTest::newRow("the company's e-CNPJ, expired")
        << "Empresa do livro"
        << "company" << -1 << "segredo" << 2 << "venceu em";
    // certificate() locks the file with "segredo" whatever the row says; "errada" is only what the
    // tool is given.
    QTest::newRow("a wrong password")
        << "Empresa do livro"
        << "company" << 365 << "errada" << 1 << "Senha do certificado";
}

// A refused signer writes nothing: neither the terms nor a signature on a file already there.
void tst_Termos::refusedSigners()
{
    QFETCH(QString, holder);
    QFETCH(QString, id);
    QFETCH(int, validToDays);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, message);
    // "company" is resolved here and not in the data function, which runs before init() has made
    // the database. The other forms lose their prefix, five characters for "cnpj:" and four for
    // "cpf:".
    const TestAuthority::OtherName otherName
        = id == u"company"          ? TestAuthority::cnpj(companyColumn(1, "cgc"))
          : id.startsWith(u"cnpj:") ? TestAuthority::cnpj(id.mid(5))
                                    : TestAuthority::cpf(id.mid(4));
    const QString path = certificate(holder, otherName, validToDays);
    Run result = signedTerms(path, password);
    QCOMPARE(result.exitCode, status);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    // Looks for the PDF alone, because the certificate is in the same folder.
    QVERIFY(!QFileInfo::exists(pdf()));

    // Now unsigned terms are made, without a certificate, to give the refused signer a file that
    // already exists.
    QVERIFY(terms({ "--empresa", "1", "--livro", "1", "--folhas", "10" }).exitCode == 0);
    const QByteArray before = contentsOf(pdf());
    result = signedAgain(path, password);
    QCOMPARE(result.exitCode, status);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    // Compared byte for byte: a refused signature may not leave even an appended part behind.
    QCOMPARE(contentsOf(pdf()), before);
}

// No GUI application is needed: the PDF is drawn by the tool in a process of its own.
QTEST_GUILESS_MAIN(tst_Termos)
#include "tst_termos.moc"
