#include "tf_processarcontabilizacaoinconsistencia.h"

#include "base/dates.h"
#include "base/formatfloat.h"
#include "db/databaseroutines.h"
#include "engine/bandbuilder.h"
#include "framework/formparts.h"
#include "framework/guard.h"
#include "framework/printing.h"

#include <QAbstractTableModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>

namespace koral {

namespace {

constexpr double FullWidth = 197.3;

// A column of the grid: its caption, the field it shows and its width in pixels (0: the rest).
struct GridColumn
{
    const char16_t *caption;
    const char16_t *field;
    int width;
};

constexpr GridColumn GridColumns[] = {
    { u"Empresa", u"CODIGO_EMPRESA", 76 },
    { u"Data", u"DATA", 74 },
    { u"Chave", u"CHAVE", 69 },
    { u"Espécie", u"ESPECIE", 126 },
    { u"Documento", u"DOCUMENTO", 146 },
    { u"Descrição", u"DESCRICAO", 0 },
};

constexpr int DateColumn = 1;

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// A column of the printed list: its left edge and width in millimetres.
struct ListColumn
{
    const char16_t *caption;
    const char16_t *field;
    double left;
    double width;
    bool right = false;
    // Grows downward with the text: the printed list holds the whole description, which the
    // grid cuts short.
    bool memo = false;
};

constexpr ListColumn ListColumns[] = {
    { u"Empresa", u"CODIGO_EMPRESA", 0, 13, true },
    { u"Data", u"DATA", 16, 16 },
    { u"Chave", u"CHAVE", 33, 14, true },
    { u"Espécie", u"ESPECIE", 50, 30 },
    { u"Documento", u"DOCUMENTO", 82, 28 },
    { u"Descrição", u"DESCRICAO_ERRO", 112, FullWidth - 112, false, true },
};

void horizontal(Band &band, double top)
{
    addHorizontal(band, 0, top, FullWidth);
}

} // namespace

// The query's rows as the grid shows them, read once per opening: the list is short and the
// query's current row belongs to the printed list.
class InconsistencyTableModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void load(Query &query)
    {
        beginResetModel();
        m_rows.clear();
        if (query.active()) {
            for (query.first(); !query.eof(); query.next()) {
                QList<QVariant> row;
                for (const GridColumn &column : GridColumns) {
                    const QString name = QString::fromUtf16(column.field);
                    row.append(query.fieldByName(name).value());
                }
                m_rows.append(std::move(row));
            }
            query.first();
        }
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(std::size(GridColumns));
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const QVariant &cell = m_rows.at(index.row()).at(index.column());
        if (role == Qt::TextAlignmentRole)
            // Numbers stand to the right, as in any grid of the host.
            return isNumber(cell) ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        if (role != Qt::DisplayRole || cell.isNull())
            return QVariant();
        if (index.column() == DateColumn)
            // SQLite keeps dates as ISO text; the field reads either kind.
            return DateToStr(Field(QStringLiteral("DATA"), cell).asDateTime().date());
        return cell;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
            return QAbstractTableModel::headerData(section, orientation, role);
        if (role == Qt::DisplayRole)
            return QString::fromUtf16(GridColumns[section].caption);
        if (role == Qt::TextAlignmentRole)
            return QVariant(Qt::AlignCenter);
        return QVariant();
    }

private:
    QList<QList<QVariant>> m_rows;
};

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget *owner)
    : TF_Single_Form5(owner)
    , Q_Relatorio(Q_Inconsistencia)
    , Relatorio(QStringLiteral("Relatorio"))
    , m_model(new InconsistencyTableModel(this))
{
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    resize(885, 560);

    // Print first, then the way out, as on the report windows.
    B_Imprime = addToolButton(ToolBar1,
                              QStringLiteral("B_Imprime"),
                              QStringLiteral("&Imprime"),
                              QStringLiteral("Imprimir o relatório"),
                              1);
    ToolButton1 = addDivider(ToolBar1, QStringLiteral("ToolButton1"), 66);
    B_Sair->move(74, B_Sair->y());
    connect(B_Imprime, &QToolButton::clicked, this, guarded([this] { B_ImprimeClick(); }));

    Q_Inconsistencia.setObjectName(QStringLiteral("Q_Inconsistencia"));
    Q_Inconsistencia.setSql({ QStringLiteral("select i.*,"),
                              QStringLiteral("       substr(i.descricao_erro, 1, 250) descricao"),
                              QStringLiteral("  from koral_fis.inconsistencia_contabilizacao i"),
                              QStringLiteral("order by i.data,"),
                              QStringLiteral("         i.especie") });

    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(m_model);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGrid1->verticalHeader()->hide();
    // One line per row: the description is read whole on the printed list.
    cxGrid1->setWordWrap(false);
    cxGrid1->verticalHeader()->setDefaultSectionSize(cxGrid1->fontMetrics().height() + 6);
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < int(std::size(GridColumns)); ++column) {
        if (GridColumns[column].width > 0)
            cxGrid1->setColumnWidth(column, GridColumns[column].width);
    }

    // The footer row: the count stands under the first column and follows its width.
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("Footer"));
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(cxGrid1->frameWidth(), 2, 0, 2);
    m_total = new QLabel(footer);
    m_total->setObjectName(QStringLiteral("lblTotal"));
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_total->setFixedWidth(cxGrid1->columnWidth(0));
    footerLayout->addWidget(m_total);
    footerLayout->addStretch();
    connect(cxGrid1->horizontalHeader(),
            &QHeaderView::sectionResized,
            this,
            [this](int column, int, int width) {
                if (column == 0)
                    m_total->setFixedWidth(width);
            });

    auto *body = new QVBoxLayout(this);
    body->setContentsMargins(0, Panel_ToolBar->height(), 0, 0);
    body->setSpacing(0);
    body->addWidget(cxGrid1);
    body->addWidget(footer);

    buildReport();
}

