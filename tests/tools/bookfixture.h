#pragma once

// The small host databases the tool's tests print: companies 1 (SP, pays IPI), 2 (RJ) and 3 (MG)
// the user may see and 9 that is not the user's; documents, voided ranges, the book's
// configuration and the term data added by each test.

#include "hostdb/rowinserter.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QDate>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace bookfixture {

using koral::RowInserter;

// The PDF's pages as pdftotext lays their text out.
inline QStringList pagesOf(const QString &pdf)
{
    QProcess process;
    process.start("pdftotext", { "-layout", pdf, "-" });
    process.waitForFinished(60000);
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The tool's run: its exit status and what it printed.
struct ToolRun
{
    int exitCode;
    QString out;
    QString err;
};

// The tool run as a service or a batch job runs it. fileSizeLimit: the largest file the tool may
// write, as a full disk would stop it; the signal that would end it is ignored, so that the write
// fails with the system's reason instead.
inline ToolRun runTool(const QStringList &arguments, rlim_t fileSizeLimit = 0)
{
    QProcess process;
    // As a service or a batch job runs it, without a login session's runtime folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    process.setProcessEnvironment(environment);
    if (fileSizeLimit)
        process.setChildProcessModifier([fileSizeLimit] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = fileSizeLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    process.start(QStringLiteral(LIVRO_ENTRADAS), arguments);
    if (!process.waitForFinished(300000))
        return { -1, QString(), QStringLiteral("the tool did not finish") };
    return { process.exitCode(),
             QString::fromUtf8(process.readAllStandardOutput()),
             QString::fromUtf8(process.readAllStandardError()) };
}

// Each page of a book's PDF: a term and the pages it states ("ABERTURA 500 001-500"), or the
// book and page a book page prints ("001/002").
inline QStringList bookOutline(const QString &pdf)
{
    const QRegularExpression numbers("Livro:\\s+(\\d+)\\s+Folha: ([\\d.]+)");
    const QRegularExpression statement(
        "Contém este livro (\\d+) folhas, numeradas tipograficamente de (\\d+) a (\\d+)");
    QStringList printed;
    for (QString text : pagesOf(pdf)) {
        text = text.simplified();
        const QRegularExpressionMatch term = statement.match(text);
        if (term.hasMatch()) {
            printed.append(
                QStringLiteral("%1 %2 %3-%4")
                    .arg(text.contains("TERMO DE ABERTURA") ? "ABERTURA" : "ENCERRAMENTO",
                         term.captured(1),
                         term.captured(2),
                         term.captured(3)));
        } else {
            const QRegularExpressionMatch match = numbers.match(text);
            printed.append(match.captured(1) + u'/' + match.captured(2));
        }
    }
    return printed;
}

// A tax line of a document: CFOP, ICMS rate and base, IPI.
struct TaxLine
{
    int cfop = 1102;
    double value = 10;
    double icmsRate = 0;
    double icmsBase = 0;
    double ipi = 0;
};

// The companies, their parameters and configuration; documents and voided ranges added by the
// tests. Company 1 (SP) pays IPI, 2 (RJ) has "0", 3 (MG) null; 9 is not the user's to see.
class BookData
{
public:
    explicit BookData(QSqlDatabase db)
        : m_db(db)
        , m_lines(db,
                  "koral_fis.nota_entrada_linha",
                  // the columns up to the IPI figures: the rest keep their defaults
                  koraltest::entryLineColumns().mid(0, 25))
    {
        RowInserter companies(db,
                              "koral_fis.empresa",
                              { "codigo_empresa",
                                "razao_social",
                                "cgc",
                                "inscricao_estadual",
                                "uf",
                                "tipo_pessoa",
                                "incide_ipi" });
        companies.add(
            { 1, "Indústria Teste Ltda", "11222333000181", "110042490114", "SP", "J", "1" });
        companies.add({ 2, "Comércio Teste Ltda", "22333444000106", "81234567", "RJ", "J", "0" });
        companies.add({ 3,
                        "Mineração Teste Ltda",
                        "33444555000172",
                        "0623079040081",
                        "MG",
                        "J",
                        QVariant() });
        companies.add(
            { 9, "Holding Restrita SA", "44555666000140", "110042490115", "SP", "J", "1" });
        companies.flush();
        RowInserter permitted(db, "koral.empresas_permitidas", { "codigo_empresa" });
        for (int code : { 1, 2, 3 })
            permitted.add({ code });
        permitted.flush();
        RowInserter parameters(db,
                               "koral_ven.parametros",
                               { "codigo_empresa",
                                 "serie_materia_prima",
                                 "serie_devolucao_saida",
                                 "serie_nota_frete",
                                 "serie_devolucao_entrada",
                                 "serie_dev_materia_prima" });
        for (int code : { 1, 2, 3 })
            parameters.add({ code, "1", "2", "3", "4", "5" });
        parameters.flush();
        configure(500, 2);
    }

    // The term data of a company; a blank field leaves it out.
    void termData(const QString &address = QStringLiteral("Rua das Indústrias, 100"),
                  int company = 1)
    {
        koraltest::insertTermData(m_db, company, address);
    }

    void configure(const QVariant &pagesPerBook, const QVariant &firstPage)
    {
        QSqlQuery query(m_db);
        QVERIFY(query.exec("delete from koral.config_koral"));
        QVERIFY(query.prepare("insert into koral.config_koral (numero_pagina_livro_entrada, "
                              "pagina_inicial_livro_entrada) values (?, ?)"));
        query.addBindValue(pagesPerBook);
        query.addBindValue(firstPage);
        QVERIFY(query.exec());
    }

    void document(int number,
                  QDate entry,
                  const QList<TaxLine> &lines = { TaxLine() },
                  const QString &situacao = "N",
                  int company = 1)
    {
        const int id = ++m_nextId;
        double total = 0;
        for (const TaxLine &line : lines)
            total += line.value;
        for (const TaxLine &line : lines)
            m_lines.add(
                { id,
                  entry.addDays(-1),
                  "NFE",
                  "1",
                  number,
                  QStringLiteral("352603112223330001815500100%1").arg(number, 15, 10, QChar('0')),
                  "99.888.777/0001-66",
                  "123456789",
                  total,
                  situacao == "C" ? "Cancelada" : "",
                  company,
                  "SP",
                  entry,
                  QStringLiteral("Fornecedor %1 Ltda").arg(number),
                  situacao,
                  "55",
                  line.cfop,
                  1,
                  line.value,
                  line.icmsBase,
                  line.icmsRate,
                  line.icmsBase * line.icmsRate / 100,
                  line.ipi ? line.value : 0,
                  line.ipi ? 10 : 0,
                  line.ipi });
        m_lines.flush();
    }

    void voided(int first, int last, QDate day)
    {
        QSqlQuery query(m_db);
        QVERIFY(query.prepare("insert into koral_mat.inutilizacao_nfe (id_inutilizacao_nfe, "
                              "codigo_empresa, data_criacao, serie, numero_inicial, numero_final, "
                              "numero_protocolo) values (?, 1, ?, '1', ?, ?, 'P')"));
        query.addBindValue(++m_nextVoided);
        query.addBindValue(m_db.driverName() == "QSQLITE"
                               ? QVariant(day.toString(Qt::ISODate) + " 10:00:00")
                               : QVariant(QDateTime(day, QTime(10, 0))));
        query.addBindValue(first);
        query.addBindValue(last);
        QVERIFY2(query.exec(), qPrintable(query.lastQuery()));
    }

private:
    QSqlDatabase m_db;
    RowInserter m_lines;
    int m_nextId = 0;
    int m_nextVoided = 0;
};

} // namespace bookfixture
