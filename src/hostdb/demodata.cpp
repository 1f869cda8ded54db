#include "demodata.h"

#include "base/brazilianids.h"
#include "base/error.h"
#include "db/hostformats.h"
#include "rowinserter.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

namespace koral {

namespace {

// splitmix64: the same numbers from the same seed on every machine and compiler.
class Random
{
public:
    explicit Random(quint64 seed)
        : m_state(seed)
    { }

    quint64 next()
    {
        quint64 z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    qint64 between(qint64 low, qint64 high)
    {
        return low + qint64(next() % quint64(high - low + 1));
    }
    bool percent(int chance) { return between(1, 100) <= chance; }
    QString digits(int count)
    {
        QString out;
        for (int i = 0; i < count; ++i)
            out.append(QChar(u'0' + int(between(0, 9))));
        return out;
    }
    template<typename T>
    const T &pick(const QList<T> &list)
    {
        return list.at(qsizetype(between(0, list.size() - 1)));
    }

private:
    quint64 m_state;
};

// A state registration with its state's check digits, as the host keeps it (digits only); the
// random digits drawn are as many as the state's registrations have, whatever the state fixes.
QString newRegistration(Random &random, const QString &uf)
{
    return makeStateRegistration(uf, random.digits(stateRegistrationLength(uf)));
}

QString newCnpj(Random &random)
{
    const QString twelve = random.digits(8) + QStringLiteral("0001");
    return twelve + cnpjCheckDigits(twelve);
}

QString newCpf(Random &random)
{
    const QString nine = random.digits(9);
    return nine + cpfCheckDigits(nine);
}

struct CompanyRow
{
    int code;
    QString name;
    QString cnpj; // CNPJ or CPF digits
    QString registration;
    QString uf;
    QString personType;
    QString incideIpi;
    // A trading company, which buys transport as a commercial establishment.
    bool commercial = false;
    // A firm's client: its usual documents a month.
    int monthlyDocuments = 0;
};

enum class SupplierKind { Industry, Distributor, Transport, Fuel, Producer, Foreign, Exempt };

struct Supplier
{
    QString name;
    QString uf;
    SupplierKind kind;
    QString document; // printable CNPJ or CPF
    QString documentDigits;
    QString registration; // printable
    qint64 nextNumber = 0;
};

struct CfopRow
{
    double code;
    const char16_t *name;
    int active;
    char16_t operation;
};

// The entry CFOPs of the official table with their descriptions; interstate (2) and import (3)
// counterparts follow from the same suffix where the table has them.
struct CfopSuffix
{
    int suffix;
    const char16_t *name;
    bool imports;
};

constexpr CfopSuffix entrySuffixes[] = {
    { 101, u"Compra para industrialização ou produção rural", true },
    { 102, u"Compra para comercialização", true },
    { 111,
      u"Compra para industrialização de mercadoria recebida anteriormente em consignação "
      u"industrial",
      false },
    { 113,
      u"Compra para comercialização, de mercadoria recebida anteriormente em consignação mercantil",
      false },
    { 116,
      u"Compra para industrialização ou produção rural originada de encomenda para recebimento "
      u"futuro",
      false },
    { 124, u"Industrialização efetuada por outra empresa", false },
    { 201, u"Devolução de venda de produção do estabelecimento", true },
    { 202, u"Devolução de venda de mercadoria adquirida ou recebida de terceiros", true },
    { 251, u"Compra de energia elétrica para distribuição ou comercialização", true },
    { 352, u"Aquisição de serviço de transporte por estabelecimento industrial", true },
    { 353, u"Aquisição de serviço de transporte por estabelecimento comercial", false },
    { 401,
      u"Compra para industrialização ou produção rural em operação com mercadoria sujeita ao "
      u"regime de substituição tributária",
      false },
    { 403,
      u"Compra para comercialização em operação com mercadoria sujeita ao regime de substituição "
      u"tributária",
      false },
    { 406,
      u"Compra de bem para o ativo imobilizado cuja mercadoria está sujeita ao regime de "
      u"substituição tributária",
      false },
    { 407,
      u"Compra de mercadoria para uso ou consumo cuja mercadoria está sujeita ao regime de "
      u"substituição tributária",
      false },
    { 551, u"Compra de bem para o ativo imobilizado", true },
    { 556, u"Compra de material para uso ou consumo", true },
    { 651, u"Compra de combustível ou lubrificante para industrialização subsequente", true },
    { 652, u"Compra de combustível ou lubrificante para comercialização", true },
    { 910, u"Entrada de bonificação, doação ou brinde", false },
    { 911, u"Entrada de amostra grátis", false },
    { 915, u"Entrada de mercadoria ou bem recebido para conserto ou reparo", false },
    { 949, u"Outra entrada de mercadoria ou prestação de serviço não especificada", true },
};

struct Category
{
    int code;
    const char16_t *name;
};
constexpr Category categories[] = {
    { 1, u"Matéria-prima" },
    { 2, u"Mercadoria para revenda" },
    { 3, u"Material de uso e consumo" },
    { 4, u"Ativo imobilizado" },
    { 5, u"Devolução de vendas" },
    { 6, u"Serviço de transporte" },
};

QVariant amount(qint64 cents)
{
    return QVariant(double(cents) / 100.0);
}

QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(value);
}

qint64 percentOf(qint64 cents, qint64 hundredthsOfPercent)
{
    // Half away from zero, on integers: cents * rate / 10 000.
    const qint64 scaled = cents * hundredthsOfPercent;
    return (scaled + 5000) / 10000;
}

class Generator
{
public:
    Generator(QSqlDatabase &db, const DemoOptions &options)
        : m_db(db)
        , m_options(options)
        , m_random(options.seed)
    { }

