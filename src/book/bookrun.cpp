#include "bookrun.h"

#include "base/error.h"
#include "db/statementwait.h"
#include "filterlists.h"

#include <QObject>
#include <QSqlRecord>

#include <algorithm>

namespace koral {

namespace {

// The period's lines start with the ids of their row; the fields after them are the lines'.
constexpr int KeyColumns = 2;
// Rows of the period's lines read ahead in search of a row the layout asks for.
constexpr size_t ReadAhead = 8;
// Rows handed out that are kept for the layout to ask again: it measures the rows of a document
// group before it prints them, and may have to lay them out again.
constexpr size_t HandedOutKept = 128;

// A preview ends the run: its query closes, also when the preview fails. Printing leaves the
// queries open until the next run.
struct CloseAfterPreview
{
    Query &query;
    bool preview;
    ~CloseAfterPreview()
    {
        if (preview)
            query.close();
    }
};

// The lists a run writes are read by its own queries alone, while the layout generates the book
// inside the hand-over: they go when the run ends, also when it fails, so that nothing piles up in
// the host's database. The queries left open after printing hold every row they will give (the
// layout reads them to the end; on PostgreSQL their rows are kept at opening); the next run puts
// new lists before it reopens them.
class RunLists
{
public:
    RunLists() = default;
    RunLists(const RunLists &) = delete;
    RunLists &operator=(const RunLists &) = delete;
    ~RunLists()
    {
        if (!m_written)
            return;
        // Also after a cancel: the lists must go.
        const UnwatchedStatements cleanUp;
        // The failure that ended the run is the one to report.
        try {
            clearFilterLists();
        } catch (const ConnectionLost &) {
            // The lists went with the session.
        } catch (const std::exception &error) {
            qWarning("Listas do livro de entradas não apagadas: %s", error.what());
        }
    }
    void write(const BookRequest &request)
    {
        m_written = true;
        writeFilterLists(request.memoCategorias, request.memoCfop, request.empresasAgrupadas);
    }
    void clear()
    {
        m_written = false;
        clearFilterLists();
    }

private:
    bool m_written = false;
};

} // namespace

BookRun::BookRun()
{
    // The book reads its documents once, in order: a month of a large company stays out of memory.
    Q_Relatorio.setUniDirectional(true);
    Q_RelatorioDetalhePeriodo.setUniDirectional(true);
    // Both read the period a part at a time, in the same parts: the first page waits on the
    // first day's documents only, not on a sort of the whole period.
    const auto readInParts = [this](Query &query, int part) {
        return bindPeriodPart(query, part);
    };
    Q_Relatorio.setParts(readInParts);
    Q_RelatorioDetalhePeriodo.setParts(readInParts);
    // The tax lines follow the current document, as the master's row moves.
    QObject::connect(
        &Q_Relatorio, &Query::afterOpen, &Q_Relatorio, [this] { followCurrentDocument(); });
    QObject::connect(
        &Q_Relatorio, &Query::afterScroll, &Q_Relatorio, [this] { followCurrentDocument(); });
    QObject::connect(&Q_Relatorio, &Query::beforeClose, &Q_Relatorio, [this] {
        Q_RelatorioDetalhe.close();
        m_taxLinesOf.reset();
        closePeriodTaxLines();
    });
}

BookRun::~BookRun()
{
    // The details go first: closing the master would otherwise reach for them.
    Q_RelatorioDetalhe.close();
    m_taxLinesOf.reset();
    closePeriodTaxLines();
    QObject::disconnect(&Q_Relatorio, nullptr, &Q_Relatorio, nullptr);
}

void BookRun::saveDesignSql()
{
    Q_Empresa.loadSql(QStringLiteral("q_empresa"));
    Q_RelatorioDetalhe.loadSql(QStringLiteral("q_relatorio_detalhe"));
    Q_RelatorioDetalhePeriodo.loadSql(QStringLiteral("q_relatorio_detalhe_periodo"));
    Q_SemMovimentacao.loadSql(QStringLiteral("q_sem_movimentacao"));
    Q_Relatorio.loadSql(QStringLiteral("q_relatorio"));
    Q_UF.loadSql(QStringLiteral("q_uf"));
    Q_CFOP.loadSql(QStringLiteral("q_cfop"));
    Q_Subst.loadSql(QStringLiteral("q_subst"));
    bkp_relatorio = Q_Relatorio.sql();
    bkp_uf = Q_UF.sql();
    bkp_cfop = Q_CFOP.sql();
    bkp_subst = Q_Subst.sql();
}

bool BookRun::openCompany(const QString &codigoEmpresa)
{
    Q_Empresa.close();
    // An empty company list gives no code: no company to check.
    if (codigoEmpresa.trimmed().isEmpty())
        return false;
    if (Q_Empresa.sql().isEmpty())
        Q_Empresa.loadSql(QStringLiteral("q_empresa"));
    Q_Empresa.paramByName(QStringLiteral("codigo_empresa")).setAsString(codigoEmpresa);
    Q_Empresa.open();
    return !Q_Empresa.isEmpty();
}

void BookRun::setPeriod(Query &query)
{
    query.paramByName(QStringLiteral("DATA_INICIAL")).setAsDate(m_request.dataInicial);
    query.paramByName(QStringLiteral("DATA_FINAL")).setAsDate(m_request.dataFinal);
    query.paramByName(QStringLiteral("UF")).setAsString(m_request.uf);
}

bool BookRun::bindPeriodPart(Query &query, int part)
{
    if (part == 0)
        m_periodParts = periodParts(m_request.dataInicial, m_request.dataFinal);
    if (part >= m_periodParts.size())
        return false;
    const DaySpan &span = m_periodParts.at(part);
    query.paramByName(QStringLiteral("DESDE")).setAsDate(span.first);
    query.paramByName(QStringLiteral("ANTES_DE")).setAsDate(span.last.addDays(1));
    return true;
}

void BookRun::prepareSummary(Query &query, const QStringList &designSql)
{
    query.close();
    query.setSql(designSql);
    setPeriod(query);
}

void BookRun::followCurrentDocument()
{
    if (!taxLinesFollowRows || !Q_Relatorio.active())
        return;
    if (Q_Relatorio.isEmpty()) {
        openTaxLines(QVariant(), QVariant());
        return;
    }
    openTaxLines(Q_Relatorio.fieldByName(QStringLiteral("ID_NOTA_FISCAL")).value(),
                 Q_Relatorio.fieldByName(QStringLiteral("ID_INUTILIZACAO_NFE")).value());
}

void BookRun::openTaxLines(const QVariant &idNotaFiscal, const QVariant &idInutilizacaoNfe)
{
    std::pair<QVariant, QVariant> ids { idNotaFiscal, idInutilizacaoNfe };
    if (Q_RelatorioDetalhe.active() && m_taxLinesOf == ids)
        return;
    m_taxLinesOf.reset();
    Q_RelatorioDetalhe.close();
    if (Q_RelatorioDetalhe.sql().isEmpty())
        Q_RelatorioDetalhe.loadSql(QStringLiteral("q_relatorio_detalhe"));
    const auto bind = [this](const QString &name, const QVariant &value) {
        Param &param = Q_RelatorioDetalhe.paramByName(name);
        if (value.isNull())
            param.clear();
        else
            param.setAsInteger(value.toLongLong());
    };
    bind(QStringLiteral("ID_NOTA_FISCAL"), idNotaFiscal);
    bind(QStringLiteral("ID_INUTILIZACAO_NFE"), idInutilizacaoNfe);
    Q_RelatorioDetalhe.open();
    m_taxLinesOf = std::move(ids);
}

BookRun::RowKey BookRun::rowKey(const QVariant &idNotaFiscal, const QVariant &idInutilizacaoNfe)
{
    RowKey key;
    key.notaNull = idNotaFiscal.isNull();
    key.nota = key.notaNull ? 0 : idNotaFiscal.toLongLong();
    key.inutilizacaoNull = idInutilizacaoNfe.isNull();
    key.inutilizacao = key.inutilizacaoNull ? 0 : idInutilizacaoNfe.toLongLong();
    return key;
}

void BookRun::openPeriodTaxLines()
{
    closePeriodTaxLines();
    if (Q_RelatorioDetalhePeriodo.sql().isEmpty())
        Q_RelatorioDetalhePeriodo.loadSql(QStringLiteral("q_relatorio_detalhe_periodo"));
    setPeriod(Q_RelatorioDetalhePeriodo);
    Q_RelatorioDetalhePeriodo.open();
    m_taxLineFields = Q_RelatorioDetalhePeriodo.fieldNames().mid(KeyColumns);
}

void BookRun::closePeriodTaxLines()
{
    Q_RelatorioDetalhePeriodo.close();
    m_ahead.clear();
    m_handedOut.clear();
    m_ownStatementLines.clear();
    m_firstPeriodRow.reset();
}

bool BookRun::readPeriodRow(RowLines &row)
{
    Query &period = Q_RelatorioDetalhePeriodo;
    if (!period.active() || period.eof())
        return false;
    const QSqlQuery &sql = period.sqlQuery();
    const int count = period.record().count();
    row.key = rowKey(sql.value(0), sql.value(1));
    row.lines.clear();
    do {
        TaxLine line(count - KeyColumns);
        for (int i = KeyColumns; i < count; ++i)
            line[i - KeyColumns] = sql.value(i);
        row.lines.append(std::move(line));
        period.next();
    } while (!period.eof() && rowKey(sql.value(0), sql.value(1)) == row.key);
    if (!m_firstPeriodRow)
        m_firstPeriodRow = row.key;
    return true;
}

const QList<BookRun::TaxLine> &BookRun::handOut(RowLines row)
{
    m_handedOut.push_back(std::move(row));
    if (m_handedOut.size() > HandedOutKept)
        m_handedOut.pop_front();
    return m_handedOut.back().lines;
}

BookRun::RowLines BookRun::linesOfDocumentQuery(const RowKey &key,
                                                const QVariant &idNotaFiscal,
                                                const QVariant &idInutilizacaoNfe)
{
    openTaxLines(idNotaFiscal, idInutilizacaoNfe);
    Query &detail = Q_RelatorioDetalhe;
    RowLines row { key, {} };
    const QSqlQuery &sql = detail.sqlQuery();
    const int count = detail.record().count();
    for (detail.first(); !detail.eof(); detail.next()) {
        TaxLine line(count);
        for (int i = 0; i < count; ++i)
            line[i] = sql.value(i);
        row.lines.append(std::move(line));
    }
    m_taxLineFields = detail.fieldNames();
    return row;
}

const QList<BookRun::TaxLine> &BookRun::taxLines(const QVariant &idNotaFiscal,
                                                 const QVariant &idInutilizacaoNfe)
{
    const RowKey key = rowKey(idNotaFiscal, idInutilizacaoNfe);
    if (taxLinesPerDocument) {
        m_ownStatementLines = linesOfDocumentQuery(key, idNotaFiscal, idInutilizacaoNfe).lines;
        return m_ownStatementLines;
    }
    const auto sameKey = [&key](const RowLines &row) {
        return row.key == key;
    };
    // Asked again: the layout measured the row before printing it.
    const auto again = std::find_if(m_handedOut.rbegin(), m_handedOut.rend(), sameKey);
    if (again != m_handedOut.rend())
        return again->lines;
    // The book's first row once more: the layout starts the book again (the preview's print),
    // and the period's lines are read again from their start.
    if (!Q_RelatorioDetalhePeriodo.active()
        || (m_firstPeriodRow == key && std::none_of(m_ahead.begin(), m_ahead.end(), sameKey)))
        openPeriodTaxLines();
    for (;;) {
        const auto found = std::find_if(m_ahead.begin(), m_ahead.end(), sameKey);
        if (found != m_ahead.end()) {
            // The rows before it were never asked for: the layout has passed them.
            RowLines row = std::move(*found);
            m_ahead.erase(m_ahead.begin(), std::next(found));
            return handOut(std::move(row));
        }
        RowLines next;
        if (m_ahead.size() >= ReadAhead || !readPeriodRow(next))
            break;
        m_ahead.push_back(std::move(next));
    }
    // Not among the period's next lines (the data changed between the two statements, or the
    // layout went back further than the rows kept): the row's own statement answers. Its lines
    // push none of the kept rows out, which the layout is likely to ask for next.
    m_ownStatementLines = linesOfDocumentQuery(key, idNotaFiscal, idInutilizacaoNfe).lines;
    return m_ownStatementLines;
}

std::optional<CheckFailure> BookRun::run(const BookRequest &request, BookOutput output)
{
    if (std::optional<CheckFailure> failure = checkRequest(request))
        return failure;
    if (bkp_relatorio.isEmpty())
        saveDesignSql();
    m_request = request;
    taxLinesFollowRows = true;

    if (!openCompany(request.codigoEmpresa))
        return CheckFailure { QStringLiteral("Empresa não cadastrada."), BookField::Empresa };

    RunLists lists;
    lists.write(request);
    incideIpi
        = Q_Empresa.fieldByName(QStringLiteral("incide_ipi")).asString() == QStringLiteral("1");
    groupBreakField = QStringLiteral("CGC");

    Q_Relatorio.close();
    Q_Relatorio.setSql(bkp_relatorio);
    setPeriod(Q_Relatorio);
    Q_Relatorio.open();

    livro_rel = request.livro;
    folha_inicio_rel = request.folha;
    if (Q_Relatorio.isEmpty()) {
        Q_SemMovimentacao.close();
        Q_SemMovimentacao.paramByName(QStringLiteral("codigo_empresa"))
            .setAsInteger(request.codigoEmpresa.trimmed().toLongLong());
        Q_SemMovimentacao.open();
        {
            const CloseAfterPreview closer { Q_SemMovimentacao, output == BookOutput::Preview };
            if (printNoMovement)
                printNoMovement(*this, output);
        }
        lists.clear();
        return std::nullopt;
    }

    // The summaries run when the layout reaches them, after the book's pages: the first page
    // does not wait on them.
    prepareSummary(Q_CFOP, bkp_cfop);
    prepareSummary(Q_UF, bkp_uf);
    prepareSummary(Q_Subst, bkp_subst);
    {
        const CloseAfterPreview closer { Q_Relatorio, output == BookOutput::Preview };
        // The period's lines serve the layout inside the hand-over only: they go before the run's
        // lists do, also when the layout fails.
        struct ClosePeriodTaxLines
        {
            BookRun &run;
            ~ClosePeriodTaxLines() { run.closePeriodTaxLines(); }
        } periodCloser { *this };
        if (printBook)
            printBook(*this, output);
    }
    lists.clear();
    return std::nullopt;
}

} // namespace koral
