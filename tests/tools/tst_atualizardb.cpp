// livro-entradas atualizar-db, as a person runs it on a database made before the library's
// own objects.

#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "toolrun.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class tst_AtualizarDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addsWhatIsMissingOnce_data() { koraltest::addEngineRows(); }
    void addsWhatIsMissingOnce();
    void refused_data();
    void refused();

private:
    QTemporaryDir m_dir;
};

void tst_AtualizarDb::addsWhatIsMissingOnce()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    koraltest::HostFixture fixture(engine);
    koral::HostDatabaseKit::create(
        fixture.address(), false, {}, koral::HostDatabaseKit::Objects::HostOnly);

    Run result = run({ QStringLiteral("atualizar-db"), fixture.addressText() });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out,
             u"Objetos do livro criados em " + fixture.addressText()
                 + u": koral.dados_termo_livro, koral.emissao_oficial_livro\n");

    result = run({ QStringLiteral("atualizar-db"), fixture.addressText() });
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out,
             u"Nada a atualizar: os objetos do livro já existem em " + fixture.addressText()
                 + u".\n");
}

void tst_AtualizarDb::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");

    const QString empty = u"sqlite:" + m_dir.path();
    QTest::newRow("a folder without the host's objects")
        << QStringList { QStringLiteral("atualizar-db"), empty }
        << empty + u" não tem os objetos do sistema: use init-db";
    QTest::newRow("no address") << QStringList { QStringLiteral("atualizar-db") }
                                << "uso: livro-entradas atualizar-db ENDEREÇO";
    QTest::newRow("two addresses")
        << QStringList { QStringLiteral("atualizar-db"), empty, empty } << "uso:";
    QTest::newRow("an option it does not take")
        << QStringList { QStringLiteral("atualizar-db"), empty, QStringLiteral("--force") }
        << "--force";
}

void tst_AtualizarDb::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(named), qPrintable(result.err));
    QVERIFY(QDir(m_dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

QTEST_GUILESS_MAIN(tst_AtualizarDb)
#include "tst_atualizardb.moc"