TF_ProcessarContabilizacaoInconsistencia::~TF_ProcessarContabilizacaoInconsistencia() = default;

void TF_ProcessarContabilizacaoInconsistencia::FormCreate()
{
    TF_Single_Form5::FormCreate();
    sEmpresaContabil = NomeEmpresa(EmpresaAtual());
    sPeriodoContabil = DateToStr(DataHoraServidor().date()) + QStringLiteral(" a ")
                       + DateToStr(DataHoraServidor().date());
    reopen();
}

void TF_ProcessarContabilizacaoInconsistencia::FormShow()
{
    TF_Single_Form5::FormShow();
}

void TF_ProcessarContabilizacaoInconsistencia::reopen()
{
    Q_Inconsistencia.close();
    Q_Inconsistencia.open();
    m_model->load(Q_Inconsistencia);
    m_total->setText(FormatFloat(QStringLiteral("Total:,0"), rowCount()));
}

int TF_ProcessarContabilizacaoInconsistencia::rowCount() const
{
    return m_model->rowCount();
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick()
{
    printReport(Relatorio, this);
}

void TF_ProcessarContabilizacaoInconsistencia::RelatorioBeforePrint()
{
    m_empresa->caption = sEmpresaContabil;
    m_periodo->caption = sPeriodoContabil;
}

void TF_ProcessarContabilizacaoInconsistencia::buildReport()
{
    Report &r = Relatorio;
    r.pageSize = QSizeF(210, 297);
    r.leftMargin = 6.35;
    r.topMargin = 6.35;
    r.rightMargin = 6.35;
    r.bottomMargin = 19.05;
    r.pipeline = &Q_Relatorio;
    r.documentTitle = QStringLiteral("Relação Inconsistências Contabilização");
    r.beforePrint = [this] {
        RelatorioBeforePrint();
    };

    Band *header = r.addBand(
        &Report::pageHeader, QStringLiteral("ppHeaderBand1"), Band::Kind::PageHeader, 23.5);
    addLabel(*header,
             QStringLiteral("ppLabelTitulo"),
             0,
             0,
             FullWidth,
             QStringLiteral("Relação Inconsistências Contabilização"),
             arial(14, true),
             Qt::AlignRight);
    const FontSpec heading = arial(9, false, true);
    addLabel(
        *header, QStringLiteral("ppLabelEmpresa"), 0, 8, 15, QStringLiteral("Empresa:"), heading);
    m_empresa = addLabel(*header, QStringLiteral("pplblEmpresa"), 15.5, 8, 120, QString(), heading);
    addLabel(*header,
             QStringLiteral("ppLabelPeriodo"),
             0,
             12.5,
             15,
             QStringLiteral("Período:"),
             heading);
    m_periodo
        = addLabel(*header, QStringLiteral("pplblPeriodo"), 15.5, 12.5, 60, QString(), heading);
    horizontal(*header, 17.5);
    const FontSpec eight = arial(8);
    for (const ListColumn &column : ListColumns)
        addLabel(*header,
                 QString(),
                 column.left,
                 18.5,
                 column.width,
                 QString::fromUtf16(column.caption),
                 eight,
                 column.right ? Qt::AlignRight : Qt::AlignLeft);
    horizontal(*header, 22.8);

    Band *detail
        = r.addBand(&Report::detail, QStringLiteral("ppDetailBand1"), Band::Kind::Detail, 4.2);
    for (const ListColumn &column : ListColumns) {
        const QString field = QString::fromUtf16(column.field);
        const QRectF geometry(column.left, 0.4, column.width, textHeight(eight.pointSize));
        if (column.memo)
            detail->add<Memo>(QStringLiteral("ppDBMemo") + field, geometry, field, eight);
        else
            detail->add<DataField>(QStringLiteral("ppDBText") + field,
                                   geometry,
                                   field,
                                   eight,
                                   column.right ? Qt::AlignRight : Qt::AlignLeft);
    }

    Band *footer = r.addBand(
        &Report::pageFooter, QStringLiteral("ppFooterBand1"), Band::Kind::PageFooter, 5.5);
    horizontal(*footer, 0.5);
    addLabel(*footer,
             QStringLiteral("ppLabelSistema"),
             0,
             1.5,
             70,
             QStringLiteral("Koral - Sistemas Corporativos - RB"),
             eight);
    addLabel(
        *footer, QStringLiteral("ppLabelEmissao"), 120, 1.5, 13, QStringLiteral("Emissão:"), eight);
    m_emissao = addLabel(*footer, QStringLiteral("pplblEmissao"), 133.5, 1.5, 20, QString(), eight);
    addLabel(*footer, QStringLiteral("ppLabelPagina"), 170, 1.5, 9, QStringLiteral("Pag.:"), eight);
    m_pagina = addLabel(*footer, QStringLiteral("pplblPagina"), 179, 1.5, 18.3, QString(), eight);
    footer->beforePrint = [this] {
        m_emissao->caption = DateToStr(QDate::currentDate());
        m_pagina->caption = QString::number(Relatorio.pageNumber);
    };
}

} // namespace koral
