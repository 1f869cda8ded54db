#include "bookrun.h"

#include "filterlists.h"

#include <QObject>

namespace koral {

namespace {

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
        // The failure that ended the run is the one to report.
        try {
            clearFilterLists();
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
    // The tax lines follow the current document, as the master's row moves.
    QObject::connect(
        &Q_Relatorio, &Query::afterOpen, &Q_Relatorio, [this] { followCurrentDocument(); });
    QObject::connect(
        &Q_Relatorio, &Query::afterScroll, &Q_Relatorio, [this] { followCurrentDocument(); });
    QObject::connect(&Q_Relatorio, &Query::beforeClose, &Q_Relatorio, [this] {
        Q_RelatorioDetalhe.close();
        m_taxLinesOf.reset();
    });
}

BookRun::~BookRun()
{
    // The detail goes first: closing the master would otherwise reach for it.
    Q_RelatorioDetalhe.close();
    m_taxLinesOf.reset();
    QObject::disconnect(&Q_Relatorio, nullptr, &Q_Relatorio, nullptr);
}

void BookRun::saveDesignSql()
{
    Q_Empresa.loadSql(QStringLiteral("q_empresa"));
    Q_RelatorioDetalhe.loadSql(QStringLiteral("q_relatorio_detalhe"));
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

void BookRun::openSummary(Query &query, const QStringList &designSql, bool wanted)
{
    query.close();
    query.setSql(designSql);
    setPeriod(query);
    if (wanted)
        query.open();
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

    openSummary(Q_CFOP, bkp_cfop, request.resumoCfop);
    openSummary(Q_UF, bkp_uf, request.resumoUf);
    openSummary(Q_Subst, bkp_subst, request.substituicaoTributaria);
    {
        const CloseAfterPreview closer { Q_Relatorio, output == BookOutput::Preview };
        if (printBook)
            printBook(*this, output);
    }
    lists.clear();
    return std::nullopt;
}

} // namespace koral
