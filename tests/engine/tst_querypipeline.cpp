// Pipelines over the library's queries: a detail runs again for each row of its master.

#include "db/database.h"
#include "db/query.h"
#include "engine/generator.h"
#include "engine/layout.h"
#include "engine/pipeline.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"

#include <QGuiApplication>
#include <QTest>

using namespace koral;

class tst_QueryPipeline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detailFollowsItsMaster();
};

void tst_QueryPipeline::detailFollowsItsMaster()
{
    koraltest::HostFixture fixture("sqlite");
    fixture.createAsDataBase();

    Query states;
    states.setSql({ "select uf from koral_mat.estado where uf in ('SP', 'MG', 'RJ') order by uf" });
    QueryPipeline master(states);
    Query names;
    names.setSql({ "select nome from koral_mat.estado where uf = :uf" });
    QueryPipeline detail(names);
    int detailRuns = 0;
    detail.beforeOpen = [&](Query &query, const RowView *row) {
        ++detailRuns;
        query.paramByName("uf").setAsString(row->value("UF").toString());
    };

    Report report("Estados");
    report.pipeline = &master;
    Band *band = report.addBand(&Report::detail, "estado", Band::Kind::Detail, 5);
    band->add<DataField>("uf", QRectF(0, 0, 10, 5), "uf");
    auto *child = band->add<SubReport>("nome", QRectF(20, 0, 60, 0), SubReport::Mode::Inline);
    child->report->pipeline = &detail;
    child->report->addBand(&Report::detail, "nome", Band::Kind::Detail, 5)
        ->add<DataField>("nome", QRectF(0, 0, 60, 5), "nome");

    // Each state a group kept together: measuring a group ahead lays its rows out for good.
    report.addGroup("porUf", "uf")->keepTogether = true;
    PageCache pages;
    QVERIFY(generateReport(report, pages));
    QCOMPARE(pages.page(0).texts(),
             QStringList({ "MG", "Minas Gerais", "RJ", "Rio de Janeiro", "SP", "São Paulo" }));
    QCOMPARE(detailRuns, 3); // once per master row: measuring and drawing share the run
}

QTEST_MAIN(tst_QueryPipeline)
#include "tst_querypipeline.moc"
