// A synthetic book to PDF: koral-bench-engine ROWS
// Six text fields, four numbers, a memo that wraps every tenth row, a group per row and a
// running sum. Prints rows and pages per second and the peak memory of the process.

#include "engine/filedevices.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/pipeline.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

using namespace koral;

namespace {

// Makes its rows as they are read, so that the data holds no memory of its own.
class SyntheticRows : public DataPipeline
{
public:
    explicit SyntheticRows(int count)
        : m_count(count)
    {
        setFields({ "id",
                    "data",
                    "especie",
                    "serie",
                    "documento",
                    "emitente",
                    "uf",
                    "valor",
                    "base",
                    "imposto",
                    "outras",
                    "observacao" });
    }
    void open(const RowView *) override { m_next = 0; }
    bool fetch(QList<QVariant> &row) override
    {
        if (m_next >= m_count)
            return false;
        const int i = m_next++;
        const QString remark = i % 10 == 0
                                   ? QStringLiteral("Mercadoria recebida com avaria parcial; "
                                                    "aguardando carta de correção do emitente.")
                                   : QString();
        row = { i,
                QStringLiteral("15/01/2026"),
                QStringLiteral("NFE"),
                QStringLiteral("1"),
                100000 + i,
                QStringLiteral("Fornecedor de Teste %1 Ltda").arg(i % 500),
                QStringLiteral("SP"),
                1234.56 + i,
                1000.0 + i,
                180.0 + i * 0.18,
                54.56,
                remark };
        return true;
    }
    QStringList fieldNames() const override { return {}; }

private:
    int m_count;
    int m_next = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    const int rows = app.arguments().value(1, QStringLiteral("10000")).toInt();
    if (rows <= 0) {
        QTextStream(stderr) << "uso: koral-bench-engine LINHAS\n";
        return 2;
    }

    SyntheticRows data(rows);
    Report report(QStringLiteral("Bench"));
    report.pipeline = &data;
    const FontSpec small { QStringLiteral("Arial"), 6 };
    Band *header = report.addBand(
        &Report::pageHeader, QStringLiteral("cabecalho"), Band::Kind::PageHeader, 20);
    header->add<Label>(QStringLiteral("titulo"),
                       QRectF(0, 1, 197, 6),
                       QStringLiteral("Registro de Entradas"),
                       FontSpec { QStringLiteral("Arial"), 12, true },
                       Qt::AlignHCenter);
    auto *folha
        = header->add<Label>(QStringLiteral("folha"), QRectF(160, 10, 37, 4), QString(), small);
    header->beforePrint = [&] {
        folha->caption = QStringLiteral("Folha: %1").arg(report.absolutePageNumber);
    };
    report.addGroup(QStringLiteral("documento"), QStringLiteral("id"))->keepTogether = true;
    Band *detail
        = report.addBand(&Report::detail, QStringLiteral("detalhe"), Band::Kind::Detail, 5);
    const QList<std::pair<QString, double>> texts { { "data", 0 },      { "especie", 13 },
                                                    { "serie", 20 },    { "documento", 26 },
                                                    { "emitente", 38 }, { "uf", 80 } };
    for (const auto &[field, left] : texts)
        detail->add<DataField>(field, QRectF(left, 1, 40, 3), field, small);
    const QList<std::pair<QString, double>> numbers {
        { "valor", 85 }, { "base", 105 }, { "imposto", 125 }, { "outras", 145 }
    };
    for (const auto &[field, left] : numbers) {
        auto *number
            = detail->add<DataField>(field, QRectF(left, 1, 18, 3), field, small, Qt::AlignRight);
        number->numberMask = QStringLiteral(",0.00;-,0.00");
    }
    detail->add<Memo>(QStringLiteral("observacao"),
                      QRectF(168, 1, 28, 3),
                      QStringLiteral("observacao"),
                      FontSpec { QStringLiteral("Arial"), 5 });
    auto *border
        = detail->add<Line>(QStringLiteral("borda"), QRectF(0, 0, 0, 5), Line::Direction::Vertical);
    border->followsBandHeight = true;
    Band *footer
        = report.addBand(&Report::pageFooter, QStringLiteral("rodape"), Band::Kind::PageFooter, 5);
    footer->add<Shape>(QStringLiteral("fundo"), QRectF(0, 0, 197, 5), QColor(192, 192, 192), false);
    auto *sum = footer->add<RunningSum>(
        QStringLiteral("transportar"), QRectF(90, 1, 30, 3), QStringLiteral("valor"), small);
    sum->numberMask = QStringLiteral("###,###,##0.00");

    QTemporaryDir dir;
    PdfDevice pdf(dir.filePath(QStringLiteral("bench.pdf")));
    QElapsedTimer timer;
    timer.start();
    generateReport(report, pdf);
    const double seconds = timer.nsecsElapsed() / 1e9;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    out << QStringLiteral("engine to PDF: %1 rows, %2 pages in %3 s: %4 rows/s, %5 pages/s, peak "
                          "memory %6 MB\n")
               .arg(rows)
               .arg(pdf.pagesWritten())
               .arg(seconds, 0, 'f', 2)
               .arg(rows / seconds, 0, 'f', 0)
               .arg(pdf.pagesWritten() / seconds, 0, 'f', 1)
               .arg(usage.ru_maxrss / 1024.0, 0, 'f', 1);
    return 0;
}
