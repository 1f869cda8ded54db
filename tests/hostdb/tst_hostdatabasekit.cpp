#include "base/error.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using koral::HostDatabaseKit;
using koraltest::HostFixture;

namespace {

QVariant scalar(const QSqlDatabase &db, const QString &select)
{
    QSqlQuery query(db);
    if (!query.exec(select) || !query.next())
        throw koral::Error(select + QStringLiteral(": ") + query.lastError().text());
    return query.value(0);
}

void exec(const QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        throw koral::Error(statement + QStringLiteral(": ") + query.lastError().text());
}

} // namespace

class tst_HostDatabaseKit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createsEveryObject_data() { koraltest::addEngineRows(); }
    void createsEveryObject();
    void refusesToCreateTwice_data() { koraltest::addEngineRows(); }
    void refusesToCreateTwice();
    void failedFillLeavesNothing_data() { koraltest::addEngineRows(); }
    void failedFillLeavesNothing();
    void sqliteFolderWithoutParent();
    void sessionRowsArePrivateOnPostgres();
};

void tst_HostDatabaseKit::createsEveryObject()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    QVERIFY(!HostDatabaseKit::objectsExist(fixture.address()));
    HostDatabaseKit::create(fixture.address(), false);
    QVERIFY(HostDatabaseKit::objectsExist(fixture.address()));

    const QSqlDatabase db = fixture.open();
    // Every object the library reads, with the columns it reads.
    const QStringList selects {
        QStringLiteral("select name, c_value, n_value from koral.koral_session"),
        QStringLiteral("select chave, numero, data, caracter from koral.clausula_in"),
        QStringLiteral("select numero_pagina_livro_entrada, pagina_inicial_livro_entrada from "
                       "koral.config_koral"),
        QStringLiteral("select codigo_empresa from koral.empresas_permitidas"),
        QStringLiteral("select codigo_empresa, razao_social, cgc, inscricao_estadual, uf, "
                       "tipo_pessoa, incide_ipi from koral_fis.empresa"),
        QStringLiteral("select codigo, eletronico from koral_fis.modelo_documento_efd"),
        QStringLiteral(
            "select codigo_empresa, data, chave, especie, documento, descricao_erro from "
            "koral_fis.inconsistencia_contabilizacao"),
        QStringLiteral(
            "select id_nota_fiscal, data_emissao, especie, serie, documento, chave_acesso, "
            "cpf_cnpj, rg_inscricao, valor_total, observacoes_livros, codigo_empresa, uf, "
            "data_saida_entrada, razao_social, situacao_nfe, modelo, cfop, categoria, "
            "valor_contabil, base_calculo_icms, aliquota_icms, valor_icms, "
            "valor_icms_isentas, valor_icms_outras, base_calculo_ipi, aliquota_ipi, "
            "vlr_ipi_item, valor_ipi_isentas, valor_ipi_outras, valor_icms_diferencial, "
            "valor_icms_st, base_calculo_icms_st from koral_fis.v_nota_entrada_icms"),
        QStringLiteral(
            "select id_inutilizacao_nfe, codigo_empresa, data_criacao, serie, "
            "numero_inicial, numero_final, numero_protocolo from koral_mat.inutilizacao_nfe"),
        QStringLiteral("select codigo_empresa, serie_materia_prima, serie_devolucao_saida, "
                       "serie_nota_frete, serie_devolucao_entrada, serie_dev_materia_prima from "
                       "koral_ven.parametros"),
        QStringLiteral("select codigo_natureza_operacao, nome, ativo, operacao from "
                       "koral_mat.natureza_operacao"),
        QStringLiteral("select sequencial_categoria_entrada, descricao from "
                       "koral_mat.categoria_nota_entrada"),
        QStringLiteral("select uf, nome from koral_mat.estado"),
    };
    for (const QString &select : selects) {
        QSqlQuery query(db);
        QVERIFY2(query.exec(select), qPrintable(select + u": " + query.lastError().text()));
    }
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from koral_mat.estado")).toInt(), 27);
    QCOMPARE(
        scalar(db, QStringLiteral("select nome from koral_mat.estado where uf = 'SP'")).toString(),
        u"São Paulo");
    QCOMPARE(scalar(db,
                    QStringLiteral("select eletronico from koral_fis.modelo_documento_efd where "
                                   "codigo = '55'"))
                 .toInt(),
             1);
}

