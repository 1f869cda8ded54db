// livro-entradas lote-status as a firm reads its month-end: the summary of what is missing, the
// CSV for scripts (read back with Python's csv module) and the spreadsheet (read back with
// openpyxl), over a batch where one group fails, one is left unprinted and one is recorded. On
// both engines.

#include "batchchecks.h"
#include "bookfixture.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "toolrun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace bookfixture;

namespace {

const QDate March(2026, 3, 1);
const QDate April(2026, 4, 1);

const QString First = QStringLiteral("11222333000181");
const QString Second = QStringLiteral("22333444000106");

const QString Totals = QStringLiteral("Total: 6 livros: 2 registrados, 0 gravados sem emissão "
                                      "oficial, 0 em impressão, 1 com falha, 1 não impresso, 2 a "
                                      "imprimir.\n");

// Debian's interpreter, where python3-openpyxl is installed, before any other on the path.
QString python()
{
    return QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// What a Python script prints, given the input; "python failed: ..." when it fails.
QString runPython(const char *script, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PYTHONIOENCODING", "utf-8");
    process.setProcessEnvironment(environment);
    process.start(python(), QStringList { "-c", QString::fromUtf8(script) } + arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished() || process.exitCode() != 0)
        return "python failed: " + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The rows of a CSV text as Python's csv module reads them.
QList<QStringList> csvRows(const QString &text)
{
    static const char script[] = R"(
import csv, io, json, sys
rows = list(csv.reader(io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8", newline="")))
print(json.dumps(rows))
)";
    const QString json = runPython(script, {}, text.toUtf8());
    QList<QStringList> rows;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isArray())
        return { { json } };
    for (const QJsonValue row : document.array()) {
        QStringList fields;
        for (const QJsonValue field : row.toArray())
            fields.append(field.toString());
        rows.append(fields);
    }
    return rows;
}

// Each sheet as openpyxl reads it: "sheet:TITLE", then each row's cells as "type:value"
// separated by tabs (empty for an empty cell).
QStringList readWorkbook(const QString &path)
{
    static const char script[] = R"(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
for sheet in book.worksheets:
    print("sheet:" + sheet.title)
    for row in sheet.iter_rows(min_row=1, min_col=1):
        print("\t".join("" if c.value is None else type(c.value).__name__ + ":" + str(c.value) for c in row))
)";
    return runPython(script, { path }).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class tst_LoteStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { koraltest::addEngineRows(); }
    void init();
    void cleanup();
    void summaryListsWhatIsMissing();
    void csvForScripts();
    void spreadsheetOfTheMonthEnd();
    void refusedOptions_data();
    void refusedOptions();

private:
    // An official batch of companies 1 and 2 over March and April: 1 recorded both months, 2's
    // March failed (its file's place is taken by a folder) and April not printed after it;
    // company 3 was left out, so its months are still to print. The folder's name holds a comma
    // and quotes, which the files and the failure name.
    void printMonthEnd();
    Run status(const QStringList &options) const
    {
        return run(QStringList { "lote-status",
                                 "--db",
                                 m_fixture->addressText(),
                                 "--competencias",
                                 "03/2026-04/2026" }
                   + options);
    }
    QString file(const QString &stem, const QString &month) const
    {
        return m_books + u'/' + stem + u'-' + month + QStringLiteral(".pdf");
    }

    std::unique_ptr<koraltest::HostFixture> m_fixture;
    std::unique_ptr<BookData> m_data;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_books;
};

void tst_LoteStatus::init()
{
    QFETCH_GLOBAL(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    m_fixture = std::make_unique<koraltest::HostFixture>(engine);
    koral::HostDatabaseKit::create(m_fixture->address(), false);
    m_data = std::make_unique<BookData>(m_fixture->open("fill"));
    m_folder = std::make_unique<QTemporaryDir>();
    m_books = m_folder->filePath("livros, \"fechamento\"");
}

void tst_LoteStatus::cleanup()
{
    m_data.reset();
    m_fixture.reset();
    m_folder.reset();
}

void tst_LoteStatus::printMonthEnd()
{
    for (int company : { 1, 2, 3 }) {
        m_data->document(100 * company + 1, March.addDays(2), { TaxLine() }, "N", company);
        m_data->document(100 * company + 2, April.addDays(5), { TaxLine() }, "N", company);
    }
    QVERIFY(QDir().mkpath(file(Second, "2026-03")));
    const Run batch = run({ "imprimir",
                            "--db",
                            m_fixture->addressText(),
                            "--pasta",
                            m_books,
                            "--empresa",
                            "1,2",
                            "--competencias",
                            "03/2026-04/2026",
                            "--livro",
                            "1",
                            "--folha",
                            "2",
                            "--oficial" });
    QCOMPARE(batch.exitCode, 1);
    QVERIFY2(batch.out.contains(u"22.333.444/0001-06 03/2026: falhou: "), qPrintable(batch.out));
}

// The books that are fine are left out; each one missing says why; the totals close it.
void tst_LoteStatus::summaryListsWhatIsMissing()
{
    printMonthEnd();
    if (QTest::currentTestFailed())
        return;
    const Run result = status({ "--resumo" });
    QCOMPARE(result.exitCode, 1);
    const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines.at(0).startsWith("22.333.444/0001-06 03/2026: falhou em ")
                 && lines.at(0).contains(u"Não é possível gravar em " + file(Second, "2026-03")),
             qPrintable(result.out));
    QCOMPARE(lines.at(1), "22.333.444/0001-06 04/2026: não impresso: o livro de 03/2026 falhou.");
    QCOMPARE(lines.at(2), "33.444.555/0001-72 03/2026: a imprimir.");
    QCOMPARE(lines.at(3), "33.444.555/0001-72 04/2026: a imprimir.");
    QVERIFY2(result.out.endsWith(Totals), qPrintable(result.out));

    // Without it, every book has its line, with the same totals.
    const Run whole = status({});
    QCOMPARE(whole.exitCode, 1);
    QCOMPARE(whole.out.count(u'\n'), 7);
    QVERIFY2(whole.out.contains("11.222.333/0001-81 04/2026: registrado: emissão oficial nº "),
             qPrintable(whole.out));
    QVERIFY2(whole.out.endsWith(Totals), qPrintable(whole.out));
}

void tst_LoteStatus::csvForScripts()
{
    printMonthEnd();
    if (QTest::currentTestFailed())
        return;
    const Run result = status({ "--formato", "csv" });
    QCOMPARE(result.exitCode, 1);
    // UTF-8 without a byte-order mark, the header first.
    QVERIFY2(result.out.startsWith("empresas,grupo,cnpj,inscricao_estadual,competencia,situacao,"
                                   "paginas,termos,livro_inicial,folha_inicial,livro_final,"
                                   "folha_final,arquivo,assinado_por,motivo\n"),
             qPrintable(result.out));
    // The failure names the folder: quoted, its quotes doubled.
    QString quoted = file(Second, "2026-03");
    quoted.replace(u'"', QStringLiteral("\"\""));
    QVERIFY2(result.out.contains(u",\"Não é possível gravar em " + quoted), qPrintable(result.out));

    const QList<QStringList> rows = csvRows(result.out);
    QCOMPARE(rows.size(), 7);
    for (const QStringList &row : rows)
        QVERIFY2(row.size() == 15, qPrintable(row.join(u'|')));
    QStringList recorded = rows.at(2);
    QCOMPARE(recorded.takeAt(3).remove(QRegularExpression("\\D")), "110042490114");
    // April of the official batch: pages the batch wrote, book and pages the record holds.
    QCOMPARE(recorded,
             (QStringList { "1",
                            "11.222.333/0001-81",
                            "11.222.333/0001-81",
                            "04/2026",
                            "registrado",
                            "1",
                            "0",
                            "1",
                            "3",
                            "1",
                            "3",
                            file(First, "2026-04"),
                            "",
                            "" }));
    QCOMPARE(rows.at(3).mid(4, 9),
             (QStringList { "03/2026", "falhou", "", "", "", "", "", "", "" }));
    QVERIFY2(rows.at(3).at(14).startsWith(u"Não é possível gravar em " + file(Second, "2026-03")),
             qPrintable(rows.at(3).at(14)));
    QCOMPARE(rows.at(4).at(5), "nao_impresso");
    QCOMPARE(rows.at(4).at(14), "não impresso: o livro de 03/2026 falhou.");
    QCOMPARE(rows.at(6).mid(4),
             (QStringList { "04/2026", "a_imprimir", "", "", "", "", "", "", "", "", "" }));

    // With --resumo, only the books that are not fine.
    const Run summary = status({ "--resumo", "--formato", "csv" });
    QCOMPARE(summary.exitCode, 1);
    QStringList states;
    for (const QStringList &row : csvRows(summary.out))
        states.append(row.value(0) + u' ' + row.value(4) + u' ' + row.value(5));
    QCOMPARE(states,
             (QStringList { "empresas competencia situacao",
                            "2 03/2026 falhou",
                            "2 04/2026 nao_impresso",
                            "3 03/2026 a_imprimir",
                            "3 04/2026 a_imprimir" }));
}

void tst_LoteStatus::spreadsheetOfTheMonthEnd()
{
    printMonthEnd();
    if (QTest::currentTestFailed())
        return;
    const QString sheet = m_folder->filePath("fechamento.xlsx");
    const Run result = status({ "--xlsx", sheet });
    QCOMPARE(result.exitCode, 1);
    // Where it went, then the usual lines.
    QVERIFY2(result.out.startsWith(u"Planilha gravada em " + sheet + u".\n"),
             qPrintable(result.out));
    QVERIFY2(result.out.endsWith(Totals), qPrintable(result.out));
    // Nothing left beside it.
    QCOMPARE(
        QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { "fechamento.xlsx", QFileInfo(m_books).fileName() }));

    const QStringList workbook = readWorkbook(sheet);
    QVERIFY2(workbook.size() == 18, qPrintable(workbook.join(u'\n')));
    QCOMPARE(workbook.at(0), "sheet:Livros");
    QCOMPARE(workbook.at(1).split(u'\t').size(), 16);
    // March of company 1: recorded, not signed.
    QStringList march = workbook.at(2).split(u'\t');
    QCOMPARE(march.size(), 16);
    march.removeAt(3); // the state registration, as the company list formats it
    QCOMPARE(march,
             (QStringList { "str:1",
                            "str:11.222.333/0001-81",
                            "str:11.222.333/0001-81",
                            "str:03/2026",
                            "str:Registrado",
                            "int:1",
                            "int:0",
                            "int:1",
                            "int:2",
                            "int:1",
                            "int:2",
                            "str:" + file(First, "2026-03"),
                            "str:Não",
                            "",
                            "" }));
    const QStringList failed = workbook.at(4).split(u'\t');
    QCOMPARE(failed.at(5), "str:Com falha");
    QVERIFY2(failed.at(15).startsWith(u"str:Não é possível gravar em " + file(Second, "2026-03")),
             qPrintable(failed.at(15)));
    QCOMPARE(workbook.mid(8),
             (QStringList { "sheet:Totais",
                            "str:Situação\tstr:Livros",
                            "str:Registrado\tint:2",
                            "str:Gravado sem emissão oficial\tint:0",
                            "str:Em impressão\tint:0",
                            "str:Com falha\tint:1",
                            "str:Não impresso\tint:1",
                            "str:A imprimir\tint:2",
                            "str:Total\tint:6" }
              + QStringList { "str:Páginas dos livros gravados pelos lotes\tint:2" }));

    // With --resumo the lines are the summary's; the spreadsheet still holds every book.
    const Run summary = status({ "--resumo", "--xlsx", sheet });
    QCOMPARE(summary.out.count(u'\n'), 6);
    QCOMPARE(readWorkbook(sheet), workbook);
}

void tst_LoteStatus::refusedOptions_data()
{
    QTest::addColumn<QStringList>("options"); // FOLDER stands for the test's folder
    QTest::addColumn<QString>("error");
    QTest::newRow("a format that is none")
        << QStringList { "--formato", "xml" }
        << "--formato: 'xml' não é um formato de lote-status (use texto ou csv).";
    QTest::newRow("a spreadsheet into a folder")
        << QStringList { "--xlsx", "FOLDER" } << "Não é possível gravar em FOLDER: ";
    QTest::newRow("a spreadsheet into a folder that does not exist")
        << QStringList { "--xlsx", "FOLDER/nada/fechamento.xlsx" }
        << "a pasta FOLDER/nada não existe.";
    QTest::newRow("a spreadsheet without its file")
        << QStringList { "--xlsx", "" } << "--xlsx: informe o arquivo da planilha.";
}

// A usage error of the tool: the message names the option, nothing is printed or written.
void tst_LoteStatus::refusedOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    options.replaceInStrings("FOLDER", m_folder->path());
    error.replace("FOLDER", m_folder->path());
    const Run result = status(options);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(error), qPrintable(result.err));
    QVERIFY2(result.out.isEmpty(), qPrintable(result.out));
    QVERIFY(QDir(m_folder->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

QTEST_GUILESS_MAIN(tst_LoteStatus)
#include "tst_lotestatus.moc"
