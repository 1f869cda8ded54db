#include "bookfixture.h"

#include "hostdb/rowinserter.h"
#include "hostfixture.h"

#include <QDate>
#include <QHash>

using koral::RowInserter;

namespace koraltest {

namespace {

struct Line
{
    int id;
    int documento;
    int empresa;
    QString uf;
    QDate entrada;
    QString modelo = QStringLiteral("55");
    QString situacao = QStringLiteral("N");
    int cfop = 1102;
    int categoria = 1;
    double valorContabil = 0;
    double baseIcms = 0;
    double aliquotaIcms = 0;
    double icms = 0;
    double baseIpi = 0;
    double aliquotaIpi = 0;
    double ipi = 0;
    double icmsSt = 0;
    double baseIcmsSt = 0;
    double icmsIsentas = 0;
    double icmsOutras = 0;
    double ipiIsentas = 0;
    double ipiOutras = 0;
    double difal = 0;
};

QString accessKey(int documento)
{
    return QStringLiteral("3526031122233300018155001%1").arg(documento, 19, 10, QLatin1Char('0'));
}

} // namespace

void fillBookCases(QSqlDatabase database)
{
    RowInserter companies(database,
                          QStringLiteral("koral_fis.empresa"),
                          { QStringLiteral("codigo_empresa"),
                            QStringLiteral("razao_social"),
                            QStringLiteral("cgc"),
                            QStringLiteral("inscricao_estadual"),
                            QStringLiteral("uf"),
                            QStringLiteral("tipo_pessoa"),
                            QStringLiteral("incide_ipi") });
    companies.add({ 10, "Alfa Indústria Ltda", "11222333000181", "110042490114", "SP", "J", "1" });
    companies.add({ 11, "Alfa Filial Ltda", "11222333000181", "110042490114", "SP", "J", "0" });
    companies.add(
        { 12, "Beta Comércio Ltda", "22333444000106", "81234567", "RJ", "J", QVariant() });
    companies.add({ 13, "Gama Mineira Ltda", "33444555000172", "0623079040081", "MG", "J", "0" });
    companies.add({ 14, "Delta Restrita SA", "44555666000140", "110042490115", "SP", "J", "1" });
    companies.add({ 20, "Ômega Têxtil Ltda", "12345678000195", "110042490116", "SP", "J", "1" });
    companies.add(
        { 21, "Ômega Têxtil Filial Ltda", "12345678000195 ", "110042490116", "SP", "J", "1" });
    companies.flush();

    RowInserter permitted(database,
                          QStringLiteral("koral.empresas_permitidas"),
                          { QStringLiteral("codigo_empresa") });
    for (int code : { 10, 11, 12, 13, 20, 21 })
        permitted.add({ code });
    permitted.flush();

    RowInserter parameters(database,
                           QStringLiteral("koral_ven.parametros"),
                           { QStringLiteral("codigo_empresa"),
                             QStringLiteral("serie_materia_prima"),
                             QStringLiteral("serie_devolucao_saida"),
                             QStringLiteral("serie_nota_frete"),
                             QStringLiteral("serie_devolucao_entrada"),
                             QStringLiteral("serie_dev_materia_prima") });
    for (int code : { 10, 11, 12, 13, 14, 20, 21 })
        parameters.add({ code, "1", "2", "3", "4", "5" });
    parameters.flush();

    RowInserter configuration(database,
                              QStringLiteral("koral.config_koral"),
                              { "numero_pagina_livro_entrada", "pagina_inicial_livro_entrada" });
    configuration.add({ 500, 2 });
    configuration.flush();

    RowInserter natures(database,
                        QStringLiteral("koral_mat.natureza_operacao"),
                        { "codigo_natureza_operacao", "nome", "ativo", "operacao" });
    natures.add({ 1102.0, "Compra para industrialização", 1, "E" });
    natures.add({ 1102.01, "Compra para industrialização - matéria-prima", 1, "E" });
    natures.add({ 2102.0, "Compra para comercialização", 1, "E" });
    natures.add({ 1556.0, "Compra de material para uso ou consumo", 0, "E" });
    natures.add({ 5102.0, "Venda de mercadoria", 1, "S" });
    natures.flush();

    RowInserter categories(database,
                           QStringLiteral("koral_mat.categoria_nota_entrada"),
                           { "sequencial_categoria_entrada", "descricao" });
    categories.add({ 1, "Matéria-prima" });
    categories.add({ 2, "Uso e consumo" });
    categories.flush();

    const QDate march(2026, 3, 1);
    QList<Line> lines;
    // Three lines of one CFOP at two ICMS rates, no IPI: two ICMS lines in the book.
    lines.append({ .id = 101,
                   .documento = 1001,
                   .empresa = 10,
                   .uf = "SP",
                   .entrada = march.addDays(1),
                   .valorContabil = 100,
                   .baseIcms = 100,
                   .aliquotaIcms = 18,
                   .icms = 18 });
    lines.append({ .id = 101,
                   .documento = 1001,
                   .empresa = 10,
                   .uf = "SP",
                   .entrada = march.addDays(1),
                   .valorContabil = 50,
                   .baseIcms = 50,
                   .aliquotaIcms = 18,
                   .icms = 9 });
    lines.append({ .id = 101,
                   .documento = 1001,
                   .empresa = 10,
                   .uf = "SP",
                   .entrada = march.addDays(1),
                   .valorContabil = 30,
                   .baseIcms = 30,
                   .aliquotaIcms = 12,
                   .icms = 3.6 });
    lines.append({ .id = 102,
                   .documento = 1002,
                   .empresa = 10,
                   .uf = "RJ",
                   .entrada = march.addDays(2),
                   .modelo = "01",
                   .cfop = 2102,
                   .categoria = 2,
                   .valorContabil = 200,
                   .baseIcms = 200,
                   .aliquotaIcms = 12,
                   .icms = 24,
                   .baseIpi = 200,
                   .aliquotaIpi = 10,
                   .ipi = 20 });
    lines.append({ .id = 103,
                   .documento = 1003,
                   .empresa = 10,
                   .uf = "SP",
                   .entrada = march.addDays(3),
                   .situacao = "C",
                   .valorContabil = 70 });
    lines.append({ .id = 103,
                   .documento = 1003,
                   .empresa = 10,
                   .uf = "SP",
                   .entrada = march.addDays(3),
                   .situacao = "C",
                   .cfop = 1556,
                   .categoria = 2,
                   .valorContabil = 30 });
    lines.append({ .id = 104,
                   .documento = 1004,
                   .empresa = 11,
                   .uf = "MG",
                   .entrada = march.addDays(4),
                   .cfop = 2403,
                   .valorContabil = 40,
                   .icmsSt = 5,
                   .baseIcmsSt = 40 });
    lines.append({ .id = 105,
                   .documento = 1005,
                   .empresa = 10,
                   .uf = "SP",
                   .entrada = QDate(2026, 4, 2),
                   .valorContabil = 999 });
    lines.append({ .id = 501,
                   .documento = 5001,
                   .empresa = 12,
                   .uf = "RJ",
                   .entrada = march.addDays(9),
                   .valorContabil = 110,
                   .baseIpi = 100,
                   .aliquotaIpi = 10,
                   .ipi = 10 });
    lines.append({ .id = 601,
                   .documento = 6001,
                   .empresa = 13,
                   .uf = "MG",
                   .entrada = march.addDays(9),
                   .valorContabil = 60 });
    lines.append({ .id = 701,
                   .documento = 7001,
                   .empresa = 14,
                   .uf = "SP",
                   .entrada = march.addDays(9),
                   .valorContabil = 70 });
    // Company 20's group: every figure filled in, so that what a cancelled or denied document
    // would add shows in each total.
    lines.append({ .id = 301,
                   .documento = 3001,
                   .empresa = 20,
                   .uf = "SP",
                   .entrada = march.addDays(1),
                   .valorContabil = 1000,
                   .baseIcms = 1000,
                   .aliquotaIcms = 18,
                   .icms = 180,
                   .baseIpi = 1000,
                   .aliquotaIpi = 10,
                   .ipi = 100,
                   .icmsSt = 20,
                   .baseIcmsSt = 200 });
    lines.append({ .id = 302,
                   .documento = 3002,
                   .empresa = 20,
                   .uf = "RS",
                   .entrada = march.addDays(2),
                   .situacao = "C",
                   .cfop = 2102,
                   .valorContabil = 500,
                   .baseIcms = 500,
                   .aliquotaIcms = 12,
                   .icms = 60,
                   .baseIpi = 500,
                   .aliquotaIpi = 10,
                   .ipi = 50,
                   .icmsSt = 10,
                   .baseIcmsSt = 100,
                   .difal = 30 });
    lines.append({ .id = 302,
                   .documento = 3002,
                   .empresa = 20,
                   .uf = "RS",
                   .entrada = march.addDays(2),
                   .situacao = "C",
                   .cfop = 2102,
                   .valorContabil = 100,
                   .icmsIsentas = 100,
                   .ipiIsentas = 100 });
    lines.append({ .id = 303,
                   .documento = 3003,
                   .empresa = 21,
                   .uf = "MG",
                   .entrada = march.addDays(3),
                   .situacao = "G",
                   .cfop = 2403,
                   .valorContabil = 320,
                   .baseIcms = 300,
                   .aliquotaIcms = 12,
                   .icms = 36,
                   .baseIpi = 300,
                   .aliquotaIpi = 5,
                   .ipi = 15,
                   .icmsSt = 30,
                   .baseIcmsSt = 300,
                   .icmsOutras = 20,
                   .ipiOutras = 20,
                   .difal = 18 });
    lines.append({ .id = 304,
                   .documento = 3004,
                   .empresa = 21,
                   .uf = QString(), // no issuer state
                   .entrada = march.addDays(4),
                   .cfop = 3102,
                   .valorContabil = 400,
                   .baseIcms = 300,
                   .aliquotaIcms = 4,
                   .icms = 12,
                   .baseIpi = 300,
                   .aliquotaIpi = 5,
                   .ipi = 15,
                   .icmsSt = 6,
                   .baseIcmsSt = 60,
                   .icmsIsentas = 50,
                   .icmsOutras = 50,
                   .ipiIsentas = 50,
                   .ipiOutras = 50,
                   .difal = 24 });

    RowInserter documents(
        database, QStringLiteral("koral_fis.nota_entrada_linha"), koraltest::entryLineColumns());
    // Every line carries its document's header, the document's total included.
    QHash<int, double> totals;
    for (const Line &line : lines)
        totals[line.id] += line.valorContabil;
    for (const Line &line : lines)
        documents.add({ line.id,
                        line.entrada.addDays(-1),
                        "NF",
                        "1",
                        line.documento,
                        accessKey(line.documento),
                        "99.888.777/0001-66",
                        "123456789",
                        totals.value(line.id),
                        QStringLiteral("Nota %1").arg(line.documento),
                        line.empresa,
                        line.uf.isEmpty() ? QVariant() : QVariant(line.uf),
                        line.entrada,
                        QStringLiteral("Fornecedor %1").arg(line.documento),
                        line.situacao,
                        line.modelo,
                        line.cfop,
                        line.categoria,
                        line.valorContabil,
                        line.baseIcms,
                        line.aliquotaIcms,
                        line.icms,
                        line.baseIpi,
                        line.aliquotaIpi,
                        line.ipi,
                        line.icmsSt,
                        line.baseIcmsSt,
                        line.icmsIsentas,
                        line.icmsOutras,
                        line.ipiIsentas,
                        line.ipiOutras,
                        line.difal });
    documents.flush();

    RowInserter voided(database,
                       QStringLiteral("koral_mat.inutilizacao_nfe"),
                       { "id_inutilizacao_nfe",
                         "codigo_empresa",
                         "data_criacao",
                         "serie",
                         "numero_inicial",
                         "numero_final",
                         "numero_protocolo" });
    voided.add({ 1, 10, QDateTime(march.addDays(5), QTime(14, 30)), "1", 2001, 2003, "P1" });
    voided.add({ 2, 10, QDateTime(march.addDays(6), QTime(9, 0)), "2", 2010, 2010, "P2" });
    voided.add({ 3, 10, QDateTime(march.addDays(6), QTime(9, 0)), "3", 2020, 2021, "P3" });
    voided.add({ 4, 10, QDateTime(march.addDays(6), QTime(9, 0)), "1", 2030, 2031, QVariant() });
    voided.add({ 5, 10, QDateTime(QDate(2026, 4, 1), QTime(9, 0)), "1", 2040, 2040, "P5" });
    // The sibling's range is the first row of its group's book.
    voided.add({ 6, 21, QDateTime(march, QTime(8, 0)), "1", 3901, 3902, "P6" });
    voided.flush();
}

} // namespace koraltest