void tst_HostDatabaseKit::refusesToCreateTwice()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    HostDatabaseKit::create(fixture.address(), false);
    {
        const QSqlDatabase db = fixture.open(QStringLiteral("marker"));
        exec(db, QStringLiteral("insert into koral.config_koral values (500, 2)"));
    }
    try {
        HostDatabaseKit::create(fixture.address(), false);
        QFAIL("created the objects twice");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(fixture.addressText()), qPrintable(error.message()));
        QVERIFY2(error.message().contains(u"--force"), qPrintable(error.message()));
    }
    const QSqlDatabase db = fixture.open(QStringLiteral("after"));
    QCOMPARE(scalar(db, QStringLiteral("select count(*) from koral.config_koral")).toInt(), 1);

    // --force drops what was there and creates it again, empty.
    HostDatabaseKit::create(fixture.address(), true);
    const QSqlDatabase again = fixture.open(QStringLiteral("forced"));
    QCOMPARE(scalar(again, QStringLiteral("select count(*) from koral.config_koral")).toInt(), 0);
    QCOMPARE(scalar(again, QStringLiteral("select count(*) from koral_mat.estado")).toInt(), 27);
}

void tst_HostDatabaseKit::failedFillLeavesNothing()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    auto failingFill = [](QSqlDatabase &db) {
        exec(db, QStringLiteral("insert into koral.config_koral values (500, 2)"));
        throw koral::Error(QStringLiteral("falha no meio do preenchimento"));
    };
    QVERIFY_THROWS_EXCEPTION(koral::Error,
                             HostDatabaseKit::create(fixture.address(), false, failingFill));
    QVERIFY(!HostDatabaseKit::objectsExist(fixture.address()));
    if (!fixture.isPostgres())
        QVERIFY2(!QDir(fixture.address().folder).exists(),
                 "the folder made for the database was left");

    // Over existing objects, a failed --force leaves the old ones untouched.
    HostDatabaseKit::create(fixture.address(), false, [](QSqlDatabase &db) {
        exec(db, QStringLiteral("insert into koral.config_koral values (100, 3)"));
    });
    QVERIFY_THROWS_EXCEPTION(koral::Error,
                             HostDatabaseKit::create(fixture.address(), true, failingFill));
    const QSqlDatabase db = fixture.open();
    QCOMPARE(
        scalar(db, QStringLiteral("select numero_pagina_livro_entrada from koral.config_koral"))
            .toInt(),
        100);
    if (!fixture.isPostgres())
        QCOMPARE(QDir(fixture.address().folder)
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                     .size(),
                 4);
}

void tst_HostDatabaseKit::sqliteFolderWithoutParent()
{
    koral::ConnectionAddress address;
    address.folder = QStringLiteral("/nao/existe/banco");
    try {
        HostDatabaseKit::create(address, false);
        QFAIL("created a folder inside a missing one");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(u"/nao/existe"), qPrintable(error.message()));
    }
    QVERIFY(!QDir(QStringLiteral("/nao")).exists());
}

void tst_HostDatabaseKit::sessionRowsArePrivateOnPostgres()
{
    KORAL_REQUIRE_POSTGRES();
    HostFixture fixture(QStringLiteral("postgres"));
    HostDatabaseKit::create(fixture.address(), false);
    const QSqlDatabase first = fixture.open(QStringLiteral("first"));
    const QSqlDatabase second = fixture.open(QStringLiteral("second"));

    // Both write list 1 and a session row under the same names.
    exec(first, QStringLiteral("insert into koral.clausula_in (chave, numero) values (1, 1102)"));
    exec(first, QStringLiteral("insert into koral.clausula_in (chave, numero) values (1, 1403)"));
    exec(second, QStringLiteral("insert into koral.clausula_in (chave, numero) values (1, 2102)"));
    exec(first,
         QStringLiteral("insert into koral.koral_session (name, c_value, n_value) values "
                        "('*BDE*LANGUAGE', '2', 1)"));
    exec(second,
         QStringLiteral("insert into koral.koral_session (name, c_value, n_value) values "
                        "('*BDE*LANGUAGE', '3', 1)"));

    QCOMPARE(koraltest::canonicalRows(first,
                                      QStringLiteral("select numero from koral.clausula_in "
                                                     "where chave = 1")),
             QStringList({ QStringLiteral("1102"), QStringLiteral("1403") }));
    QCOMPARE(koraltest::canonicalRows(second,
                                      QStringLiteral("select numero from koral.clausula_in "
                                                     "where chave = 1")),
             QStringList({ QStringLiteral("2102") }));
    QCOMPARE(
        koraltest::canonicalRows(second, QStringLiteral("select c_value from koral.koral_session")),
        QStringList({ QStringLiteral("3") }));

    // Deleting a list deletes only this session's rows.
    exec(first, QStringLiteral("delete from koral.clausula_in where chave = 1"));
    exec(first, QStringLiteral("delete from koral.koral_session where name like '*BDE*%'"));
    QCOMPARE(scalar(first, QStringLiteral("select count(*) from koral.clausula_in")).toInt(), 0);
    QCOMPARE(scalar(second, QStringLiteral("select count(*) from koral.clausula_in")).toInt(), 1);
    QCOMPARE(scalar(second, QStringLiteral("select count(*) from koral.koral_session")).toInt(), 1);
}

QTEST_GUILESS_MAIN(tst_HostDatabaseKit)
#include "tst_hostdatabasekit.moc"
