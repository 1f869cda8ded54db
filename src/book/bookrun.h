#pragma once

#include "bookrequest.h"
#include "db/query.h"
#include "periodparts.h"

#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>
#include <optional>

namespace koral {

// Whether the book goes to the preview window or to an output (printer, file).
enum class BookOutput { Preview, Print };

// One run of the entries book, shared by the selection window and the command-line tool: the
// checks, the filter lists, the queries, and the hand-over of the open queries to whatever lays
// the book out. Every query names the library's connection "Data_Base".
class BookRun
{
public:
    BookRun();
    BookRun(const BookRun &) = delete;
    BookRun &operator=(const BookRun &) = delete;
    ~BookRun();

    Query Q_Empresa;
    Query Q_Relatorio;
    Query Q_RelatorioDetalhe;
    // Every tax line of the book's documents and voided ranges, each with its row's ids, in
    // Q_Relatorio's order and then the lines' own.
    Query Q_RelatorioDetalhePeriodo;
    Query Q_CFOP;
    Query Q_UF;
    Query Q_Subst;
    Query Q_SemMovimentacao;

    // The statements as designed, put back into their queries before every run.
    QStringList bkp_relatorio;
    QStringList bkp_uf;
    QStringList bkp_cfop;
    QStringList bkp_subst;
    void saveDesignSql();

    // Set by a run for the layout: whether the company pays IPI (its IPI totals show), the field
    // the outer group breaks on, and the typed book and first page.
    bool incideIpi = false;
    QString groupBreakField;
    double livro_rel = 0;
    double folha_inicio_rel = 0;
    // The request of the run under way, or of the last one.
    const BookRequest &request() const { return m_request; }

    // The layout's side of the hand-over. The book gets Q_Relatorio open on its first row, with
    // Q_RelatorioDetalhe following it, and the summaries' statements set for the period, to be
    // opened when the layout reaches them; the no-movement page gets Q_SemMovimentacao.
    using HandOver = std::function<void(BookRun &run, BookOutput output)>;
    HandOver printBook;
    HandOver printNoMovement;

    // Runs the book. A failed check is answered, with nothing written to the database; any
    // other failure throws. After a preview the main query is closed, also when the preview
    // fails; after printing the queries stay open until the next run. The filter lists the run
    // writes are deleted when it ends, also when it fails.
    std::optional<CheckFailure> run(const BookRequest &request, BookOutput output);

    // The company check alone: opens Q_Empresa for the code; false when the user may not see
    // the company.
    bool openCompany(const QString &codigoEmpresa);

    // While true the tax lines follow Q_Relatorio's current row as it moves. The layout turns it
    // off while it generates: it binds them from the row it prints, and may read ahead.
    bool taxLinesFollowRows = true;

    // Runs the tax lines for a document row (the ids of a document or of a voided range), unless
    // they are already the lines of those ids.
    void openTaxLines(const QVariant &idNotaFiscal, const QVariant &idInutilizacaoNfe);

    // The tax lines of a book row for the layout, taken from Q_RelatorioDetalhePeriodo as the
    // rows come: the period's lines are read once, forward, a row at a time. Rows asked again
    // soon after (the layout measures rows ahead of the one it prints) are answered from the
    // last ones handed out; a row the period's lines cannot give, Q_RelatorioDetalhe gives.
    using TaxLine = QList<QVariant>;
    const QList<TaxLine> &taxLines(const QVariant &idNotaFiscal, const QVariant &idInutilizacaoNfe);
    // The fields of the lines taxLines() gives: those of Q_RelatorioDetalhe.
    const QStringList &taxLineFields() const { return m_taxLineFields; }
    // Every row's lines from Q_RelatorioDetalhe, a statement per row: for comparisons.
    bool taxLinesPerDocument = false;

private:
    struct RowKey
    {
        bool notaNull = true;
        qint64 nota = 0;
        bool inutilizacaoNull = true;
        qint64 inutilizacao = 0;
        bool operator==(const RowKey &) const = default;
    };
    struct RowLines
    {
        RowKey key;
        QList<TaxLine> lines;
    };
    static RowKey rowKey(const QVariant &idNotaFiscal, const QVariant &idInutilizacaoNfe);

    // Sets the statement and period of a summary, which opens when the layout reaches it.
    void prepareSummary(Query &query, const QStringList &designSql);
    // Binds the days of a part of the period to a statement read in parts; false past the last.
    bool bindPeriodPart(Query &query, int part);
    void setPeriod(Query &query);
    void followCurrentDocument();
    void openPeriodTaxLines();
    void closePeriodTaxLines();
    bool readPeriodRow(RowLines &row);
    const QList<TaxLine> &handOut(RowLines row);
    RowLines linesOfDocumentQuery(const RowKey &key,
                                  const QVariant &idNotaFiscal,
                                  const QVariant &idInutilizacaoNfe);

    BookRequest m_request;
    QList<DaySpan> m_periodParts;
    std::optional<std::pair<QVariant, QVariant>> m_taxLinesOf;

    QStringList m_taxLineFields;
    // The rows read from the period's lines and not handed out yet, and the last ones handed out.
    std::deque<RowLines> m_ahead;
    std::deque<RowLines> m_handedOut;
    QList<TaxLine> m_ownStatementLines;
    std::optional<RowKey> m_firstPeriodRow;
};

} // namespace koral