    // The number of documents written.
    qint64 run()
    {
        if (m_options.companies > 0) {
            drawFirmClients();
            storeCompanies();
            writeReference();
            makeSuppliers();
            writeFirmDocuments();
            writeFirmTermData();
            return m_documents;
        }
        writeCompanies();
        writeReference();
        makeSuppliers();
        writeDocuments();
        writeVoidedRanges();
        writeTermData();
        return m_options.documents;
    }

private:
    void writeCompanies();
    void storeCompanies();
    void drawFirmClients();
    void writeFirmDocuments();
    void writeFirmTermData();
    RowInserter documentLines();
    RowInserter termDataRows();
    void writeDocument(RowInserter &lines,
                       int document,
                       const CompanyRow &company,
                       const QDate &periodStart,
                       qint64 issueSpan);
    void writeReference();
    void makeSuppliers();
    void writeDocuments();
    void writeVoidedRanges();
    void writeTermData();
    int pickCompany();
    // Rates in hundredths of a percent.
    int internalRate(const QString &uf) const;
    int interstateRate(const QString &from, const QString &to);

    QSqlDatabase &m_db;
    DemoOptions m_options;
    Random m_random;
    QList<CompanyRow> m_companies;
    QList<Supplier> m_suppliers;
    QHash<QString, QList<qsizetype>> m_suppliersByState;
    qint64 m_documents = 0;
};

void Generator::writeCompanies()
{
    const QString groupCnpj = newCnpj(m_random);
    const QString groupRegistration = newRegistration(m_random, QStringLiteral("SP"));
    m_companies = {
        { DemoData::GroupHead,
          QStringLiteral("Metalúrgica Paulista Ltda"),
          groupCnpj,
          groupRegistration,
          QStringLiteral("SP"),
          QStringLiteral("J"),
          QStringLiteral("1") },
        { DemoData::GroupBranch,
          QStringLiteral("Metalúrgica Paulista Ltda - Depósito"),
          groupCnpj,
          groupRegistration,
          QStringLiteral("SP"),
          QStringLiteral("J"),
          QStringLiteral("0") },
        { DemoData::OtherState,
          QStringLiteral("Comercial Goiana de Alimentos S.A."),
          newCnpj(m_random),
          newRegistration(m_random, QStringLiteral("GO")),
          QStringLiteral("GO"),
          QStringLiteral("J"),
          QStringLiteral("1"),
          true },
        { DemoData::WithoutIpi,
          QStringLiteral("Distribuidora Carioca de Bebidas Ltda"),
          newCnpj(m_random),
          newRegistration(m_random, QStringLiteral("RJ")),
          QStringLiteral("RJ"),
          QStringLiteral("J"),
          QStringLiteral("0"),
          true },
        { DemoData::RuralProducer,
          QStringLiteral("José Carlos Bortolini"),
          newCpf(m_random),
          newRegistration(m_random, QStringLiteral("PR")),
          QStringLiteral("PR"),
          QStringLiteral("F"),
          QStringLiteral("0") },
        { DemoData::NotPermitted,
          QStringLiteral("Holding Restrita Participações S.A."),
          newCnpj(m_random),
          newRegistration(m_random, QStringLiteral("SP")),
          QStringLiteral("SP"),
          QStringLiteral("J"),
          QStringLiteral("0") },
    };
    storeCompanies();
}

void Generator::storeCompanies()
{
    RowInserter companies(m_db,
                          QStringLiteral("koral_fis.empresa"),
                          { QStringLiteral("codigo_empresa"),
                            QStringLiteral("razao_social"),
                            QStringLiteral("cgc"),
                            QStringLiteral("inscricao_estadual"),
                            QStringLiteral("uf"),
                            QStringLiteral("tipo_pessoa"),
                            QStringLiteral("incide_ipi") });
    RowInserter permitted(
        m_db, QStringLiteral("koral.empresas_permitidas"), { QStringLiteral("codigo_empresa") });
    RowInserter series(m_db,
                       QStringLiteral("koral_ven.parametros"),
                       { QStringLiteral("codigo_empresa"),
                         QStringLiteral("serie_materia_prima"),
                         QStringLiteral("serie_devolucao_saida"),
                         QStringLiteral("serie_nota_frete"),
                         QStringLiteral("serie_devolucao_entrada"),
                         QStringLiteral("serie_dev_materia_prima") });
    for (const CompanyRow &c : std::as_const(m_companies)) {
        companies.add({ c.code, c.name, c.cnpj, c.registration, c.uf, c.personType, c.incideIpi });
        if (m_options.companies > 0 || c.code != DemoData::NotPermitted)
            permitted.add({ c.code });
        series.add({ c.code,
                     QStringLiteral("1"),
                     QStringLiteral("2"),
                     QStringLiteral("3"),
                     QStringLiteral("4"),
                     QStringLiteral("5") });
    }
    companies.flush();
    permitted.flush();
    series.flush();
}

void Generator::writeReference()
{
    RowInserter cfops(m_db,
                      QStringLiteral("koral_mat.natureza_operacao"),
                      { QStringLiteral("codigo_natureza_operacao"),
                        QStringLiteral("nome"),
                        QStringLiteral("ativo"),
                        QStringLiteral("operacao") });
    for (const CfopSuffix &s : entrySuffixes) {
        const QString name = QString::fromUtf16(s.name);
        cfops.add({ 1000 + s.suffix, name, 1, QStringLiteral("E") });
        cfops.add({ 2000 + s.suffix, name, 1, QStringLiteral("E") });
        if (s.imports)
            cfops.add({ 3000 + s.suffix, name, 1, QStringLiteral("E") });
    }
    // One row per CFOP (a variant such as 1102.01 would list its code twice in the picker), an
    // inactive code and exit codes, which the entry pickers leave out.
    cfops.add({ 1126,
                QStringLiteral("Compra para utilização na prestação de serviço sujeita ao ICMS"),
                0,
                QStringLiteral("E") });
    cfops.add(
        { 5101, QStringLiteral("Venda de produção do estabelecimento"), 1, QStringLiteral("S") });
    cfops.add({ 5102,
                QStringLiteral("Venda de mercadoria adquirida ou recebida de terceiros"),
                1,
                QStringLiteral("S") });
    cfops.flush();

    RowInserter kinds(
        m_db,
        QStringLiteral("koral_mat.categoria_nota_entrada"),
        { QStringLiteral("sequencial_categoria_entrada"), QStringLiteral("descricao") });
    for (const Category &c : categories)
        kinds.add({ c.code, QString::fromUtf16(c.name) });
    kinds.flush();

    RowInserter config(m_db,
                       QStringLiteral("koral.config_koral"),
                       { QStringLiteral("numero_pagina_livro_entrada"),
                         QStringLiteral("pagina_inicial_livro_entrada") });
    config.add({ 500, 2 });
    config.flush();
}

void Generator::makeSuppliers()
{
    struct Seed
    {
        const char16_t *name;
        const char16_t *uf;
        SupplierKind kind;
    };
    static constexpr Seed seeds[] = {
        { u"Aços Paulista Indústria e Comércio Ltda", u"SP", SupplierKind::Industry },
        { u"Embalagens Tietê Ltda", u"SP", SupplierKind::Industry },
        { u"Química Industrial Paulínia S.A.", u"SP", SupplierKind::Industry },
        { u"Distribuidora de Papel Ipiranga Ltda", u"SP", SupplierKind::Distributor },
        { u"Eletro Campinas Componentes Ltda", u"SP", SupplierKind::Distributor },
        { u"Ferramentas Sorocaba Ltda", u"SP", SupplierKind::Distributor },
        { u"Transportadora Anhanguera Ltda", u"SP", SupplierKind::Transport },
        { u"Auto Posto Rodovia dos Bandeirantes Ltda", u"SP", SupplierKind::Fuel },
        { u"Associação dos Artesãos de Embu", u"SP", SupplierKind::Exempt },
        { u"Siderúrgica Vale do Aço S.A.", u"MG", SupplierKind::Industry },
        { u"Laticínios Serra da Canastra Ltda", u"MG", SupplierKind::Distributor },
        { u"Mineração Quadrilátero Ferrífero Ltda", u"MG", SupplierKind::Industry },
        { u"Petroquímica Fluminense S.A.", u"RJ", SupplierKind::Industry },
        { u"Transportes Baía de Guanabara Ltda", u"RJ", SupplierKind::Transport },
        { u"Madeireira Campos Gerais Ltda", u"PR", SupplierKind::Industry },
        { u"Cooperativa Agroindustrial Norte do Paraná", u"PR", SupplierKind::Distributor },
        { u"Antônio Pereira da Silva", u"PR", SupplierKind::Producer },
        { u"Têxtil Vale do Itajaí S.A.", u"SC", SupplierKind::Industry },
        { u"Plásticos Joinville Ltda", u"SC", SupplierKind::Industry },
        { u"Couros Vale dos Sinos Ltda", u"RS", SupplierKind::Industry },
        { u"Metalúrgica Serra Gaúcha Ltda", u"RS", SupplierKind::Distributor },
        { u"Polo Químico Camaçari S.A.", u"BA", SupplierKind::Industry },
        { u"Grãos do Cerrado Comércio Ltda", u"GO", SupplierKind::Distributor },
        { u"Componentes Zona Franca de Manaus Ltda", u"AM", SupplierKind::Industry },
        { u"Açúcar e Álcool Zona da Mata S.A.", u"PE", SupplierKind::Distributor },
        { u"Rochas Ornamentais Capixaba Ltda", u"ES", SupplierKind::Industry },
        { u"Shenzhen Precision Parts Co., Ltd.", u"EX", SupplierKind::Foreign },
    };
    for (const Seed &seed : seeds) {
        Supplier s;
        s.name = QString::fromUtf16(seed.name);
        s.uf = QString::fromUtf16(seed.uf);
        s.kind = seed.kind;
        if (s.kind == SupplierKind::Foreign) {
            s.registration = QString();
        } else {
            s.documentDigits
                = s.kind == SupplierKind::Producer ? newCpf(m_random) : newCnpj(m_random);
            s.document = formataCnpj(s.documentDigits);
            s.registration = s.kind == SupplierKind::Exempt
                                 ? QStringLiteral("ISENTO")
                                 : formataRgInscricao(
                                     newRegistration(m_random, s.uf), QStringLiteral("J"), s.uf);
        }
        s.nextNumber = m_random.between(1000, 90000);
        m_suppliersByState[s.uf].append(m_suppliers.size());
        m_suppliers.append(s);
    }
}

int Generator::pickCompany()
{
    const qint64 roll = m_random.between(1, 100);
    if (roll <= 40)
        return DemoData::GroupHead;
    if (roll <= 60)
        return DemoData::GroupBranch;
    if (roll <= 75)
        return DemoData::OtherState;
    if (roll <= 85)
        return DemoData::WithoutIpi;
    if (roll <= 90)
        return DemoData::RuralProducer;
    return DemoData::NotPermitted;
}

int Generator::internalRate(const QString &uf) const
{
    return uf == u"RJ" ? 2000 : uf == u"PR" ? 1950 : uf == u"GO" ? 1900 : 1800;
}

int Generator::interstateRate(const QString &from, const QString &to)
{
    if (m_random.percent(10))
        return 400; // imported content
    static const QStringList southSoutheast { QStringLiteral("SP"), QStringLiteral("MG"),
                                              QStringLiteral("RJ"), QStringLiteral("PR"),
                                              QStringLiteral("SC"), QStringLiteral("RS") };
    // From the South and Southeast (but Espírito Santo) to the other regions: 7 %.
    return southSoutheast.contains(from) && !southSoutheast.contains(to) ? 700 : 1200;
}

// The rows of entry-document lines: the same columns on every engine.
RowInserter Generator::documentLines()
{
    return RowInserter(m_db,
                      QStringLiteral("koral_fis.nota_entrada_linha"),
                      { QStringLiteral("id_nota_fiscal"),
                        QStringLiteral("data_emissao"),
                        QStringLiteral("especie"),
                        QStringLiteral("serie"),
                        QStringLiteral("documento"),
                        QStringLiteral("chave_acesso"),
                        QStringLiteral("cpf_cnpj"),
                        QStringLiteral("rg_inscricao"),
                        QStringLiteral("valor_total"),
                        QStringLiteral("observacoes_livros"),
                        QStringLiteral("codigo_empresa"),
                        QStringLiteral("uf"),
                        QStringLiteral("data_saida_entrada"),
                        QStringLiteral("razao_social"),
                        QStringLiteral("situacao_nfe"),
                        QStringLiteral("modelo"),
                        QStringLiteral("cfop"),
                        QStringLiteral("categoria"),
                        QStringLiteral("valor_contabil"),
                        QStringLiteral("base_calculo_icms"),
                        QStringLiteral("aliquota_icms"),
                        QStringLiteral("valor_icms"),
                        QStringLiteral("valor_icms_isentas"),
                        QStringLiteral("valor_icms_outras"),
                        QStringLiteral("base_calculo_ipi"),
                        QStringLiteral("aliquota_ipi"),
                        QStringLiteral("vlr_ipi_item"),
                        QStringLiteral("valor_ipi_isentas"),
                        QStringLiteral("valor_ipi_outras"),
                        QStringLiteral("valor_icms_diferencial"),
                        QStringLiteral("valor_icms_st"),
                        QStringLiteral("base_calculo_icms_st") });
}

void Generator::writeDocuments()
{
    RowInserter lines = documentLines();

    const QDate periodStart(2026, 1, 1);
    // Six months keep the draw of every data set made before the choice of months existed; a
    // shorter span leaves the last days of its last month for the entry dates.
    const qint64 issueSpan = m_options.months == 6
                                 ? 180
                                 : periodStart.daysTo(periodStart.addMonths(m_options.months)) - 5;
    for (int document = 1; document <= m_options.documents; ++document)
        writeDocument(lines, document, m_companies.at(pickCompany() - 1), periodStart, issueSpan);
    lines.flush();
}

// One entry document of the company with its lines, issued within the span's days from the first.
void Generator::writeDocument(RowInserter &lines,
                              int document,
                              const CompanyRow &company,
                              const QDate &periodStart,
                              qint64 issueSpan)
{
    static const QStringList remarks {
        QStringLiteral("Mercadoria recebida com avaria parcial; aguardando carta de correção."),
        QStringLiteral("Diferimento parcial do ICMS conforme regulamento estadual."),
        QStringLiteral("Crédito de ICMS do ativo em 48 parcelas (CIAP)."),
        QStringLiteral("Retorno de mercadoria remetida para conserto."),
        QStringLiteral("Frete CIF incluído no valor dos produtos."),
    };
    static const QString longRemark = [] {
        QString text;
        while (text.size() < 300)
            text += QStringLiteral("Entrada conferida pelo almoxarifado, lote sujeito a inspeção "
                                   "de qualidade antes da liberação para a produção. ");
        return text;
    }();

    // Most purchases are made inside the company's own state.
    const QList<qsizetype> sameState = m_suppliersByState.value(company.uf);
    Supplier &supplier
        = m_suppliers[!sameState.isEmpty() && m_random.percent(45)
                          ? m_random.pick(sameState)
                          : qsizetype(m_random.between(0, m_suppliers.size() - 1))];
    const QDate issued = periodStart.addDays(m_random.between(0, issueSpan));
    const QDate entered = issued.addDays(m_random.between(0, 4));
    const bool foreign = supplier.kind == SupplierKind::Foreign;
    const bool interstate = !foreign && supplier.uf != company.uf;
    const int prefix = foreign ? 3000 : interstate ? 2000 : 1000;

    QString model = QStringLiteral("55"), kind = QStringLiteral("NFE");
    if (supplier.kind == SupplierKind::Transport) {
        model = QStringLiteral("57");
        kind = QStringLiteral("CTE");
    } else if (supplier.kind == SupplierKind::Producer) {
        model = QStringLiteral("04");
        kind = QStringLiteral("NFP");
    } else if (!foreign && m_random.percent(18)) {
        model = QStringLiteral("01");
        kind = QStringLiteral("NF");
    }
    const QString series = m_random.percent(90) ? QStringLiteral("1") : QStringLiteral("2");
    const qint64 number = supplier.nextNumber;
    supplier.nextNumber += m_random.between(1, 40);

    // Cancelled and denied documents are rare, but every data set of some size has them.
    QString situation = QStringLiteral("N");
    if (document % 53 == 0)
        situation = QStringLiteral("C");
    else if (document % 97 == 0)
        situation = QStringLiteral("G");

    QString key;
    if (model == u"55" || model == u"57") {
        const QString issuerUf = foreign ? company.uf : supplier.uf;
        const QString issuerCnpj = foreign ? company.cnpj : supplier.documentDigits;
        const QString body
            = ibgeStateCode(issuerUf) + issued.toString(QStringLiteral("yyMM"))
              + issuerCnpj.rightJustified(14, u'0') + model + series.rightJustified(3, u'0')
              + QString::number(number).rightJustified(9, u'0') + u'1' + m_random.digits(8);
        key = body + accessKeyCheckDigit(body);
    }

    QString remark;
    if (situation == u"C")
        remark = QStringLiteral("Documento cancelado pelo emitente.");
    else if (situation == u"G")
        remark = QStringLiteral("Uso denegado.");
    else if (m_random.percent(1))
        remark = longRemark;
    else if (m_random.percent(8))
        remark = m_random.pick(remarks);

    int category = 1;
    switch (supplier.kind) {
    case SupplierKind::Industry:
    case SupplierKind::Foreign:
        category = m_random.percent(85) ? 1 : 4;
        break;
    case SupplierKind::Distributor:
    case SupplierKind::Exempt:
        category = m_random.percent(8) ? 5 : m_random.percent(75) ? 2 : 3;
        break;
    case SupplierKind::Transport:
        category = 6;
        break;
    case SupplierKind::Fuel:
        category = 3;
        break;
    case SupplierKind::Producer:
        category = 1;
        break;
    }

    const qint64 lineRoll = m_random.between(1, 100);
    const int lineCount = supplier.kind == SupplierKind::Transport ? 1
                          : lineRoll <= 50                         ? 1
                          : lineRoll <= 75                         ? 2
                          : lineRoll <= 90                         ? 3
                                                                   : 4;
    struct Line
    {
        int cfop;
        qint64 contabil = 0, base = 0, icms = 0, isentas = 0, outras = 0;
        qint64 rate = 0; // hundredths of a percent
        qint64 ipiBase = 0, ipiRate = 0, ipi = 0, ipiIsentas = 0, ipiOutras = 0;
        qint64 difal = 0, st = 0, stBase = 0;
    };
    QList<Line> documentLines;
    qint64 total = 0;
    const int ownRate = internalRate(company.uf);
    const int rate = foreign      ? ownRate
                     : interstate ? interstateRate(supplier.uf, company.uf)
                                  : internalRate(company.uf);
    for (int l = 0; l < lineCount; ++l) {
        Line line;
        int suffix = 101;
        switch (category) {
        case 1:
            suffix = m_random.percent(10) ? 401 : m_random.percent(4) ? 124 : 101;
            break;
        case 2:
            suffix = m_random.percent(25) ? 403 : m_random.percent(4) ? 910 : 102;
            break;
        case 3:
            suffix = supplier.kind == SupplierKind::Fuel ? 651
                     : m_random.percent(10)              ? 407
                                                         : 556;
            break;
        case 4:
            suffix = m_random.percent(10) ? 406 : 551;
            break;
        case 5:
            suffix = m_random.percent(50) ? 201 : 202;
            break;
        case 6:
            suffix = company.commercial ? 353 : 352;
            break;
        }
        if (foreign && suffix != 101 && suffix != 102 && suffix != 551 && suffix != 556)
            suffix = 949;
        line.cfop = prefix + suffix;

        const qint64 value = supplier.kind == SupplierKind::Transport
                                 ? m_random.between(20000, 800000)
                                 : m_random.between(5000, 5000000);
        const bool substitution = suffix >= 401 && suffix <= 407;
        const bool noCredit = suffix == 551 || suffix == 556 || suffix == 406 || suffix == 407;
        if (supplier.kind == SupplierKind::Exempt || suffix == 910) {
            line.isentas = value;
        } else if (substitution || noCredit) {
            line.outras = value;
        } else {
            line.rate = rate;
            line.base = m_random.percent(10) ? percentOf(value, 6111) : value;
            line.icms = percentOf(line.base, line.rate);
            line.outras = value - line.base;
        }
        if (substitution) {
            line.stBase = percentOf(value, 14000);
            line.st
                = std::max<qint64>(0, percentOf(line.stBase, ownRate) - percentOf(value, rate));
        }
        if (interstate && (suffix == 551 || suffix == 556))
            line.difal = percentOf(value, ownRate - rate);

        if (company.incideIpi == u"1" && category == 1 && m_random.percent(60)) {
            line.ipiRate = qint64(m_random.pick(QList<int> { 5, 10, 15 })) * 100;
            line.ipiBase = value;
            line.ipi = percentOf(value, line.ipiRate);
        } else if (category != 6 && m_random.percent(15)) {
            line.ipiOutras = percentOf(value, 500);
        } else if (supplier.kind == SupplierKind::Exempt && m_random.percent(50)) {
            line.ipiIsentas = value;
        }
        line.contabil = value + line.ipi + line.ipiOutras + line.st;
        total += line.contabil;
        documentLines.append(line);
    }

    for (const Line &line : std::as_const(documentLines)) {
        lines.add({ document,
                    issued,
                    kind,
                    series,
                    number,
                    text(key),
                    text(foreign ? QString() : supplier.document),
                    text(supplier.registration),
                    amount(total),
                    text(remark),
                    company.code,
                    supplier.uf,
                    entered,
                    supplier.name,
                    situation,
                    model,
                    line.cfop,
                    category,
                    amount(line.contabil),
                    amount(line.base),
                    amount(line.rate),
                    amount(line.icms),
                    amount(line.isentas),
                    amount(line.outras),
                    amount(line.ipiBase),
                    amount(line.ipiRate),
                    amount(line.ipi),
                    amount(line.ipiIsentas),
                    amount(line.ipiOutras),
                    amount(line.difal),
                    amount(line.st),
                    amount(line.stBase) });
    }
}

// Voided invoice numbers of the companies' own series: single numbers and ranges, mostly with
// the authority's protocol, a few in series the book leaves out.
void Generator::writeVoidedRanges()
{
    RowInserter voided(m_db,
                       QStringLiteral("koral_mat.inutilizacao_nfe"),
                       { QStringLiteral("id_inutilizacao_nfe"),
                         QStringLiteral("codigo_empresa"),
                         QStringLiteral("data_criacao"),
                         QStringLiteral("serie"),
                         QStringLiteral("numero_inicial"),
                         QStringLiteral("numero_final"),
                         QStringLiteral("numero_protocolo") });
    int id = 0;
    for (int month = 1; month <= 6; ++month) {
        for (int company :
             { int(DemoData::GroupHead), int(DemoData::GroupBranch), int(DemoData::OtherState) }) {
            const qint64 ranges = m_random.between(0, 2);
            for (qint64 r = 0; r < ranges; ++r) {
                const QDateTime created(QDate(2026, month, int(m_random.between(1, 28))),
                                        QTime(int(m_random.between(8, 18)),
                                              int(m_random.between(0, 59)),
                                              int(m_random.between(0, 59))));
                const qint64 first = m_random.between(1000, 50000);
                const qint64 last = m_random.percent(60) ? first : first + m_random.between(1, 4);
                const qint64 roll = m_random.between(1, 100);
                const QString series = roll <= 60   ? QStringLiteral("1")
                                       : roll <= 85 ? QStringLiteral("2")
                                                    : QStringLiteral("3");
                const QString protocol = m_random.percent(85)
                                             ? QStringLiteral("135") + m_random.digits(12)
                                             : QString();
                voided.add({ ++id, company, created, series, first, last, text(protocol) });
            }
        }
    }
    // Two the book must leave out whatever the draw: a series of freight notes, and a range
    // the authority never confirmed.
    voided.add({ ++id,
                 int(DemoData::GroupHead),
                 QDateTime(QDate(2026, 3, 10), QTime(9, 30)),
                 QStringLiteral("3"),
                 777,
                 779,
                 QStringLiteral("135000000000777") });
    voided.add({ ++id,
                 int(DemoData::GroupHead),
                 QDateTime(QDate(2026, 3, 11), QTime(16, 5)),
                 QStringLiteral("1"),
                 888,
                 888,
                 text(QString()) });
    voided.flush();
}

// Where each company of the data set is established: a city of its state, streets of it with
// their districts and the first five digits of their postal codes, and the kind of entity its
// commercial registry number (NIRE) carries after the state's code.
struct Street
{
    const char16_t *name;
    const char16_t *district;
    const char16_t *postalPrefix;
};

struct Establishment
{
    int company;
    const char16_t *city;
    char16_t nireKind; // 1 individual entrepreneur, 2 limited company, 3 corporation
    bool rural;
    std::array<Street, 3> streets;
};

constexpr Establishment establishments[] = {
    { DemoData::GroupHead,
      u"São Paulo",
      u'2',
      false,
      { { { u"Rua da Mooca", u"Mooca", u"03104" },
          { u"Avenida Presidente Wilson", u"Ipiranga", u"04220" },
          { u"Rua Guaicurus", u"Lapa", u"05033" } } } },
    { DemoData::GroupBranch,
      u"São Paulo",
      u'2',
      false,
      { { { u"Rua Barão de Jaguara", u"Cambuci", u"01534" },
          { u"Avenida do Estado", u"Cambuci", u"01516" },
          { u"Rua Coronel Francisco Amaro", u"Mooca", u"03185" } } } },
    { DemoData::OtherState,
      u"Goiânia",
      u'3',
      false,
      { { { u"Avenida Anhanguera", u"Setor Central", u"74043" },
          { u"Rua 44", u"Setor Norte Ferroviário", u"74063" },
          { u"Avenida T-63", u"Setor Bueno", u"74230" } } } },
    { DemoData::WithoutIpi,
      u"Rio de Janeiro",
      u'2',
      false,
      { { { u"Avenida Brasil", u"Bonsucesso", u"21040" },
          { u"Rua Uruguai", u"Tijuca", u"20510" },
          { u"Estrada do Galeão", u"Ilha do Governador", u"21931" } } } },
    { DemoData::RuralProducer,
      u"Cascavel",
      u'1',
      true,
      { { { u"Estrada Rural Sanga Funda", u"Zona Rural", u"85818" },
          { u"Linha São João", u"Zona Rural", u"85807" },
          { u"Rodovia PR-180", u"Zona Rural", u"85815" } } } },
    { DemoData::NotPermitted,
      u"São Paulo",
      u'3',
      false,
      { { { u"Avenida Brigadeiro Faria Lima", u"Itaim Bibi", u"01452" },
          { u"Rua Funchal", u"Vila Olímpia", u"04551" },
          { u"Avenida Engenheiro Luís Carlos Berrini", u"Cidade Monções", u"04571" } } } },
};

const QList<QString> &firstNames()
{
    static const QList<QString> names { QStringLiteral("Ana Paula"), QStringLiteral("Carlos"),
                                        QStringLiteral("Fernanda"),  QStringLiteral("João"),
                                        QStringLiteral("Luciana"),   QStringLiteral("Marcos"),
                                        QStringLiteral("Patrícia"),  QStringLiteral("Ricardo"),
                                        QStringLiteral("Sandra"),    QStringLiteral("Tiago") };
    return names;
}

const QList<QString> &surnames()
{
    static const QList<QString> names { QStringLiteral("Almeida"),   QStringLiteral("Barbosa"),
                                        QStringLiteral("Cardoso"),   QStringLiteral("Ferreira"),
                                        QStringLiteral("Gonçalves"), QStringLiteral("Lima"),
                                        QStringLiteral("Moreira"),   QStringLiteral("Oliveira"),
                                        QStringLiteral("Rodrigues"), QStringLiteral("Teixeira") };
    return names;
}

QString personName(Random &random)
{
    return random.pick(firstNames()) + u' ' + random.pick(surnames()) + u' '
           + random.pick(surnames());
}

// Who answers for the company in its terms, name and CPF: a person who trades in his own name
// signs for himself.
std::pair<QString, QString> responsiblePerson(Random &random, const CompanyRow &company)
{
    if (company.personType == u"F")
        return { company.name, company.cnpj };
    QString name = personName(random);
    return { name, newCpf(random) };
}

// The rows of the book's term data of the companies.
RowInserter Generator::termDataRows()
{
    return RowInserter(m_db,
                       QStringLiteral("koral.dados_termo_livro"),
                       { QStringLiteral("codigo_empresa"),
                         QStringLiteral("endereco"),
                         QStringLiteral("cidade"),
                         QStringLiteral("uf"),
                         QStringLiteral("cep"),
                         QStringLiteral("nire"),
                         QStringLiteral("data_nire"),
                         QStringLiteral("responsavel"),
                         QStringLiteral("cpf_responsavel"),
                         QStringLiteral("contador"),
                         QStringLiteral("crc_contador"),
                         QStringLiteral("cpf_contador"),
                         QStringLiteral("local_assinatura") });
}

// The data the terms of the book state. Drawn from a generator of their own, so that the rows
// drawn before stay as they were without it. The two codes of the group are one company: the
// same responsible person and accountant sign for both.
void Generator::writeTermData()
{
    Random random(m_options.seed ^ 0x7465726d6f73ull);
    struct People
    {
        QString responsible;
        QString responsibleCpf;
        QString accountant;
        QString accountantCrc;
    };
    QHash<QString, People> peopleByCnpj;
    RowInserter terms = termDataRows();
    for (const Establishment &place : establishments) {
        const CompanyRow &company = m_companies.at(place.company - 1);
        const Street &street = place.streets.at(size_t(random.between(0, 2)));
        const QString number = place.rural ? QStringLiteral("Lote %1").arg(random.between(1, 120))
                                           : QString::number(random.between(10, 3999));
        const QString address = QString::fromUtf16(street.name) + QStringLiteral(", ") + number
                                + QStringLiteral(" - ") + QString::fromUtf16(street.district);
        const QString postalCode = QString::fromUtf16(street.postalPrefix) + random.digits(3);
        const QString nire = ibgeStateCode(company.uf) + QChar(place.nireKind) + random.digits(8);
        const QDate nireDate = QDate(1990, 1, 1).addDays(random.between(0, 30 * 365));

        auto people = peopleByCnpj.constFind(company.cnpj);
        if (people == peopleByCnpj.cend()) {
            People drawn;
            std::tie(drawn.responsible, drawn.responsibleCpf) = responsiblePerson(random, company);
            drawn.accountant = personName(random);
            drawn.accountantCrc = QStringLiteral("1") + company.uf + random.digits(6)
                                  + QStringLiteral("/O-") + random.digits(1);
            people = peopleByCnpj.insert(company.cnpj, drawn);
        }
        const QString city = QString::fromUtf16(place.city);
        terms.add({ company.code,
                    address,
                    city,
                    company.uf,
                    postalCode,
                    nire,
                    nireDate,
                    people->responsible,
                    people->responsibleCpf,
                    people->accountant,
                    people->accountantCrc,
                    text(QString()),
                    city });
    }
    terms.flush();
}


// A firm's clients. Drawn from generators of their own, so that the classic set's rows stay as
// they were.

struct FirmState
{
    const char16_t *uf;
    int weight; // in a hundred clients
    const char16_t *city;
};

constexpr FirmState firmStates[] = {
    { u"SP", 30, u"São Paulo" },     { u"MG", 12, u"Belo Horizonte" }, { u"RJ", 9, u"Rio de Janeiro" },
    { u"PR", 8, u"Curitiba" },       { u"RS", 8, u"Porto Alegre" },    { u"SC", 6, u"Joinville" },
    { u"BA", 6, u"Salvador" },       { u"GO", 5, u"Goiânia" },         { u"PE", 4, u"Recife" },
    { u"CE", 4, u"Fortaleza" },      { u"ES", 3, u"Vitória" },         { u"DF", 3, u"Brasília" },
    { u"AM", 2, u"Manaus" },
};

const FirmState &firmState(const QString &uf)
{
    for (const FirmState &state : firmStates) {
        if (uf == QStringView(state.uf))
            return state;
    }
    return firmStates[0];
}

constexpr const char16_t *tradeNames[] = {
    u"Comercial",       u"Mercado",     u"Padaria",        u"Auto Peças",   u"Farmácia",
    u"Materiais de Construção", u"Distribuidora", u"Restaurante", u"Papelaria", u"Ótica",
    u"Loja de Calçados", u"Supermercado", u"Casa de Rações", u"Livraria",    u"Hortifruti",
};
constexpr const char16_t *industryNames[] = {
    u"Indústria de Plásticos", u"Metalúrgica", u"Serralheria", u"Marcenaria", u"Laticínios",
    u"Confecções",             u"Gráfica",     u"Cerâmica",    u"Indústria de Móveis",
};
constexpr const char16_t *nameCores[] = {
    u"Santa Clara", u"São Jorge",  u"Bom Jesus", u"Nova Esperança", u"Boa Vista",
    u"Primavera",   u"Aliança",    u"Horizonte", u"Real",           u"Central",
    u"Progresso",   u"Dois Irmãos", u"Estrela",  u"Vitória",        u"Pioneira",
};
constexpr const char16_t *legalSuffixes[] = { u"Ltda", u"Ltda", u"Ltda - ME", u"EIRELI",
                                              u"S.A.", u"Ltda - EPP" };

template<typename T, size_t N>
QString pickText(Random &random, const T (&list)[N])
{
    return QString::fromUtf16(list[random.between(0, qint64(N) - 1)]);
}

// A CNPJ of the root's establishment number `order` (0001 is the head office).
QString cnpjOfRoot(const QString &root, int order)
{
    const QString twelve = root + QString::number(order).rightJustified(4, u'0');
    return twelve + cnpjCheckDigits(twelve);
}

// A standard normal number (Box–Muller).
double normal(Random &random)
{
    const double u1 = (double(random.next() >> 11) + 1.0) / 9007199254740993.0;
    const double u2 = double(random.next() >> 11) / 9007199254740992.0;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

// A client's usual documents a month: log-normal around a median of 30, a few large clients up
// to 2 000, a few without movement.
int monthlySize(Random &random)
{
    if (random.percent(2))
        return 0;
    if (random.between(1, 1000) <= 8)
        return int(random.between(400, 2000));
    const double drawn = 30.0 * std::exp(1.0 * normal(random));
    return int(std::clamp(std::lround(drawn), 1L, 2000L));
}

void Generator::drawFirmClients()
{
    Random random(m_options.seed ^ 0x6669726d61ull);
    int weights = 0;
    for (const FirmState &state : firmStates)
        weights += state.weight;
    m_companies.clear();
    QHash<QString, int> branchesOfRoot;
    for (int code = 1; code <= m_options.companies; ++code) {
        CompanyRow company;
        company.code = code;
        company.monthlyDocuments = monthlySize(random);
        const qint64 roll = random.between(1, 100);
        const CompanyRow *earlier = m_companies.isEmpty() ? nullptr : &m_companies.last();
        if (earlier && earlier->personType == u"J" && !earlier->name.contains(QStringLiteral(" - "))
            && roll <= 3) {
            // One establishment kept under two codes: one book for both.
            company.name = earlier->name + QStringLiteral(" - Depósito");
            company.cnpj = earlier->cnpj;
            company.registration = earlier->registration;
            company.uf = earlier->uf;
            company.personType = earlier->personType;
            company.incideIpi = QStringLiteral("0");
            company.commercial = earlier->commercial;
        } else if (earlier && roll <= 11) {
            // A branch of an earlier client: the same CNPJ root, a book of its own.
            const CompanyRow &head
                = m_companies.at(qsizetype(random.between(0, m_companies.size() - 1)));
            if (head.personType != u"J") {
                --code;
                continue;
            }
            const QString root = head.cnpj.left(8);
            const int order = (branchesOfRoot[root] += 1) + 1;
            company.name = head.name.section(QStringLiteral(" - "), 0, 0)
                           + QStringLiteral(" - Filial %1").arg(order);
            company.cnpj = cnpjOfRoot(root, order);
            company.uf = random.percent(70) ? head.uf
                                            : QString::fromUtf16(
                                                firmStates[random.between(0, 12)].uf);
            company.registration = newRegistration(random, company.uf);
            company.personType = QStringLiteral("J");
            company.incideIpi = head.incideIpi;
            company.commercial = head.commercial;
        } else {
            qint64 pick = random.between(1, weights);
            const FirmState *state = firmStates;
            while (pick > state->weight)
                pick -= (state++)->weight;
            company.uf = QString::fromUtf16(state->uf);
            company.registration = newRegistration(random, company.uf);
            if (random.percent(3)) {
                // A rural producer, by CPF.
                company.name = personName(random);
                company.cnpj = newCpf(random);
                company.personType = QStringLiteral("F");
                company.incideIpi = QStringLiteral("0");
            } else {
                const bool industry = random.percent(20);
                company.name = (industry ? pickText(random, industryNames)
                                         : pickText(random, tradeNames))
                               + u' ' + pickText(random, nameCores) + u' '
                               + pickText(random, legalSuffixes);
                company.cnpj = newCnpj(random);
                company.personType = QStringLiteral("J");
                company.incideIpi = industry ? QStringLiteral("1") : QStringLiteral("0");
                company.commercial = !industry;
            }
        }
        m_companies.append(company);
    }
}

void Generator::writeFirmDocuments()
{
    RowInserter lines = documentLines();
    const QDate first(2026, 1, 1);
    int document = 0;
    for (int month = 0; month < m_options.months; ++month) {
        const QDate monthStart = first.addMonths(month);
        // Entered within the month: issued up to five days before its end.
        const qint64 issueSpan = monthStart.daysInMonth() - 5;
        for (const CompanyRow &company : std::as_const(m_companies)) {
            if (company.monthlyDocuments == 0)
                continue;
            const qint64 count = std::max<qint64>(
                1, company.monthlyDocuments * m_random.between(85, 115) / 100);
            for (qint64 i = 0; i < count; ++i)
                writeDocument(lines, ++document, company, monthStart, issueSpan);
        }
    }
    lines.flush();
    m_documents = document;
}

// Term data for every client: its own address and people, signed by one of the firm's
// accountants (a few accountants share the clients).
void Generator::writeFirmTermData()
{
    static constexpr const char16_t *streets[] = {
        u"Rua XV de Novembro", u"Avenida Brasil",   u"Rua Sete de Setembro", u"Rua Tiradentes",
        u"Avenida Getúlio Vargas", u"Rua Marechal Deodoro", u"Rua Santos Dumont",
        u"Avenida Independência",
    };
    static constexpr const char16_t *districts[] = { u"Centro", u"Jardim América", u"Vila Nova",
                                                     u"Distrito Industrial", u"Bela Vista" };
    Random random(m_options.seed ^ 0x636f6e7461646f72ull);
    struct Accountant
    {
        QString name;
        QString cpf;
        QString crc;
    };
    QList<Accountant> accountants;
    const int accountantCount = std::clamp((m_options.companies + 99) / 100, 1, 12);
    for (int i = 0; i < accountantCount; ++i)
        accountants.append({ personName(random),
                             newCpf(random),
                             QStringLiteral("1SP") + random.digits(6) + QStringLiteral("/O-")
                                 + random.digits(1) });
    struct People
    {
        QString responsible;
        QString responsibleCpf;
        qsizetype accountant;
    };
    QHash<QString, People> peopleByCnpj;
    RowInserter terms = termDataRows();
    for (const CompanyRow &company : std::as_const(m_companies)) {
        const QString address = pickText(random, streets) + QStringLiteral(", ")
                                + QString::number(random.between(10, 3999))
                                + QStringLiteral(" - ") + pickText(random, districts);
        const QString postalCode = random.digits(8);
        const QString nire = ibgeStateCode(company.uf)
                             + (company.personType == u"F" ? u'1' : u'2') + random.digits(8);
        const QDate nireDate = QDate(1990, 1, 1).addDays(random.between(0, 30 * 365));
        auto people = peopleByCnpj.constFind(company.cnpj);
        if (people == peopleByCnpj.cend()) {
            People drawn;
            std::tie(drawn.responsible, drawn.responsibleCpf) = responsiblePerson(random, company);
            drawn.accountant = qsizetype(random.between(0, accountants.size() - 1));
            people = peopleByCnpj.insert(company.cnpj, drawn);
        }
        const Accountant &accountant = accountants.at(people->accountant);
        const QString city = QString::fromUtf16(firmState(company.uf).city);
        terms.add({ company.code,
                    address,
                    city,
                    company.uf,
                    postalCode,
                    nire,
                    nireDate,
                    people->responsible,
                    people->responsibleCpf,
                    accountant.name,
                    accountant.crc,
                    accountant.cpf,
                    city });
    }
    terms.flush();
}

} // namespace

void DemoData::validate(const DemoOptions &options)
{
    if (options.documents < 1 || options.documents > 10'000'000)
        throw Error(QStringLiteral("Número de documentos inválido: %1 (use de 1 a 10000000).")
                        .arg(options.documents));
    if (options.companies < 0 || options.companies > MaxCompanies)
        throw Error(QStringLiteral("Número de empresas inválido: %1 (use de 1 a %2).")
                        .arg(options.companies)
                        .arg(MaxCompanies));
    if (options.months < 1 || options.months > 6)
        throw Error(
            QStringLiteral("Número de meses inválido: %1 (use de 1 a 6).").arg(options.months));
}

qint64 DemoData::fill(QSqlDatabase &database, const DemoOptions &options)
{
    validate(options);
    return Generator(database, options).run();
}

} // namespace koral
