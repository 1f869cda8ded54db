#pragma once

#include "booknumbering.h"
#include "engine/layout.h"
#include "engine/pipeline.h"

#include <array>
#include <memory>
#include <optional>

namespace koral {

class BookRun;
class TaxLinesPipeline;

// The totals block's figures: the documents and voided ranges printed, their accounting value,
// and the sums of their tax figures, added up as the rows print.
struct PeriodTotals
{
    double baseIcms = 0;
    double icms = 0;
    double icmsIsentas = 0;
    double icmsOutras = 0;
    double baseIpi = 0;
    double ipi = 0;
    double ipiIsentas = 0;
    double ipiOutras = 0;
    double icmsDiferencial = 0;
    double icmsSt = 0;
    double valorContabil = 0;
    qint64 notas = 0;
};

// The entries book on the report engine, over the queries of a run: the book ppReport1 with its
// tax lines, totals block, ICMS-ST table and summary sections by state and by CFOP, and the page
// printed instead when the period has no movement, RB_SemMovimentacao. Both are numbered as pages
// of the typed book.
class EntriesBook
{
public:
    explicit EntriesBook(BookRun &run);
    ~EntriesBook();
    EntriesBook(const EntriesBook &) = delete;
    EntriesBook &operator=(const EntriesBook &) = delete;

    // Sets what a run changes in the layout: the period, the IPI row, the ICMS-ST table, the
    // summaries and the typed book and page. Call after the run opened its queries.
    void prepare();
    // The book when the period has rows, else the no-movement page.
    Report &report();
    // What the user is told before the pages are made when the first page will not carry the
    // typed page, a page past the book's last opening the next book; empty when it will. Reads
    // the book's configuration (koral::Error when it is missing). Call after prepare().
    QString firstPageNotice(bool withTerms);

    Report ppReport1 { QStringLiteral("ppReport1") };
    Report RB_SemMovimentacao { QStringLiteral("RB_SemMovimentacao") };
    BookNumbering numbering;

    // What the page events change.
    Label *pplblPeriodo1 = nullptr;
    Label *pplblNumLivro = nullptr;
    Label *pplblFolha = nullptr;
    Label *pplblTransp = nullptr;
    Shape *ppShape1 = nullptr;
    Label *pplblVlrTransp = nullptr;
    DataField *ppDBTxtCFOP = nullptr;
    Label *pplbTotalIPI = nullptr;
    Label *ppDBTotalBaseIPI = nullptr;
    Label *ppDBTotalIPI = nullptr;
    Label *ppDBTotalIPIIsentas = nullptr;
    Label *ppDBTotalIPIOutras = nullptr;
    SubReport *ppSubReportSubs = nullptr;
    SubReport *ppSubReportUF = nullptr;
    SubReport *ppSubReportCFOP = nullptr;
    Label *pplblPeriodo2 = nullptr;
    Label *pplblNumLivro2 = nullptr;
    Label *pplblFolha2 = nullptr;
    Label *pplblPeriodo3 = nullptr;
    Label *pplblNumLivro3 = nullptr;
    Label *pplblFolha3 = nullptr;
    Label *ppLblNumeroLivroSemMovimentacao = nullptr;
    Label *ppLblFolhaSemMovimentacao = nullptr;
    Label *ppLblPeriodoSemMovimentacao = nullptr;
    Label *pplbTotalIPI2 = nullptr;

    // The totals the totals block prints: those of the rows printed since the last block.
    const PeriodTotals &periodTotals() const { return m_totals; }
    // Adds a printed row's figures; a row printed again (the same serial) counts once.
    void addToTotals(const PeriodTotals &row, quint64 rowSerial);

private:
    void buildBook();
    void buildPageHeader(Band &band);
    void buildDetail(Band &band);
    void buildTotals(Band &band);
    std::unique_ptr<Report> buildTaxLines();
    std::unique_ptr<Report> buildSubstitutionTable();
    std::unique_ptr<Report> buildSummary(bool byState);
    void buildNoMovement();
    void readConfiguration();
    void ppHeaderBand1BeforePrint();
    void ppHeaderBand4BeforePrint();
    void ppGroupFooterBand1BeforePrint();
    QString period() const;
    // "Registro de Entradas 03/2026 – COMPANY": the period as a month when it is one.
    QString documentTitle() const;
    // "CNPJ 11222333000181; IE 110042490114": the book's company group, for whoever reads the
    // file (companyKeywords).
    QString documentKeywords() const;
    // "Livro 001 Folha 002": the numbers of the page being made, as its header prints them.
    QString outlineEntry() const;

    BookRun &m_run;
    QueryPipeline ppBDEPipeline1;
    std::unique_ptr<TaxLinesPipeline> ppDBPipelineDetalhe;
    QueryPipeline ppBDEPipelineCFOP;
    QueryPipeline ppBDEPipelineUF;
    QueryPipeline ppBDEPipelineSubst;
    QueryPipeline BDESemMovimentacao;
    Band *ppFooterBand1 = nullptr;
    std::vector<std::pair<Label *, double PeriodTotals::*>> m_totalLabels;
    PeriodTotals m_totals;
    // The sums in extended precision: a month of a large company adds a hundred thousand rows.
    std::array<long double, 11> m_sums {};
    std::optional<quint64> m_lastRowAdded;
    Label *m_totalNotas = nullptr;
    Label *m_totalValorContabil = nullptr;
    double m_substBase = 0;
    double m_substIcms = 0;
    Label *m_substBaseTotal = nullptr;
    Label *m_substIcmsTotal = nullptr;
};

} // namespace koral
