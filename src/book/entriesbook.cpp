#include "entriesbook.h"

#include "base/dates.h"
#include "base/error.h"
#include "base/formatfloat.h"
#include "bookrun.h"
#include "db/databaseroutines.h"
#include "engine/bandbuilder.h"
#include "engine/rendercontext.h"

namespace koral {

namespace {

constexpr double FullWidth = 197.644;
const QString Silver = QStringLiteral("#c0c0c0");
const QString TaxMask = QStringLiteral(",0.00;-,0.00");
const QString ValueMask = QStringLiteral("#,0.00;(#,0.00)");
const QString CarriedMask = QStringLiteral("###,###,##0.00");
const QString SubstMask = QStringLiteral("#,0.00;-#,0.00");
const QString CnpjMask = QStringLiteral("99.999.999/9999-99;0;_");

// A label whose right edge is given, as the layout places right-aligned captions.
Label *labelEndingAt(Band &band,
                     const QString &name,
                     double right,
                     double top,
                     const QString &caption,
                     const FontSpec &font)
{
    return addLabel(band, name, right - 40, top, 40, caption, font, Qt::AlignRight);
}

DataField *field(Band &band,
                 const QString &name,
                 double left,
                 double top,
                 double width,
                 const QString &fieldName,
                 const FontSpec &font,
                 Qt::Alignment alignment = Qt::AlignLeft,
                 const QString &numberMask = QString())
{
    auto *data = band.add<DataField>(
        name, QRectF(left, top, width, textHeight(font.pointSize)), fieldName, font, alignment);
    data->numberMask = numberMask;
    return data;
}

void horizontal(Band &band, double left, double top, double width)
{
    addHorizontal(band, left, top, width);
}

Line *vertical(Band &band, double left, double top, double height)
{
    return addVertical(band, left, top, height);
}

// The column grid of the book: left edges, and the headings' top and bottom rows.
struct Column
{
    double left;
    const char16_t *top;
    const char16_t *bottom;
};

constexpr Column BookColumns[] = {
    { 0, u"DATA", u"ENTRADA" },
    { 11.906, nullptr, u"ESP" },
    { 17.992, nullptr, u"SERIE" },
    { 24.342, u"NUMERO", u"DOCUMENTO" },
    { 36.513, u"DATA", u"DOCUMENTO" },
    { 48.683, u"CODIGO", u"EMITENTE" },
    { 69.586, nullptr, u"UF" },
    { 73.819, u"VALOR", u"CONTABIL" },
    { 92.075, nullptr, u"CFOP" },
    { 98.425, u"ICMS", u"IPI" },
    { 103.981, u"BASE", u"CALCULO" },
    { 121.709, nullptr, u"ALIQ" },
    { 127.529, u"IMPOSTO", u"CREDITADO" },
    { 139.436, nullptr, u"ISENTAS" },
    { 155.575, nullptr, u"OUTRAS" },
    { 172.244, nullptr, u"OBSERVAÇÃO" },
};

// Column separators and headings of the book from the heading box's top; the separators of the
// tax columns reach bodyBottom when it is given (the no-movement page).
void bookHeadings(Band &band,
                  double boxTop,
                  double separatorBottom,
                  double topRow,
                  double bottomRow,
                  double observationRow)
{
    const FontSpec font = arial(5, true);
    const size_t count = std::size(BookColumns);
    for (size_t i = 0; i < count; ++i) {
        const Column &column = BookColumns[i];
        const double right = i + 1 < count ? BookColumns[i + 1].left : FullWidth;
        vertical(band, column.left, boxTop, separatorBottom - boxTop);
        // The ICMS / IPI heading stands right-aligned over its column.
        const Qt::Alignment alignment = i == 9 ? Qt::AlignRight : Qt::AlignHCenter;
        const double width = right - column.left - (i == 9 ? 0.5 : 0);
        if (column.top)
            addLabel(band,
                     QString(),
                     column.left,
                     topRow,
                     width,
                     QString::fromUtf16(column.top),
                     font,
                     alignment);
        const double row = i == 15 ? observationRow : bottomRow;
        addLabel(band,
                 QString(),
                 column.left,
                 row,
                 width,
                 QString::fromUtf16(column.bottom),
                 font,
                 alignment);
    }
    vertical(band, FullWidth, boxTop, separatorBottom - boxTop);
}

// The running sum of the footer, remembering what it printed last for the next page's header.
class CarriedSum : public RunningSum
{
public:
    using RunningSum::RunningSum;
    double printed = 0;
    void render(RenderContext &context,
                double top,
                double bandHeight,
                QList<PageCommand> &out) override
    {
        printed = value(context);
        RunningSum::render(context, top, bandHeight, out);
    }
};

// Takes the period totals from the first document row printed: voided ranges carry 0 in them.
class PeriodTotalsReader : public Component
{
public:
    explicit PeriodTotalsReader(EntriesBook &book)
        : Component(QStringLiteral("PeriodTotalsReader"), QRectF())
        , m_book(book)
    { }
    void render(RenderContext &context, double, double, QList<PageCommand> &) override
    {
        if (!context.value(nullptr, QStringLiteral("ID_INUTILIZACAO_NFE")).isNull())
            return;
        const auto number = [&](const char16_t *name) {
            return context.value(nullptr, QString::fromUtf16(name)).toDouble();
        };
        m_book.notePeriodTotals({ number(u"TOTAL_BASE_ICMS"),
                                  number(u"TOTAL_ICMS"),
                                  number(u"TOTAL_ICMS_ISENTAS"),
                                  number(u"TOTAL_ICMS_OUTRAS"),
                                  number(u"TOTAL_BASE_IPI"),
                                  number(u"TOTAL_IPI"),
                                  number(u"TOTAL_IPI_ISENTAS"),
                                  number(u"TOTAL_IPI_OUTRAS"),
                                  number(u"TOTAL_ICMS_DIFERENCIAL"),
                                  number(u"TOTAL_ICMS_ST") });
    }

private:
    EntriesBook &m_book;
};

// Adds a value read from a row to a total, once per printed row of a child report.
class RowAdder : public Component
{
public:
    RowAdder(QString fieldName, double &total)
        : Component(QString(), QRectF())
        , m_field(std::move(fieldName))
        , m_total(total)
    { }
    void render(RenderContext &context, double, double, QList<PageCommand> &) override
    {
        m_total += context.value(nullptr, m_field).toDouble();
    }

private:
    QString m_field;
    double &m_total;
};

} // namespace

// The tax lines of the document the book is printing, bound from the book's row: the engine
// may already have read the rows after it.
class TaxLinesPipeline : public DataPipeline
{
public:
    explicit TaxLinesPipeline(BookRun &run)
        : m_run(run)
        , m_rows(run.Q_RelatorioDetalhe)
    { }
    void open(const RowView *master) override
    {
        m_run.openTaxLines(master ? master->value(QStringLiteral("ID_NOTA_FISCAL")) : QVariant(),
                           master ? master->value(QStringLiteral("ID_INUTILIZACAO_NFE"))
                                  : QVariant());
        m_rows.open(nullptr);
        setFields(m_rows.fieldNames());
    }
    bool fetch(QList<QVariant> &row) override { return m_rows.fetch(row); }
    QStringList fieldNames() const override { return m_rows.fieldNames(); }

private:
    BookRun &m_run;
    QueryPipeline m_rows;
};

EntriesBook::EntriesBook(BookRun &run)
    : m_run(run)
    , ppBDEPipeline1(run.Q_Relatorio)
    , ppDBPipelineDetalhe(std::make_unique<TaxLinesPipeline>(run))
    , ppBDEPipelineCFOP(run.Q_CFOP)
    , ppBDEPipelineUF(run.Q_UF)
    , ppBDEPipelineSubst(run.Q_Subst)
    , BDESemMovimentacao(run.Q_SemMovimentacao)
{
    buildBook();
    buildNoMovement();
}

EntriesBook::~EntriesBook() = default;

QString EntriesBook::period() const
{
    const BookRequest &request = m_run.request();
    return DateToStr(request.dataInicial) + QStringLiteral(" a ") + DateToStr(request.dataFinal);
}

void EntriesBook::notePeriodTotals(const PeriodTotals &totals)
{
    if (m_totalsSeen)
        return;
    m_totals = totals;
    m_totalsSeen = true;
}

void EntriesBook::readConfiguration()
{
    // Without them no page can be numbered: the report stops before its first page.
    const auto value = [](const QString &column) {
        const TaggedValue read = ValorConfiguracao(column);
        const QString where = QStringLiteral("KORAL.CONFIG_KORAL.") + column.toUpper();
        if (read.isNull() || read.isEmpty())
            throw Error(QStringLiteral("Configuração do livro de entradas ausente: %1 não tem "
                                       "valor (a tabela não tem linha ou a coluna está vazia).")
                            .arg(where));
        try {
            return read.toDouble();
        } catch (const Error &) {
            throw Error(QStringLiteral("Configuração do livro de entradas inválida: %1 = '%2' "
                                       "não é um número.")
                            .arg(where, read.toText()));
        }
    };
    const double pagesPerBook = value(QStringLiteral("numero_pagina_livro_entrada"));
    const double firstPage = value(QStringLiteral("pagina_inicial_livro_entrada"));
    numbering.startReport(pagesPerBook, firstPage);
}

void EntriesBook::prepare()
{
    const BookRequest &request = m_run.request();
    numbering.startRun(m_run.livro_rel, m_run.folha_inicio_rel);
    pplblPeriodo1->caption = period();
    pplblPeriodo2->caption = period();
    pplblPeriodo3->caption = period();
    ppLblPeriodoSemMovimentacao->caption = period();
    for (Component *ipi : std::initializer_list<Component *> { pplbTotalIPI,
                                                               ppDBTotalBaseIPI,
                                                               ppDBTotalIPI,
                                                               ppDBTotalIPIIsentas,
                                                               ppDBTotalIPIOutras,
                                                               pplbTotalIPI2 })
        ipi->visible = m_run.incideIpi;
    ppSubReportSubs->visible = request.substituicaoTributaria;
    ppSubReportUF->visible = request.resumoUf;
    ppSubReportCFOP->visible = request.resumoCfop;
    ppReport1.groups.front()->breakField = m_run.groupBreakField;
}

Report &EntriesBook::report()
{
    return m_run.Q_Relatorio.active() && !m_run.Q_Relatorio.isEmpty() ? ppReport1
                                                                      : RB_SemMovimentacao;
}

// --- the book

void EntriesBook::buildBook()
{
    Report &r = ppReport1;
    r.pipeline = &ppBDEPipeline1;
    r.textFileFields = { QStringLiteral("DATA_SAIDA_ENTRADA"),
                         QStringLiteral("ESPECIE"),
                         QStringLiteral("SERIE"),
                         QStringLiteral("DOCUMENTO"),
                         QStringLiteral("DATA_EMISSAO"),
                         QStringLiteral("UF"),
                         QStringLiteral("VALOR_CONTABIL"),
                         QStringLiteral("RAZAO_SOCIAL_EMITENTE"),
                         QStringLiteral("CHAVE_ACESSO"),
                         QStringLiteral("CPF_CNPJ"),
                         QStringLiteral("CFOP"),
                         QStringLiteral("OBSERVACOES_LIVROS"),
                         QStringLiteral("RG_INSCRICAO") };
    r.beforePrint = [this] {
        readConfiguration();
        m_run.taxLinesFollowRows = false;
        m_totals = {};
        m_totalsSeen = false;
    };

    Band *header = r.addBand(
        &Report::pageHeader, QStringLiteral("ppHeaderBand1"), Band::Kind::PageHeader, 31.221);
    buildPageHeader(*header);
    header->beforePrint = [this] {
        ppHeaderBand1BeforePrint();
    };

    Group *documents = r.addGroup(QStringLiteral("ppGroup1"), QStringLiteral("CGC"));
    documents->header
        = std::make_unique<Band>(QStringLiteral("ppGroupHeaderBand1"), Band::Kind::GroupHeader, 0);
    documents->footer = std::make_unique<Band>(
        QStringLiteral("ppGroupFooterBand1"), Band::Kind::GroupFooter, 24.077);
    buildTotals(*documents->footer);
    documents->footer->beforePrint = [this] {
        ppGroupFooterBand1BeforePrint();
    };

    Group *document = r.addGroup(QStringLiteral("ppGroup2"), QStringLiteral("ID_NOTA_FISCAL"));
    document->keepTogether = true;
    document->header
        = std::make_unique<Band>(QStringLiteral("ppGroupHeaderBand2"), Band::Kind::GroupHeader, 0);
    document->footer = std::make_unique<Band>(
        QStringLiteral("ppGroupFooterBand2"), Band::Kind::GroupFooter, 0.265);
    horizontal(*document->footer, 0, 0, FullWidth);

    Band *detail
        = r.addBand(&Report::detail, QStringLiteral("ppDetailBand1"), Band::Kind::Detail, 10.319);
    buildDetail(*detail);

    ppFooterBand1 = r.addBand(
        &Report::pageFooter, QStringLiteral("ppFooterBand1"), Band::Kind::PageFooter, 4.498);
    ppFooterBand1->add<Shape>(
        QStringLiteral("ppShape2"), QRectF(0, 0, FullWidth, 4.498), QColor(Silver));
    addLabel(*ppFooterBand1,
             QStringLiteral("ppLabel40"),
             70.644,
             1.058,
             20,
             QStringLiteral("Valor à Transportar"),
             arial(6, true));
    auto *carried
        = ppFooterBand1->add<CarriedSum>(QStringLiteral("ppDBCalc15"),
                                         QRectF(91.281, 1.058, 121.179 - 91.281, textHeight(6)),
                                         QStringLiteral("VALOR_CONTABIL"),
                                         arial(6, true));
    carried->numberMask = CarriedMask;
    ppFooterBand1->afterPrint = [this, carried] {
        pplblVlrTransp->caption = FormatFloat(CarriedMask, carried->printed);
    };

    // The summaries start pages of their own; the band itself prints nothing, so it takes no
    // room that could push an empty page of the book before them.
    Band *summary
        = r.addBand(&Report::summary, QStringLiteral("ppSummaryBand1"), Band::Kind::Summary, 0);
    ppSubReportUF = summary->add<SubReport>(
        QStringLiteral("ppSubReportUF"), QRectF(0, 0, FullWidth, 0), SubReport::Mode::Section);
    ppSubReportUF->report = buildSummary(true);
    ppSubReportCFOP = summary->add<SubReport>(QStringLiteral("ppSubReportCFOP"),
                                              QRectF(0, 5.819, FullWidth, 0),
                                              SubReport::Mode::Section);
    ppSubReportCFOP->report = buildSummary(false);
}

namespace {

// The heading of the book's pages and of the no-movement page: frame, title, the company's name,
// CNPJ and registration from the fields given, and the period, book and page labels.
struct BookHeading
{
    Label *period;
    Label *book;
    Label *page;
};

BookHeading bookHeading(Band &band,
                        double frameBottom,
                        const QStringList &companyFields,
                        const QStringList &labelNames)
{
    horizontal(band, 0, 0, 197.38);
    vertical(band, 0, 0, frameBottom);
    vertical(band, FullWidth, 0, frameBottom);
    addLabel(band,
             QStringLiteral("ppLabel1"),
             0,
             0.794,
             FullWidth,
             QStringLiteral("Registro de Entradas"),
             arial(12, true),
             Qt::AlignHCenter);
    const FontSpec font = arial(8);
    addLabel(band, QString(), 1.323, 6.615, 13, QStringLiteral("Empresa:"), font);
    field(band, QString(), 14.552, 6.615, 80.169, companyFields.at(0), font);
    labelEndingAt(band, QString(), 13.505, 10.848, QStringLiteral("CNPJ:"), font);
    field(band, QString(), 14.552, 10.848, 37, companyFields.at(1), font)->editMask = CnpjMask;
    addLabel(band, QString(), 52.123, 10.848, 25, QStringLiteral("Inscrição Estadual:"), font);
    field(band, QString(), 77.258, 10.848, 33, companyFields.at(2), font);
    addLabel(band, QString(), 110.861, 10.848, 12, QStringLiteral("Período:"), font);
    addLabel(band, QString(), 157.692, 10.848, 8, QStringLiteral("Livro:"), font);
    return { addLabel(band, labelNames.at(0), 122.767, 10.848, 34.5, QString(), font),
             addLabel(band,
                      labelNames.at(1),
                      165.894,
                      10.848,
                      176.096 - 165.894,
                      QString(),
                      font,
                      Qt::AlignRight),
             addLabel(band, labelNames.at(2), 177.536, 10.848, 20, QString(), font) };
}

} // namespace

void EntriesBook::buildPageHeader(Band &band)
{
    const BookHeading heading = bookHeading(band,
                                            26.458,
                                            { QStringLiteral("RAZAO_SOCIAL"),
                                              QStringLiteral("CGC"),
                                              QStringLiteral("INSCRICAO_ESTADUAL") },
                                            { QStringLiteral("pplblPeriodo1"),
                                              QStringLiteral("pplblNumLivro"),
                                              QStringLiteral("pplblFolha") });
    pplblPeriodo1 = heading.period;
    pplblNumLivro = heading.book;
    pplblFolha = heading.page;
    horizontal(band, 0, 17.198, FullWidth);
    horizontal(band, 0, 26.723, FullWidth);
    bookHeadings(band, 17.198, 26.458, 19.050, 22.225, 21.960);
    ppShape1 = band.add<Shape>(
        QStringLiteral("ppShape1"), QRectF(0, 26.458, FullWidth, 4.763), QColor(Silver));
    pplblTransp = addLabel(band,
                           QStringLiteral("pplblTransp"),
                           69.056,
                           26.458 + 1.058,
                           21,
                           QStringLiteral("Valor de Transporte"),
                           arial(6, true));
    pplblVlrTransp = addLabel(band,
                              QStringLiteral("pplblVlrTransp"),
                              90.488,
                              26.458 + 1.058,
                              121.180 - 90.488,
                              QString(),
                              arial(6, true),
                              Qt::AlignRight);
}

void EntriesBook::buildDetail(Band &band)
{
    for (double x : { 0.0,
                      48.683,
                      69.586,
                      73.819,
                      92.075,
                      98.425,
                      103.981,
                      121.709,
                      127.529,
                      139.436,
                      155.575,
                      172.244,
                      FullWidth })
        vertical(band, x, 0, 10.319)->followsBandHeight = true;
    const FontSpec six = arial(6);
    const FontSpec five = arial(5);
    field(band,
          QStringLiteral("ppDBText4"),
          0.794,
          1.058,
          11,
          QStringLiteral("DATA_SAIDA_ENTRADA"),
          six);
    field(band, QStringLiteral("ppDBText5"), 12.965, 1.058, 5, QStringLiteral("ESPECIE"), six);
    field(band,
          QStringLiteral("ppDBText6"),
          19.579,
          1.058,
          24.871 - 19.579,
          QStringLiteral("SERIE"),
          six,
          Qt::AlignHCenter);
    field(band,
          QStringLiteral("ppDBText7"),
          24.342,
          1.058,
          35.983 - 24.342,
          QStringLiteral("DOCUMENTO"),
          six,
          Qt::AlignRight);
    field(band,
          QStringLiteral("ppDBText8"),
          37.835,
          1.058,
          10.8,
          QStringLiteral("DATA_EMISSAO"),
          six);
    field(band, QStringLiteral("ppDBText9"), 49.477, 1.058, 20, QStringLiteral("CPF_CNPJ"), six);
    field(band, QStringLiteral("ppDBText10"), 70.379, 1.058, 3.4, QStringLiteral("UF"), six);
    field(band,
          QStringLiteral("ppDBText11"),
          74.083,
          1.058,
          91.546 - 74.083,
          QStringLiteral("VALOR_CONTABIL"),
          six,
          Qt::AlignRight,
          ValueMask);
    field(band,
          QStringLiteral("ppDBText12"),
          0.794,
          4.498,
          47.096,
          QStringLiteral("RAZAO_SOCIAL_EMITENTE"),
          five);
    field(
        band, QStringLiteral("ppDBText13"), 49.477, 4.763, 20, QStringLiteral("RG_INSCRICAO"), six);
    field(band,
          QStringLiteral("ppDBText14"),
          0.795,
          7.144,
          47.096,
          QStringLiteral("CHAVE_ACESSO"),
          five);
    band.add<Memo>(QStringLiteral("ppDBMemo1"),
                   QRectF(173.038, 1.058, 23.283, textHeight(5)),
                   QStringLiteral("OBSERVACOES_LIVROS"),
                   five);
    auto *region = band.add<Region>(QStringLiteral("ppRegion1"), QRectF(92.075, 0, 80.433, 0));
    auto *taxLines = region->add<SubReport>(
        QStringLiteral("ppSubReport1"), QRectF(0, 1.058, 80.433, 0), SubReport::Mode::Inline);
    taxLines->report = buildTaxLines();
    // The document's CFOP codes go to the text file only.
    field(band, QStringLiteral("ppDBTextCFOP"), 77.265, 4.760, 0, QStringLiteral("CFOP"), six)
        ->visible
        = false;
    band.add<PeriodTotalsReader>(*this);
}

std::unique_ptr<Report> EntriesBook::buildTaxLines()
{
    auto child = std::make_unique<Report>(QStringLiteral("ppChildReport1"));
    child->pipeline = ppDBPipelineDetalhe.get();
    Group *cfop = child->addGroup(QStringLiteral("ppGroup3"), QStringLiteral("CFOP"));
    cfop->header
        = std::make_unique<Band>(QStringLiteral("ppGroupHeaderBand3"), Band::Kind::GroupHeader, 0);
    cfop->footer
        = std::make_unique<Band>(QStringLiteral("ppGroupFooterBand3"), Band::Kind::GroupFooter, 0);
    Band *line = child->addBand(
        &Report::detail, QStringLiteral("ppDetailBand2"), Band::Kind::Detail, 2.646);
    const FontSpec six = arial(6);
    ppDBTxtCFOP
        = field(*line, QStringLiteral("ppDBTxtCFOP"), 0.794, 0, 5.5, QStringLiteral("CFOP"), six);
    field(*line, QStringLiteral("ppDBText15"), 7.144, 0.265, 4.5, QStringLiteral("TIPO"), arial(5));
    field(*line,
          QStringLiteral("ppDBText16"),
          14.023,
          0,
          29.104 - 14.023,
          QStringLiteral("BASE_CALCULO"),
          six,
          Qt::AlignRight,
          TaxMask);
    field(*line,
          QStringLiteral("ppDBText17"),
          29.898,
          0,
          35.454 - 29.898,
          QStringLiteral("ALIQUOTA"),
          six,
          Qt::AlignRight,
          ValueMask);
    field(*line,
          QStringLiteral("ppDBText18"),
          35.190,
          0,
          46.832 - 35.190,
          QStringLiteral("VALOR_IMPOSTO"),
          six,
          Qt::AlignRight,
          TaxMask);
    field(*line,
          QStringLiteral("ppDBText19"),
          47.361,
          0,
          63.236 - 47.361,
          QStringLiteral("VALOR_ISENTAS"),
          six,
          Qt::AlignRight,
          TaxMask);
    field(*line,
          QStringLiteral("ppDBText20"),
          63.500,
          0,
          79.640 - 63.500,
          QStringLiteral("VALOR_OUTRAS"),
          six,
          Qt::AlignRight,
          TaxMask);
    // The CFOP prints on the first line of each CFOP only.
    cfop->header->afterPrint = [this] {
        ppDBTxtCFOP->visible = true;
    };
    line->afterPrint = [this] {
        ppDBTxtCFOP->visible = false;
    };
    return child;
}

void EntriesBook::buildTotals(Band &band)
{
    band.add<Shape>(QStringLiteral("ppShape3"), QRectF(0, 0, FullWidth, 16.669));
    const FontSpec font = arial(5, true);
    auto figure = [&](const QString &name,
                      double left,
                      double right,
                      double top,
                      double PeriodTotals::*member) {
        Label *value
            = addLabel(band, name, left, top, right - left, QString(), font, Qt::AlignRight);
        if (member)
            m_totalLabels.emplace_back(value, member);
        return value;
    };
    labelEndingAt(
        band, QStringLiteral("ppLabel41"), 34.660, 1.588, QStringLiteral("Total Notas"), font);
    field(band,
          QStringLiteral("ppDBText21"),
          34.925,
          1.588,
          47.890 - 34.925,
          QStringLiteral("TOTAL_NOTAS"),
          font,
          Qt::AlignRight);
    field(band,
          QStringLiteral("ppDBText22"),
          60.854,
          1.588,
          91.017 - 60.854,
          QStringLiteral("TOTAL_VALOR_CONTABIL_GERAL"),
          font,
          Qt::AlignRight,
          TaxMask);
    labelEndingAt(band, QStringLiteral("ppLabel42"), 103.399, 1.588, QStringLiteral("ICMS"), font);
    figure(QStringLiteral("ppDBTotalBaseICMS"), 103.717, 120.650, 1.588, &PeriodTotals::baseIcms);
    figure(QStringLiteral("ppDBTotalICMS"), 121.973, 139.171, 1.588, &PeriodTotals::icms);
    figure(QStringLiteral("ppDBTotalICMSIsentas"),
           140.229,
           155.310,
           1.588,
           &PeriodTotals::icmsIsentas);
    figure(
        QStringLiteral("ppDBTotalICMSOutras"), 156.634, 172.244, 1.588, &PeriodTotals::icmsOutras);

    pplbTotalIPI = labelEndingAt(
        band, QStringLiteral("pplbTotalIPI"), 103.272, 4.763, QStringLiteral("IPI"), font);
    ppDBTotalBaseIPI = figure(
        QStringLiteral("ppDBTotalBaseIPI"), 103.981, 120.650, 4.763, &PeriodTotals::baseIpi);
    ppDBTotalIPI
        = figure(QStringLiteral("ppDBTotalIPI"), 121.973, 139.171, 4.763, &PeriodTotals::ipi);
    ppDBTotalIPIIsentas = figure(
        QStringLiteral("ppDBTotalIPIIsentas"), 140.229, 155.310, 4.763, &PeriodTotals::ipiIsentas);
    ppDBTotalIPIOutras = figure(
        QStringLiteral("ppDBTotalIPIOutras"), 156.634, 172.244, 4.763, &PeriodTotals::ipiOutras);

    labelEndingAt(band,
                  QStringLiteral("ppLabel43"),
                  103.198,
                  8.467,
                  QStringLiteral("Diferêncial Aliquota"),
                  font);
    figure(
        QStringLiteral("ppDBTotalDifal"), 104.246, 120.650, 8.467, &PeriodTotals::icmsDiferencial);
    labelEndingAt(band,
                  QStringLiteral("ppLabel44"),
                  103.081,
                  11.642,
                  QStringLiteral("Substituição Tributária"),
                  font);
    figure(QStringLiteral("ppDBTotalST"), 103.981, 120.650, 11.642, &PeriodTotals::icmsSt);

    ppSubReportSubs = band.add<SubReport>(
        QStringLiteral("ppSubReportSubs"), QRectF(0, 20.373, 101.071, 0), SubReport::Mode::Inline);
    ppSubReportSubs->report = buildSubstitutionTable();
}

std::unique_ptr<Report> EntriesBook::buildSubstitutionTable()
{
    auto child = std::make_unique<Report>(QStringLiteral("ppChildReportSubs"));
    child->pipeline = &ppBDEPipelineSubst;
    constexpr double Width = 101.071;
    Band *title
        = child->addBand(&Report::title, QStringLiteral("ppTitleBand1"), Band::Kind::Title, 13.494);
    title->add<Shape>(QString(), QRectF(0, 0, Width, 13.494));
    addLabel(*title,
             QStringLiteral("ppLabel50"),
             2.117,
             2.910,
             98.690 - 2.117,
             QStringLiteral("DEMOSTRATIVO ICMS SUBSTITUIÇÃO TRIBUTÁRIA POR CFOP"),
             arial(8, true),
             Qt::AlignHCenter);
    horizontal(*title, 0, 6.879, Width);
    addLabel(*title,
             QStringLiteral("ppLabel51"),
             16.404,
             9.260,
             9,
             QStringLiteral("CFOP"),
             arial(7, true));
    addLabel(*title,
             QStringLiteral("ppLabel52"),
             55.827,
             9.260,
             17,
             QStringLiteral("Base Cálculo"),
             arial(7, true));
    addLabel(*title,
             QStringLiteral("ppLabel53"),
             88.636,
             8.996,
             12,
             QStringLiteral("ICMS ST"),
             arial(7, true));
    vertical(*title, 25.400, 6.879, 13.494 - 6.879);
    vertical(*title, 73.290, 6.879, 13.494 - 6.879);
    title->beforePrint = [this] {
        m_substBase = 0;
        m_substIcms = 0;
    };

    Band *row = child->addBand(
        &Report::detail, QStringLiteral("ppDetailBand3"), Band::Kind::Detail, 4.233);
    row->add<Shape>(QString(), QRectF(0, 0, Width, 4.233));
    vertical(*row, 25.400, 0, 4.233);
    vertical(*row, 73.290, 0, 4.233);
    const FontSpec eight = arial(8);
    field(*row,
          QStringLiteral("ppDBText60"),
          6.085,
          0.5,
          23.283 - 6.085,
          QStringLiteral("CFOP"),
          eight,
          Qt::AlignRight);
    field(*row,
          QStringLiteral("ppDBText61"),
          53.975,
          0.5,
          71.173 - 53.975,
          QStringLiteral("BASE_CALCULO"),
          eight,
          Qt::AlignRight,
          SubstMask);
    field(*row,
          QStringLiteral("ppDBText62"),
          81.492,
          0.5,
          98.690 - 81.492,
          QStringLiteral("ICMS"),
          eight,
          Qt::AlignRight,
          SubstMask);
    row->add<RowAdder>(QStringLiteral("BASE_CALCULO"), m_substBase);
    row->add<RowAdder>(QStringLiteral("ICMS"), m_substIcms);

    Band *total = child->addBand(
        &Report::summary, QStringLiteral("ppSummaryBand2"), Band::Kind::Summary, 4.498);
    total->add<Shape>(QString(), QRectF(0, 0, Width, 4.498));
    vertical(*total, 25.400, 0, 4.498);
    vertical(*total, 73.290, 0, 4.498);
    addLabel(*total,
             QStringLiteral("ppLabel54"),
             0,
             0.6,
             23.284,
             QStringLiteral("Total"),
             arial(8, true),
             Qt::AlignRight);
    m_substBaseTotal = addLabel(*total,
                                QStringLiteral("ppDBCalcSubsBase"),
                                53.975,
                                0.6,
                                71.173 - 53.975,
                                QString(),
                                arial(8, true),
                                Qt::AlignRight);
    m_substIcmsTotal = addLabel(*total,
                                QStringLiteral("ppDBCalcSubsIcms"),
                                81.492,
                                0.6,
                                98.690 - 81.492,
                                QString(),
                                arial(8, true),
                                Qt::AlignRight);
    total->beforePrint = [this] {
        m_substBaseTotal->caption = FormatFloat(SubstMask, m_substBase);
        m_substIcmsTotal->caption = FormatFloat(SubstMask, m_substIcms);
    };
    return child;
}

// The summary by state or by CFOP: a section of pages of its own, numbered as the book's.
std::unique_ptr<Report> EntriesBook::buildSummary(bool byState)
{
    auto child = std::make_unique<Report>(byState ? QStringLiteral("ppChildReportUF")
                                                  : QStringLiteral("ppChildReportCFOP"));
    child->pipeline = byState ? &ppBDEPipelineUF : &ppBDEPipelineCFOP;
    // The two sections place their header texts a little apart.
    const double shift = byState ? 0 : 2.116;
    const double rowTop = byState ? 10.319 : 10.054;
    Band *header = child->addBand(&Report::pageHeader,
                                  byState ? QStringLiteral("ppHeaderBand2")
                                          : QStringLiteral("ppHeaderBand3"),
                                  Band::Kind::PageHeader,
                                  byState ? 34.925 : 34.660);
    const double headingTop = byState ? 30.692 : 30.427;
    const double boxTop = headingTop - 4.5;
    horizontal(*header, 0, 0, FullWidth);
    vertical(*header, 0, 0, header->height);
    vertical(*header, FullWidth, 0, header->height);
    addLabel(*header,
             QString(),
             0,
             1.058,
             FullWidth,
             QStringLiteral("Registro de Entradas"),
             arial(12, true),
             Qt::AlignHCenter);
    const FontSpec eight = arial(8);
    const double companyTop = byState ? 6.879 : 6.615;
    addLabel(*header, QString(), 4.763 + shift, companyTop, 13, QStringLiteral("Empresa:"), eight);
    field(*header, QString(), 17.992 + shift, companyTop, 80, QStringLiteral("RAZAO_SOCIAL"), eight)
        ->pipeline
        = &ppBDEPipeline1;
    labelEndingAt(*header, QString(), 16.944 + shift, rowTop, QStringLiteral("CNPJ:"), eight);
    DataField *cnpj
        = field(*header, QString(), 17.992 + shift, rowTop, 37, QStringLiteral("CGC"), eight);
    cnpj->pipeline = &ppBDEPipeline1;
    cnpj->editMask = CnpjMask;
    addLabel(*header,
             QString(),
             55.563 + shift,
             rowTop,
             25,
             QStringLiteral("Inscrição Estadual:"),
             eight);
    field(
        *header, QString(), 80.698 + shift, rowTop, 27, QStringLiteral("INSCRICAO_ESTADUAL"), eight)
        ->pipeline
        = &ppBDEPipeline1;
    addLabel(*header, QString(), 108.215 + shift, rowTop, 12, QStringLiteral("Período:"), eight);
    Label *periodLabel
        = addLabel(*header,
                   byState ? QStringLiteral("pplblPeriodo2") : QStringLiteral("pplblPeriodo3"),
                   119.592 + shift,
                   rowTop,
                   34.5,
                   QString(),
                   eight);
    addLabel(*header, QString(), 154.517 + shift, rowTop, 8, QStringLiteral("Livro:"), eight);
    Label *bookLabel
        = addLabel(*header,
                   byState ? QStringLiteral("pplblNumLivro2") : QStringLiteral("pplblNumLivro3"),
                   162.190 + shift,
                   rowTop,
                   14,
                   QString(),
                   eight);
    Label *pageLabel
        = addLabel(*header,
                   byState ? QStringLiteral("pplblFolha2") : QStringLiteral("pplblFolha3"),
                   177.007 + shift,
                   rowTop,
                   197.644 - 177.007 - shift,
                   QString(),
                   eight);
    if (byState) {
        pplblPeriodo2 = periodLabel;
        pplblNumLivro2 = bookLabel;
        pplblFolha2 = pageLabel;
    } else {
        pplblPeriodo3 = periodLabel;
        pplblNumLivro3 = bookLabel;
        pplblFolha3 = pageLabel;
    }
    addLabel(*header,
             QString(),
             0,
             byState ? 21.167 : 20.902,
             FullWidth,
             byState ? QStringLiteral("Demonstrativo de Entradas por Unidade de Federação")
                     : QStringLiteral("Demonstrativo de Entradas por CFOP"),
             arial(8, true),
             Qt::AlignHCenter);
    header->beforePrint = [this] {
        ppHeaderBand1BeforePrint();
    };

    struct SummaryColumn
    {
        double left;
        const char16_t *heading;
        const char16_t *field;
    };
    const double first = byState ? 9.525 : 11.642;
    const double d = first - 9.525; // the CFOP section's columns sit further right
    const SummaryColumn columns[] = {
        { 0, byState ? u"UF" : u"CFOP", byState ? u"UF" : u"CFOP" },
        { first, u"VALOR CONTABIL", u"VALOR_CONTABIL" },
        { 35.983 + d, u"BASE DE CALCULO", u"BASE_CALC_ICMS" },
        { 64.029 + d, u"IMPOSTO CREDITADO", u"VALOR_ICMS" },
        { 91.546 + d, u"ISENTAS", u"VALOR_ICMS_ISENTAS" },
        { 120.121 + d, u"OUTRAS", u"VALOR_ICMS_OUTRAS" },
        { 147.638 + d, u"IPI", u"VLR_IPI_ITEM" },
        { 172.773 + (byState ? 0 : 2.117), u"ICMS ST", u"VALOR_ICMS_ST" },
    };
    // The box over the four ICMS columns.
    horizontal(*header, columns[2].left, boxTop, columns[6].left - columns[2].left);
    vertical(*header, columns[2].left, boxTop, header->height - boxTop);
    vertical(*header, columns[6].left, boxTop, header->height - boxTop);
    addLabel(*header,
             QString(),
             byState ? 89.694 : 91.811,
             byState ? 26.194 : 25.929,
             8,
             QStringLiteral("ICMS"),
             arial(6, true));
    horizontal(*header, 0, headingTop - 0.8, FullWidth);

    const double rowHeight = byState ? 4.233 : 4.498;
    Band *detail = child->addBand(
        &Report::detail, QStringLiteral("ppDetailBand"), Band::Kind::Detail, rowHeight);
    Band *summary = child->addBand(&Report::summary,
                                   QStringLiteral("ppSummaryBand"),
                                   Band::Kind::Summary,
                                   byState ? 4.498 : 4.763);
    horizontal(*detail, 0, rowHeight, FullWidth);
    horizontal(*summary, 0, summary->height, FullWidth);
    addLabel(*summary,
             QString(),
             0.5,
             0.8,
             first - 1,
             QStringLiteral("Total"),
             arial(6, true),
             Qt::AlignHCenter);
    const size_t count = std::size(columns);
    for (size_t i = 0; i < count; ++i) {
        const double left = columns[i].left;
        const double right = i + 1 < count ? columns[i + 1].left : FullWidth;
        const QString name = QString::fromUtf16(columns[i].field);
        vertical(*header, left, headingTop - 0.8, header->height - headingTop + 0.8);
        vertical(*detail, left, 0, rowHeight);
        vertical(*summary, left, 0, summary->height);
        addLabel(*header,
                 QString(),
                 left,
                 headingTop,
                 right - left,
                 QString::fromUtf16(columns[i].heading),
                 arial(6, true),
                 Qt::AlignHCenter);
        if (i == 0) {
            field(*detail, QString(), left, 0.8, right - left, name, arial(6), Qt::AlignHCenter);
            continue;
        }
        field(*detail,
              QString(),
              left,
              0.8,
              right - left - 0.8,
              name,
              arial(6),
              Qt::AlignRight,
              TaxMask);
        auto *sum = summary->add<RunningSum>(
            QString(), QRectF(left, 0.8, right - left - 0.8, textHeight(6)), name, arial(6, true));
        sum->numberMask = byState && i == 5 ? CarriedMask : TaxMask;
    }
    vertical(*header, FullWidth, headingTop - 0.8, header->height - headingTop + 0.8);
    vertical(*detail, FullWidth, 0, rowHeight);
    vertical(*summary, FullWidth, 0, summary->height);
    return child;
}

// --- the numbering events

void EntriesBook::ppHeaderBand1BeforePrint()
{
    numbering.numberPage(ppReport1.absolutePageNumber);
    const bool firstPage = ppReport1.absolutePageNumber == 1;
    pplblTransp->visible = !firstPage;
    ppShape1->visible = !firstPage;
    pplblVlrTransp->visible = !firstPage;
    for (auto [book, page] : { std::pair { pplblNumLivro, pplblFolha },
                               std::pair { pplblNumLivro2, pplblFolha2 },
                               std::pair { pplblNumLivro3, pplblFolha3 } }) {
        book->caption = numbering.bookLabel();
        page->caption = numbering.pageLabel();
    }
    ppFooterBand1->visible = true;
}

void EntriesBook::ppGroupFooterBand1BeforePrint()
{
    // The page where the totals start ends with them, not with the carried value.
    ppFooterBand1->visible = false;
    for (const auto &[value, member] : m_totalLabels)
        value->caption = FormatFloat(TaxMask, m_totals.*member);
}

// --- the page of a period without movement

void EntriesBook::buildNoMovement()
{
    Report &r = RB_SemMovimentacao;
    r.pageSize = QSizeF(210.079, 294.641);
    r.pipeline = &BDESemMovimentacao;
    r.beforePrint = [this] {
        readConfiguration();
    };

    Band *header = r.addBand(
        &Report::pageHeader, QStringLiteral("ppHeaderBand4"), Band::Kind::PageHeader, 26.723);
    const BookHeading heading = bookHeading(*header,
                                            26.723,
                                            { QStringLiteral("RAZAO_SOCIAL_EMPRESA"),
                                              QStringLiteral("CNPJ_EMPRESA"),
                                              QStringLiteral("INSCRICAO_ESTADUAL_EMPRESA") },
                                            { QStringLiteral("ppLblPeriodoSemMovimentacao"),
                                              QStringLiteral("ppLblNumeroLivroSemMovimentacao"),
                                              QStringLiteral("ppLblFolhaSemMovimentacao") });
    ppLblPeriodoSemMovimentacao = heading.period;
    ppLblNumeroLivroSemMovimentacao = heading.book;
    ppLblFolhaSemMovimentacao = heading.page;
    horizontal(*header, 0, 16.933, FullWidth);
    horizontal(*header, 0, 26.723, FullWidth);
    bookHeadings(*header, 16.933, 26.723, 18.785, 21.960, 21.960);
    header->beforePrint = [this] {
        ppHeaderBand4BeforePrint();
    };

    Band *body
        = r.addBand(&Report::detail, QStringLiteral("ppDetailBand5"), Band::Kind::Detail, 254.001);
    body->add<Shape>(QStringLiteral("ppShape5"), QRectF(0, 0, FullWidth, 254.001), QColor(), true);
    for (double x : { 103.981, 121.709, 127.529, 139.436, 155.575, 172.244 })
        vertical(*body, x, 0, 237.332);
    const FontSpec ten = arial(10);
    addLabel(*body,
             QStringLiteral("ppLabelSemMovimentacao"),
             2.910,
             5.556,
             190,
             QStringLiteral("S E M   M O V I M E N T A Ç Ã O   P A R A   O   P E R Í O D O "),
             ten);
    // The same words written diagonally, a letter a line, each further right.
    struct Diagonal
    {
        double left;
        double top;
        double lineHeight;
        std::vector<std::pair<int, const char16_t *>> lines;
    };
    const Diagonal blocks[] = {
        { 2.117,
          15.081,
          69.850 / 16,
          { { 0, u"S" },
            { 3, u"E" },
            { 6, u"M" },
            { 1, u" " },
            { 11, u"M" },
            { 14, u"O" },
            { 17, u"V" },
            { 20, u"I" },
            { 22, u"M" },
            { 26, u"E" },
            { 29, u"N" },
            { 32, u"T" },
            { 35, u"A" },
            { 38, u"Ç" },
            { 41, u"Ã" },
            { 44, u"O" } } },
        { 48.948,
          83.608,
          59.267 / 14,
          { { 0, u"P" },
            { 3, u"A" },
            { 6, u"R" },
            { 10, u"A" },
            { 0, u"" },
            { 16, u"O" },
            { 0, u"" },
            { 22, u"P" },
            { 26, u"E" },
            { 30, u"R" },
            { 34, u"Í" },
            { 36, u"O" },
            { 40, u"D" },
            { 44, u"O" } } },
    };
    for (const Diagonal &block : blocks) {
        double top = block.top;
        for (const auto &[blanks, letters] : block.lines) {
            const QString text = QString(blanks, u' ') + QString::fromUtf16(letters);
            if (!text.trimmed().isEmpty())
                addLabel(*body, QString(), block.left, top, 150, text, ten);
            top += block.lineHeight;
        }
    }
    body->add<Shape>(QStringLiteral("ppShape6"),
                     QRectF(0, 237.067, FullWidth, 253.471 - 237.067),
                     QColor(),
                     true);
    const FontSpec bold = arial(5, true);
    labelEndingAt(*body, QString(), 103.717, 238.655, QStringLiteral("ICMS"), bold);
    pplbTotalIPI2 = labelEndingAt(
        *body, QStringLiteral("pplbTotalIPI2"), 103.453, 241.830, QStringLiteral("IPI"), bold);
    labelEndingAt(*body, QString(), 103.453, 245.534, QStringLiteral("Diferêncial Aliquota"), bold);
    labelEndingAt(
        *body, QString(), 103.452, 248.709, QStringLiteral("Substituição Tributária"), bold);
}

void EntriesBook::ppHeaderBand4BeforePrint()
{
    numbering.numberOnlyPage();
    ppLblNumeroLivroSemMovimentacao->caption = numbering.bookLabel();
    ppLblFolhaSemMovimentacao->caption = numbering.pageLabel();
}

} // namespace koral
