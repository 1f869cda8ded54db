#include "entriesbook.h"

#include "base/dates.h"
#include "base/editmask.h"
#include "base/error.h"
#include "base/formatfloat.h"
#include "bookrun.h"
#include "booksigning.h"
#include "db/database.h"
#include "db/databaseroutines.h"
#include "engine/bandbuilder.h"
#include "engine/rendercontext.h"

namespace koral {

namespace {

constexpr double FullWidth = 197.644;
const QString Silver = QStringLiteral("#c0c0c0");
constexpr char16_t TaxMask[] = u",0.00;-,0.00";
constexpr char16_t ValueMask[] = u"#,0.00;(#,0.00)";
constexpr char16_t CarriedMask[] = u"###,###,##0.00";
constexpr char16_t SubstMask[] = u"#,0.00;-#,0.00";
const QString CnpjMask = QStringLiteral("99.999.999/9999-99;0;_");
const QString CpfMask = QStringLiteral("999.999.999-99;0;_");
const QString StateSummaryTitle
    = QStringLiteral("Demonstrativo de Entradas por Unidade de Federação");
const QString CfopSummaryTitle = QStringLiteral("Demonstrativo de Entradas por CFOP");

constexpr TableFont Five { 5 };
constexpr TableFont FiveBold { 5, true };
constexpr TableFont Six { 6 };
constexpr TableFont SixBold { 6, true };
constexpr TableFont SevenBold { 7, true };
constexpr TableFont Eight { 8 };
constexpr TableFont EightBold { 8, true };
constexpr TableFont Ten { 10 };
constexpr TableFont TwelveBold { 12, true };

constexpr auto Left = Qt::AlignLeft;
constexpr auto Right = Qt::AlignRight;
constexpr auto Centre = Qt::AlignHCenter;
constexpr auto Caption = TextCell::Caption;
constexpr auto Text = TextCell::Text;
constexpr auto Number = TextCell::Number;

// Figures, numbers and registrations print whole: a value too wide for its box takes a smaller
// font, as small as it needs; ordinary values keep their size.
constexpr FitToBox Whole { 4.5 };
// The tax credited column is the narrowest that holds money.
constexpr FitToBox WholeNarrow { 3.5 };
// A voided range ("first a last") may go on to the line below, which such a row leaves empty.
constexpr FitToBox WholeOnTwoLines { 4.5, 2 };
// A total or a summary's sum has no upper bound: it takes the size it needs to print whole, down
// to 2 points (a figure of 26 characters, a hundred thousand documents at the largest value,
// fits the narrowest total at 3).
constexpr FitToBox WholeTotal { 2 };

// Right-aligned captions are placed by their right edge, in a box wide enough for any of them.
constexpr double CaptionRoom = 40;
constexpr double endingAt(double right)
{
    return right - CaptionRoom;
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

// The company's CPF or CNPJ with its caption: eleven digits are a person's CPF, and print as
// one; anything else prints as a CNPJ.
class TaxIdField : public DataField
{
public:
    TaxIdField(double captionRight, QRectF geometry, const QString &fieldName, FontSpec font)
        : DataField(QString(), geometry, fieldName, std::move(font))
        , m_captionRight(captionRight)
    {
        fit = Whole;
    }
    void render(RenderContext &context, double top, double, QList<PageCommand> &out) override
    {
        const QString stored = context.value(pipeline, field).toString().trimmed();
        const bool person
            = std::count_if(stored.begin(), stored.end(), [](QChar c) { return c.isDigit(); })
              == 11;
        out.append(TextCommand {
            QRectF(
                m_captionRight - CaptionRoom, geometry.top() + top, CaptionRoom, geometry.height()),
            person ? QStringLiteral("CPF:") : QStringLiteral("CNPJ:"),
            font,
            Qt::AlignRight });
        if (!stored.isEmpty())
            addFittedText(out,
                          geometry.translated(0, top),
                          FormatMaskText(person ? CpfMask : CnpjMask, stored),
                          font,
                          alignment,
                          fit);
    }

private:
    double m_captionRight;
};

// Where a header prints the company's CPF or CNPJ: the caption's right edge, then the value.
struct TaxIdPlace
{
    double captionRight;
    double left;
    double top;
    double width;
};

TaxIdField *addTaxId(Band &band, const TaxIdPlace &place, const QString &fieldName)
{
    return band.add<TaxIdField>(place.captionRight,
                                QRectF(place.left, place.top, place.width, textHeight(8)),
                                fieldName,
                                arial(8));
}

// The layout's texts, table by table: kind, caption or field, left, top, width, font, alignment,
// mask, how a value too wide for its box still prints whole, and the name events look it up by.
// Right-aligned captions are written by their right edge.
// clang-format off

// The carried-value bar of the page header, under the column headings.
constexpr TextCell CarriedValueCells[] = {
    { Caption, u"Valor de Transporte", 69.056, 27.516, 21, SixBold, Left, nullptr, {},
      u"pplblTransp" },
    { Caption, u"", 90.488, 27.516, 121.180 - 90.488, SixBold, Right, nullptr, WholeTotal,
      u"pplblVlrTransp" },
};

// A document: three lines in columns 1 to 8 (the tax lines and the remarks apart).
constexpr TextCell DocumentCells[] = {
    { Text, u"DATA_SAIDA_ENTRADA", 0.794, 1.058, 11, Six },
    { Text, u"ESPECIE", 12.965, 1.058, 5, Six },
    { Text, u"SERIE", 19.579, 1.058, 24.871 - 19.579, Six, Centre },
    // A voided range goes on to the issuer's line, which it leaves empty.
    { Text, u"DOCUMENTO", 24.342, 1.058, 35.983 - 24.342, Six, Right, nullptr, WholeOnTwoLines },
    { Text, u"DATA_EMISSAO", 37.835, 1.058, 10.8, Six },
    { Text, u"CPF_CNPJ", 49.477, 1.058, 20, Six, Left, nullptr, Whole },
    { Text, u"UF", 70.379, 1.058, 3.4, Six },
    { Number, u"VALOR_CONTABIL", 74.083, 1.058, 91.546 - 74.083, Six, Right, ValueMask, Whole },
    { Text, u"RAZAO_SOCIAL_EMITENTE", 0.794, 4.498, 47.096, Five },
    { Text, u"RG_INSCRICAO", 49.477, 4.763, 20, Six, Left, nullptr, Whole },
    { Text, u"CHAVE_ACESSO", 0.795, 7.144, 47.096, Five },
};
// The document's CFOP codes, of no width: for the text file only.
constexpr TextCell DocumentCodesCell[] = {
    { Text, u"CFOP", 77.265, 4.760, 0, Six, Left, nullptr, {}, u"ppDBTextCFOP" },
};

// A tax line, from the tax lines' left edge (92.075 on the page).
constexpr TextCell TaxLineCells[] = {
    { Text, u"CFOP", 0.794, 0, 5.5, Six, Left, nullptr, {}, u"ppDBTxtCFOP" },
    { Text, u"TIPO", 7.144, 0.265, 4.5, Five },
    // Right-aligned at 29.104; a large base takes the room up to its column's separator.
    { Number, u"BASE_CALCULO", 12.171, 0, 29.104 - 12.171, Six, Right, TaxMask, Whole },
    { Number, u"ALIQUOTA", 29.898, 0, 35.454 - 29.898, Six, Right, ValueMask, Whole },
    { Number, u"VALOR_IMPOSTO", 35.190, 0, 46.832 - 35.190, Six, Right, TaxMask, WholeNarrow },
    { Number, u"VALOR_ISENTAS", 47.361, 0, 63.236 - 47.361, Six, Right, TaxMask, Whole },
    { Number, u"VALOR_OUTRAS", 63.500, 0, 79.640 - 63.500, Six, Right, TaxMask, Whole },
};

// The totals block's captions and the figures of the documents' rows.
constexpr TextCell TotalsCells[] = {
    { Caption, u"Total Notas", endingAt(34.660), 1.588, CaptionRoom, FiveBold, Right },
    { Caption, u"", 34.925, 1.588, 47.890 - 34.925, FiveBold, Right, nullptr, WholeTotal,
      u"ppDBTotalNotas" },
    { Caption, u"", 60.854, 1.588, 91.017 - 60.854, FiveBold, Right, nullptr, WholeTotal,
      u"ppDBTotalValorContabil" },
    { Caption, u"ICMS", endingAt(103.399), 1.588, CaptionRoom, FiveBold, Right },
    { Caption, u"IPI", endingAt(103.272), 4.763, CaptionRoom, FiveBold, Right, nullptr, {},
      u"pplbTotalIPI" },
    { Caption, u"Diferêncial Aliquota", endingAt(103.198), 8.467, CaptionRoom, FiveBold, Right },
    { Caption, u"Substituição Tributária", endingAt(103.081), 11.642, CaptionRoom, FiveBold,
      Right },
};

// The period totals: left, right, top (Arial 5 bold, right-aligned).
struct TotalFigure
{
    double left;
    double right;
    double top;
    double PeriodTotals::*member;
    const char16_t *name;
};
constexpr TotalFigure TotalFigures[] = {
    { 103.717, 120.650, 1.588, &PeriodTotals::baseIcms, u"ppDBTotalBaseICMS" },
    { 121.973, 139.171, 1.588, &PeriodTotals::icms, u"ppDBTotalICMS" },
    { 140.229, 155.310, 1.588, &PeriodTotals::icmsIsentas, u"ppDBTotalICMSIsentas" },
    { 156.634, 172.244, 1.588, &PeriodTotals::icmsOutras, u"ppDBTotalICMSOutras" },
    { 103.981, 120.650, 4.763, &PeriodTotals::baseIpi, u"ppDBTotalBaseIPI" },
    { 121.973, 139.171, 4.763, &PeriodTotals::ipi, u"ppDBTotalIPI" },
    { 140.229, 155.310, 4.763, &PeriodTotals::ipiIsentas, u"ppDBTotalIPIIsentas" },
    { 156.634, 172.244, 4.763, &PeriodTotals::ipiOutras, u"ppDBTotalIPIOutras" },
    { 104.246, 120.650, 8.467, &PeriodTotals::icmsDiferencial, u"ppDBTotalDifal" },
    { 103.981, 120.650, 11.642, &PeriodTotals::icmsSt, u"ppDBTotalST" },
};

// The ICMS substitution table, 101.071 wide. Its figures are right-aligned at 71.173 and
// 98.690; a large one takes the room of its column left of them.
constexpr TextCell SubstitutionHeadingCells[] = {
    { Caption, u"DEMOSTRATIVO ICMS SUBSTITUIÇÃO TRIBUTÁRIA POR CFOP", 2.117, 2.910, 98.690 - 2.117,
      EightBold, Centre },
    { Caption, u"CFOP", 16.404, 9.260, 9, SevenBold },
    { Caption, u"Base Cálculo", 55.827, 9.260, 17, SevenBold },
    { Caption, u"ICMS ST", 88.636, 8.996, 12, SevenBold },
};
constexpr TextCell SubstitutionRowCells[] = {
    { Text, u"CFOP", 6.085, 0.5, 23.283 - 6.085, Eight, Right },
    { Number, u"BASE_CALCULO", 25.929, 0.5, 71.173 - 25.929, Eight, Right, SubstMask, WholeTotal },
    { Number, u"ICMS", 73.819, 0.5, 98.690 - 73.819, Eight, Right, SubstMask, WholeTotal },
};
constexpr TextCell SubstitutionTotalCells[] = {
    { Caption, u"Total", 0, 0.6, 23.284, EightBold, Right },
    { Caption, u"", 25.929, 0.6, 71.173 - 25.929, EightBold, Right, nullptr, WholeTotal,
      u"ppDBCalcSubsBase" },
    { Caption, u"", 73.819, 0.6, 98.690 - 73.819, EightBold, Right, nullptr, WholeTotal,
      u"ppDBCalcSubsIcms" },
};

// The page footer.
constexpr TextCell FooterCells[] = {
    { Caption, u"Valor à Transportar", 70.644, 1.058, 20, SixBold },
};

// The no-movement page: its words, and the empty totals frame at the foot of the page.
constexpr TextCell NoMovementWords[] = {
    { Caption, u"S E M   M O V I M E N T A Ç Ã O   P A R A   O   P E R Í O D O ", 2.910, 5.556,
      190, Ten },
};
constexpr TextCell NoMovementTotalsCells[] = {
    { Caption, u"ICMS", endingAt(103.717), 238.655, CaptionRoom, FiveBold, Right },
    { Caption, u"IPI", endingAt(103.453), 241.830, CaptionRoom, FiveBold, Right, nullptr, {},
      u"pplbTotalIPI2" },
    { Caption, u"Diferêncial Aliquota", endingAt(103.453), 245.534, CaptionRoom, FiveBold, Right },
    { Caption, u"Substituição Tributária", endingAt(103.452), 248.709, CaptionRoom, FiveBold,
      Right },
};

// clang-format on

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

// Adds each printed row to the totals block's figures: a document's own sums of its tax figures
// (none for a cancelled or denied one), its accounting value, and one row to the count.
class TotalsAdder : public Component
{
public:
    explicit TotalsAdder(EntriesBook &book)
        : Component(QStringLiteral("TotalsAdder"), QRectF())
        , m_book(book)
    { }
    void render(RenderContext &context, double, double, QList<PageCommand> &) override
    {
        const auto number = [&](const char16_t *name) {
            return context.value(nullptr, QString::fromUtf16(name)).toDouble();
        };
        m_book.addToTotals({ number(u"NOTA_BASE_ICMS"),
                             number(u"NOTA_ICMS"),
                             number(u"NOTA_ICMS_ISENTAS"),
                             number(u"NOTA_ICMS_OUTRAS"),
                             number(u"NOTA_BASE_IPI"),
                             number(u"NOTA_IPI"),
                             number(u"NOTA_IPI_ISENTAS"),
                             number(u"NOTA_IPI_OUTRAS"),
                             number(u"NOTA_ICMS_DIFERENCIAL"),
                             number(u"NOTA_ICMS_ST"),
                             number(u"VALOR_CONTABIL"),
                             1 },
                           context.rowSerial());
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

// The tax lines of the document the book is printing, found from the book's row among the
// period's lines: the engine may already have read the rows after it, and measures a row's lines
// before it prints them.
class TaxLinesPipeline : public DataPipeline
{
public:
    explicit TaxLinesPipeline(BookRun &run)
        : m_run(run)
    { }
    void open(const RowView *master) override
    {
        m_lines = m_run.taxLines(
            master ? master->value(QStringLiteral("ID_NOTA_FISCAL")) : QVariant(),
            master ? master->value(QStringLiteral("ID_INUTILIZACAO_NFE")) : QVariant());
        m_next = 0;
        setFields(m_run.taxLineFields());
    }
    bool fetch(QList<QVariant> &row) override
    {
        if (m_next >= m_lines.size())
            return false;
        row = m_lines.at(m_next++);
        return true;
    }
    QStringList fieldNames() const override { return m_run.taxLineFields(); }

private:
    BookRun &m_run;
    QList<BookRun::TaxLine> m_lines;
    qsizetype m_next = 0;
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

namespace {

// The totals' figures in the order the block's sums keep them.
constexpr double PeriodTotals::*SummedFigures[] = {
    &PeriodTotals::baseIcms,   &PeriodTotals::icms,          &PeriodTotals::icmsIsentas,
    &PeriodTotals::icmsOutras, &PeriodTotals::baseIpi,       &PeriodTotals::ipi,
    &PeriodTotals::ipiIsentas, &PeriodTotals::ipiOutras,     &PeriodTotals::icmsDiferencial,
    &PeriodTotals::icmsSt,     &PeriodTotals::valorContabil,
};

} // namespace

void EntriesBook::addToTotals(const PeriodTotals &row, quint64 rowSerial)
{
    if (m_lastRowAdded == rowSerial)
        return;
    m_lastRowAdded = rowSerial;
    for (size_t i = 0; i < std::size(SummedFigures); ++i) {
        m_sums[i] += row.*SummedFigures[i];
        m_totals.*SummedFigures[i] = double(m_sums[i]);
    }
    m_totals.notas += row.notas;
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

QString EntriesBook::firstPageNotice(bool withTerms)
{
    readConfiguration();
    return BookNumbering::typedPageMoved(m_run.livro_rel,
                                         m_run.folha_inicio_rel,
                                         numbering.numero_pagina_livro_entrada,
                                         numbering.pagina_inicial_livro_entrada,
                                         withTerms);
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
    ppReport1.documentTitle = documentTitle();
    RB_SemMovimentacao.documentTitle = ppReport1.documentTitle;
    ppReport1.documentKeywords = documentKeywords();
    RB_SemMovimentacao.documentKeywords = ppReport1.documentKeywords;
}

QString EntriesBook::documentKeywords() const
{
    Database *database = Database::find(m_run.Q_Empresa.databaseName());
    if (!database)
        return {};
    const std::optional<BookGroup> group
        = bookGroup(*database, m_run.request().codigoEmpresa.trimmed().toInt());
    return group ? companyKeywords(*group) : QString();
}

QString EntriesBook::documentTitle() const
{
    const BookRequest &request = m_run.request();
    const QDate first = request.dataInicial;
    const QDate last = request.dataFinal;
    const bool oneMonth = first.year() == last.year() && first.month() == last.month();
    QString title = QStringLiteral("Registro de Entradas ")
                    + (oneMonth ? first.toString(QStringLiteral("MM/yyyy")) : period());
    const QString company
        = m_run.Q_Empresa.active() && !m_run.Q_Empresa.isEmpty()
              ? m_run.Q_Empresa.fieldByName(QStringLiteral("razao_social")).asString().trimmed()
              : QString();
    if (!company.isEmpty())
        title += QStringLiteral(" – ") + company;
    return title;
}

QString EntriesBook::outlineEntry() const
{
    return QStringLiteral("Livro ") + numbering.bookLabel() + QStringLiteral(" Folha ")
           + BookNumbering::formatted(numbering.folha);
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
        m_sums = {};
        m_lastRowAdded.reset();
    };
    r.pageOutline = [this] {
        return outlineEntry();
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
    addTexts(*ppFooterBand1, FooterCells);
    auto *carried
        = ppFooterBand1->add<CarriedSum>(QStringLiteral("ppDBCalc15"),
                                         QRectF(91.281, 1.058, 121.179 - 91.281, textHeight(6)),
                                         QStringLiteral("VALOR_CONTABIL"),
                                         arial(6, true));
    carried->numberMask = QString::fromUtf16(CarriedMask);
    carried->fit = WholeTotal;
    ppFooterBand1->afterPrint = [this, carried] {
        pplblVlrTransp->caption = FormatFloat(QString::fromUtf16(CarriedMask), carried->printed);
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
// CPF or CNPJ and registration from the fields given, and the period, book and page labels.
struct BookHeading
{
    Label *period;
    Label *book;
    Label *page;
};

struct CompanyFields
{
    const char16_t *name;
    const char16_t *taxId;
    const char16_t *registration;
};

struct HeadingLabels
{
    const char16_t *period;
    const char16_t *book;
    const char16_t *page;
};

BookHeading bookHeading(Band &band,
                        double frameBottom,
                        const CompanyFields &company,
                        const HeadingLabels &labels)
{
    horizontal(band, 0, 0, 197.38);
    vertical(band, 0, 0, frameBottom);
    vertical(band, FullWidth, 0, frameBottom);
    // clang-format off
    const TextCell title[] = {
        { Caption, u"Registro de Entradas", 0, 0.794, FullWidth, TwelveBold, Centre },
        { Caption, u"Empresa:", 1.323, 6.615, 13, Eight },
        { Text, company.name, 14.552, 6.615, 80.169, Eight },
    };
    const TextCell numbers[] = {
        { Caption, u"Inscrição Estadual:", 52.123, 10.848, 25, Eight },
        { Text, company.registration, 77.258, 10.848, 33, Eight, Left, nullptr, Whole },
        { Caption, u"Período:", 110.861, 10.848, 12, Eight },
        { Caption, u"", 122.767, 10.848, 34.5, Eight, Left, nullptr, {}, labels.period },
        { Caption, u"Livro:", 157.692, 10.848, 8, Eight },
        // Right-aligned ending at 176.096; a book of six digits takes the room left of it.
        { Caption, u"", 165.1, 10.848, 176.096 - 165.1, Eight, Right, nullptr, Whole, labels.book },
        { Caption, u"", 177.536, 10.848, 20, Eight, Left, nullptr, Whole, labels.page },
    };
    // clang-format on
    addTexts(band, title);
    addTaxId(band, { 13.505, 14.552, 10.848, 37 }, QString::fromUtf16(company.taxId));
    const QList<Component *> added = addTexts(band, numbers);
    return { namedIn<Label>(added, labels.period),
             namedIn<Label>(added, labels.book),
             namedIn<Label>(added, labels.page) };
}

} // namespace

void EntriesBook::buildPageHeader(Band &band)
{
    const BookHeading heading = bookHeading(band,
                                            26.458,
                                            { u"RAZAO_SOCIAL", u"CGC", u"INSCRICAO_ESTADUAL" },
                                            { u"pplblPeriodo1", u"pplblNumLivro", u"pplblFolha" });
    pplblPeriodo1 = heading.period;
    pplblNumLivro = heading.book;
    pplblFolha = heading.page;
    horizontal(band, 0, 17.198, FullWidth);
    horizontal(band, 0, 26.723, FullWidth);
    bookHeadings(band, 17.198, 26.458, 19.050, 22.225, 21.960);
    ppShape1 = band.add<Shape>(
        QStringLiteral("ppShape1"), QRectF(0, 26.458, FullWidth, 4.763), QColor(Silver));
    // The carried-value bar, under the headings.
    const QList<Component *> added = addTexts(band, CarriedValueCells);
    pplblTransp = namedIn<Label>(added, u"pplblTransp");
    pplblVlrTransp = namedIn<Label>(added, u"pplblVlrTransp");
}

void EntriesBook::buildDetail(Band &band)
{
    // No separators inside the first five columns: the issuer's name and the access key run
    // across them.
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
    addTexts(band, DocumentCells);
    band.add<Memo>(QStringLiteral("ppDBMemo1"),
                   QRectF(173.038, 1.058, 23.283, textHeight(5)),
                   QStringLiteral("OBSERVACOES_LIVROS"),
                   arial(5));
    auto *region = band.add<Region>(QStringLiteral("ppRegion1"), QRectF(92.075, 0, 80.433, 0));
    auto *taxLines = region->add<SubReport>(
        QStringLiteral("ppSubReport1"), QRectF(0, 1.058, 80.433, 0), SubReport::Mode::Inline);
    taxLines->report = buildTaxLines();
    // The document's CFOP codes go to the text file only.
    addTexts(band, DocumentCodesCell).front()->visible = false;
    band.add<TotalsAdder>(*this);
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
    ppDBTxtCFOP = namedIn<DataField>(addTexts(*line, TaxLineCells), u"ppDBTxtCFOP");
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
    const QList<Component *> cells = addTexts(band, TotalsCells);
    pplbTotalIPI = namedIn<Label>(cells, u"pplbTotalIPI");
    m_totalNotas = namedIn<Label>(cells, u"ppDBTotalNotas");
    m_totalValorContabil = namedIn<Label>(cells, u"ppDBTotalValorContabil");
    // The period totals are captions, filled in when the block starts.
    for (const TotalFigure &figure : TotalFigures) {
        auto *value = addLabel(band,
                               QString::fromUtf16(figure.name),
                               figure.left,
                               figure.top,
                               figure.right - figure.left,
                               QString(),
                               arial(5, true),
                               Qt::AlignRight);
        value->fit = WholeTotal;
        m_totalLabels.emplace_back(value, figure.member);
    }
    const auto totalOf = [this](double PeriodTotals::*member) {
        for (const auto &[value, of] : m_totalLabels) {
            if (of == member)
                return value;
        }
        return static_cast<Label *>(nullptr);
    };
    ppDBTotalBaseIPI = totalOf(&PeriodTotals::baseIpi);
    ppDBTotalIPI = totalOf(&PeriodTotals::ipi);
    ppDBTotalIPIIsentas = totalOf(&PeriodTotals::ipiIsentas);
    ppDBTotalIPIOutras = totalOf(&PeriodTotals::ipiOutras);

    ppSubReportSubs = band.add<SubReport>(
        QStringLiteral("ppSubReportSubs"), QRectF(0, 20.373, 101.071, 0), SubReport::Mode::Inline);
    ppSubReportSubs->report = buildSubstitutionTable();
}

std::unique_ptr<Report> EntriesBook::buildSubstitutionTable()
{
    auto child = std::make_unique<Report>(QStringLiteral("ppChildReportSubs"));
    child->pipeline = &ppBDEPipelineSubst;
    constexpr double Width = 101.071;
    // Column lines of the table, in every band: CFOP, base, ICMS.
    const auto columnLines = [](Band &band, double top, double height) {
        for (double x : { 25.400, 73.290 })
            vertical(band, x, top, height);
    };
    Band *title
        = child->addBand(&Report::title, QStringLiteral("ppTitleBand1"), Band::Kind::Title, 13.494);
    title->add<Shape>(QString(), QRectF(0, 0, Width, 13.494));
    addTexts(*title, SubstitutionHeadingCells);
    horizontal(*title, 0, 6.879, Width);
    columnLines(*title, 6.879, 13.494 - 6.879);
    title->beforePrint = [this] {
        m_substBase = 0;
        m_substIcms = 0;
    };

    Band *row = child->addBand(
        &Report::detail, QStringLiteral("ppDetailBand3"), Band::Kind::Detail, 4.233);
    row->add<Shape>(QString(), QRectF(0, 0, Width, 4.233));
    columnLines(*row, 0, 4.233);
    addTexts(*row, SubstitutionRowCells);
    row->add<RowAdder>(QStringLiteral("BASE_CALCULO"), m_substBase);
    row->add<RowAdder>(QStringLiteral("ICMS"), m_substIcms);

    Band *total = child->addBand(
        &Report::summary, QStringLiteral("ppSummaryBand2"), Band::Kind::Summary, 4.498);
    total->add<Shape>(QString(), QRectF(0, 0, Width, 4.498));
    columnLines(*total, 0, 4.498);
    const QList<Component *> added = addTexts(*total, SubstitutionTotalCells);
    m_substBaseTotal = namedIn<Label>(added, u"ppDBCalcSubsBase");
    m_substIcmsTotal = namedIn<Label>(added, u"ppDBCalcSubsIcms");
    total->beforePrint = [this] {
        m_substBaseTotal->caption = FormatFloat(QString::fromUtf16(SubstMask), m_substBase);
        m_substIcmsTotal->caption = FormatFloat(QString::fromUtf16(SubstMask), m_substIcms);
    };
    return child;
}

namespace {

// The company, period and numbers of a summary's page header, from the book's rows; the two
// summaries place them a little apart.
// clang-format off
constexpr TextCell StateSummaryHeading[] = {
    { Caption, u"Registro de Entradas", 0, 1.058, FullWidth, TwelveBold, Centre },
    { Caption, u"Empresa:", 4.763, 6.879, 13, Eight },
    { Text, u"RAZAO_SOCIAL", 17.992, 6.879, 80, Eight },
    { Caption, u"Inscrição Estadual:", 55.563, 10.319, 25, Eight },
    { Text, u"INSCRICAO_ESTADUAL", 80.698, 10.319, 27, Eight, Left, nullptr, Whole },
    { Caption, u"Período:", 108.215, 10.319, 12, Eight },
    { Caption, u"", 119.592, 10.319, 34.5, Eight, Left, nullptr, {}, u"pplblPeriodo2" },
    { Caption, u"Livro:", 154.517, 10.319, 8, Eight },
    { Caption, u"", 162.190, 10.319, 14, Eight, Left, nullptr, Whole, u"pplblNumLivro2" },
    { Caption, u"", 177.007, 10.319, FullWidth - 177.007, Eight, Left, nullptr, Whole,
      u"pplblFolha2" },
    { Caption, u"Demonstrativo de Entradas por Unidade de Federação", 0, 21.167, FullWidth,
      EightBold, Centre },
    { Caption, u"ICMS", 89.694, 26.194, 8, SixBold },
};
constexpr TaxIdPlace StateSummaryTaxId { 16.944, 17.992, 10.319, 37 };

constexpr TextCell CfopSummaryHeading[] = {
    { Caption, u"Registro de Entradas", 0, 1.058, FullWidth, TwelveBold, Centre },
    { Caption, u"Empresa:", 6.879, 6.615, 13, Eight },
    { Text, u"RAZAO_SOCIAL", 20.108, 6.615, 80, Eight },
    { Caption, u"Inscrição Estadual:", 57.679, 10.054, 25, Eight },
    { Text, u"INSCRICAO_ESTADUAL", 82.815, 10.054, 27, Eight, Left, nullptr, Whole },
    { Caption, u"Período:", 110.331, 10.054, 12, Eight },
    { Caption, u"", 121.709, 10.054, 34.5, Eight, Left, nullptr, {}, u"pplblPeriodo3" },
    { Caption, u"Livro:", 156.634, 10.054, 8, Eight },
    { Caption, u"", 164.307, 10.054, 14, Eight, Left, nullptr, Whole, u"pplblNumLivro3" },
    { Caption, u"", 179.123, 10.054, FullWidth - 179.123, Eight, Left, nullptr, Whole,
      u"pplblFolha3" },
    { Caption, u"Demonstrativo de Entradas por CFOP", 0, 20.902, FullWidth, EightBold, Centre },
    { Caption, u"ICMS", 91.811, 25.929, 8, SixBold },
};
// clang-format on
constexpr TaxIdPlace CfopSummaryTaxId { 19.061, 20.108, 10.054, 37 };

} // namespace

// The summary by state or by CFOP: a section of pages of its own, numbered as the book's.
std::unique_ptr<Report> EntriesBook::buildSummary(bool byState)
{
    auto child = std::make_unique<Report>(byState ? QStringLiteral("ppChildReportUF")
                                                  : QStringLiteral("ppChildReportCFOP"));
    child->pipeline = byState ? &ppBDEPipelineUF : &ppBDEPipelineCFOP;
    child->sectionTitle = byState ? StateSummaryTitle : CfopSummaryTitle;
    child->pageOutline = [this] {
        return outlineEntry();
    };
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
    // The texts go in reading order, line by line and left to right, so that a reader that
    // extracts them in drawing order reads the lines as printed: the title and the company, then
    // the CPF or CNPJ before the line's other texts.
    const std::span<const TextCell> heading = byState
                                                  ? std::span<const TextCell>(StateSummaryHeading)
                                                  : std::span<const TextCell>(CfopSummaryHeading);
    constexpr size_t FirstLine = 3;
    addTexts(*header, heading.first(FirstLine), &ppBDEPipeline1);
    addTaxId(*header, byState ? StateSummaryTaxId : CfopSummaryTaxId, QStringLiteral("CGC"))
        ->pipeline
        = &ppBDEPipeline1;
    const QList<Component *> added = addTexts(*header, heading.subspan(FirstLine), &ppBDEPipeline1);
    Label *periodLabel = namedIn<Label>(added, byState ? u"pplblPeriodo2" : u"pplblPeriodo3");
    Label *bookLabel = namedIn<Label>(added, byState ? u"pplblNumLivro2" : u"pplblNumLivro3");
    Label *pageLabel = namedIn<Label>(added, byState ? u"pplblFolha2" : u"pplblFolha3");
    if (byState) {
        pplblPeriodo2 = periodLabel;
        pplblNumLivro2 = bookLabel;
        pplblFolha2 = pageLabel;
    } else {
        pplblPeriodo3 = periodLabel;
        pplblNumLivro3 = bookLabel;
        pplblFolha3 = pageLabel;
    }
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
    const TextCell total[] = {
        { Caption, u"Total", 0.5, 0.8, first - 1, SixBold, Centre },
    };
    addTexts(*summary, total);
    // Each column: its heading, its lines, the row's figure and the sum under it.
    const size_t count = std::size(columns);
    for (size_t i = 0; i < count; ++i) {
        const double left = columns[i].left;
        const double right = i + 1 < count ? columns[i + 1].left : FullWidth;
        vertical(*header, left, headingTop - 0.8, header->height - headingTop + 0.8);
        vertical(*detail, left, 0, rowHeight);
        vertical(*summary, left, 0, summary->height);
        const TextCell heading[] = {
            { Caption, columns[i].heading, left, headingTop, right - left, SixBold, Centre },
        };
        addTexts(*header, heading);
        if (i == 0) {
            const TextCell code[] = {
                { Text, columns[i].field, left, 0.8, right - left, Six, Centre },
            };
            addTexts(*detail, code);
            continue;
        }
        // The OUTRAS sum of the state summary carries the carried value's mask.
        const double width = right - left - 0.8;
        const TextCell figure[] = {
            { Number, columns[i].field, left, 0.8, width, Six, Right, TaxMask, WholeTotal },
        };
        const TextCell sum[] = {
            { TextCell::Sum,
              columns[i].field,
              left,
              0.8,
              width,
              SixBold,
              Right,
              byState && i == 5 ? CarriedMask : TaxMask,
              WholeTotal },
        };
        addTexts(*detail, figure);
        addTexts(*summary, sum);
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
        value->caption = FormatFloat(QString::fromUtf16(TaxMask), m_totals.*member);
    m_totalNotas->caption = QString::number(m_totals.notas);
    m_totalValorContabil->caption
        = FormatFloat(QString::fromUtf16(TaxMask), m_totals.valorContabil);
    // The next block sums the rows printed after this one.
    m_totals = {};
    m_sums = {};
}

// --- the page of a period without movement

void EntriesBook::buildNoMovement()
{
    Report &r = RB_SemMovimentacao;
    // On A4 like every other page of the book; its content stays where the design puts it.
    r.pipeline = &BDESemMovimentacao;
    // Its text file has the book's header line and no record: the reader finds the same columns.
    r.textFileFields = ppReport1.textFileFields;
    r.textFileRecords = false;
    r.beforePrint = [this] {
        readConfiguration();
    };
    r.pageOutline = [this] {
        return outlineEntry();
    };

    Band *header = r.addBand(
        &Report::pageHeader, QStringLiteral("ppHeaderBand4"), Band::Kind::PageHeader, 26.723);
    const BookHeading heading
        = bookHeading(*header,
                      26.723,
                      { u"RAZAO_SOCIAL_EMPRESA", u"CNPJ_EMPRESA", u"INSCRICAO_ESTADUAL_EMPRESA" },
                      { u"ppLblPeriodoSemMovimentacao",
                        u"ppLblNumeroLivroSemMovimentacao",
                        u"ppLblFolhaSemMovimentacao" });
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
    addTexts(*body, NoMovementWords);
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
    pplbTotalIPI2 = namedIn<Label>(addTexts(*body, NoMovementTotalsCells), u"pplbTotalIPI2");
}

void EntriesBook::ppHeaderBand4BeforePrint()
{
    numbering.numberOnlyPage();
    ppLblNumeroLivroSemMovimentacao->caption = numbering.bookLabel();
    ppLblFolhaSemMovimentacao->caption = numbering.pageLabel();
}

} // namespace koral
