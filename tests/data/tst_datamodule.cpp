#include "base/error.h"
#include "db/databaseroutines.h"
#include "data/tdatamodule_library.h"
#include "db/query.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using koral::TDataModule_Library;
using koraltest::HostFixture;

namespace {

void replaceParam(TDataModule_Library &module, const QString &key, const QString &value)
{
    QStringList params = module.Database1->params();
    for (QString &line : params) {
        if (line.startsWith(key + u'='))
            line = key + u'=' + value;
    }
    module.Database1->setParams(params);
}

QString scalar(const QString &select)
{
    koral::Query query;
    query.setSql({ select });
    query.open();
    return query.sqlQuery().value(0).toString();
}

} // namespace

class tst_DataModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void connectHandlerRunsOnlyWhenOpeningByItself_data();
    void connectHandlerRunsOnlyWhenOpeningByItself();
    void refusedHandleLeavesTheConnectionClosed();
    void passwordNeverInMessages();
    void languageDispatcher();
    void translationFile_data();
    void translationFile();
    void translationFileBesideTheExecutable();
};

void tst_DataModule::initTestCase()
{
    // The module must not pick up a developer's own settings.
    qputenv("KORAL_SETTINGS", QByteArray());
    qunsetenv("KORAL_SETTINGS");
    qputenv("HOME", QDir::tempPath().toUtf8() + "/koral-sem-configuracao");
}

void tst_DataModule::connectHandlerRunsOnlyWhenOpeningByItself_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("defaultCompany");
    QTest::addColumn<int>("company");
    for (const char *engine : { "sqlite", "postgres" }) {
        QTest::addRow("%s: company 7", engine) << QString::fromLatin1(engine) << "7" << 7;
        QTest::addRow("%s: empty means company 1", engine)
            << QString::fromLatin1(engine) << "" << 1;
        QTest::addRow("%s: not a number means company 1", engine)
            << QString::fromLatin1(engine) << "sete" << 1;
        QTest::addRow("%s: a point is no decimal separator here", engine)
            << QString::fromLatin1(engine) << "7.5" << 1;
    }
}

void tst_DataModule::connectHandlerRunsOnlyWhenOpeningByItself()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    QFETCH(QString, defaultCompany);
    QFETCH(int, company);
    HostFixture fixture(engine);
    koral::HostDatabaseKit::create(fixture.address(), false);

    TDataModule_Library module;
    replaceParam(module, QStringLiteral("SERVER NAME"), fixture.addressText());
    replaceParam(module, QStringLiteral("DEFAULT COMPANY"), defaultCompany);
    QCOMPARE(module.Database1->state(), koral::Database::State::Closed);
    // The first query opens the connection, and the handler prepares the session first.
    QCOMPARE(koral::EmpresaAtual(), company);
    QCOMPARE(module.Database1->state(), koral::Database::State::Open);
    if (fixture.isPostgres())
        QCOMPARE(scalar(QStringLiteral("select current_user")), u"koral_user");

    // On the host's connection no handler runs: the host's session has no company set.
    fixture.open(QStringLiteral("host"));
    module.Database1->adopt(QStringLiteral("host"));
    QCOMPARE(module.Database1->state(), koral::Database::State::Attached);
    QCOMPARE(koral::EmpresaAtual(), 0);
}

void tst_DataModule::refusedHandleLeavesTheConnectionClosed()
{
    TDataModule_Library module;
    try {
        module.Database1->adopt(QStringLiteral("conexao-que-nao-existe"));
        QFAIL("adopted a connection that does not exist");
    } catch (const koral::Error &error) {
        QCOMPARE(error.message(), u"Database1: Database handle owned by a different session");
    }
    QCOMPARE(module.Database1->state(), koral::Database::State::Closed);
    // A name of a connection that is not open is refused too.
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fechada"));
    QVERIFY_THROWS_EXCEPTION(koral::Error, module.Database1->adopt(QStringLiteral("fechada")));
    QSqlDatabase::removeDatabase(QStringLiteral("fechada"));
}

void tst_DataModule::passwordNeverInMessages()
{
    TDataModule_Library module;
    replaceParam(module,
                 QStringLiteral("SERVER NAME"),
                 QStringLiteral("postgresql://koral@127.0.0.1:1/erp"));
    replaceParam(module, QStringLiteral("PASSWORD"), QStringLiteral("Segredo-Muito-Secreto"));
    try {
        koral::EmpresaAtual();
        QFAIL("connected to a server that does not exist");
    } catch (const koral::Error &error) {
        QVERIFY2(error.message().contains(u"postgresql://koral@127.0.0.1:1/erp"),
                 qPrintable(error.message()));
        QVERIFY2(!error.message().contains(u"Segredo"), qPrintable(error.message()));
    }
    QCOMPARE(module.Database1->state(), koral::Database::State::Closed);
}

void tst_DataModule::languageDispatcher()
{
    TDataModule_Library module;
    koral::LanguageDispatcher &languages = *module.siLangDispatcher_Main;
    QCOMPARE(languages.activeLanguage(), 1);
    int changes = 0;
    connect(&languages, &koral::LanguageDispatcher::languageChanged, this, [&] { ++changes; });
    languages.setActiveLanguage(2);
    languages.setActiveLanguage(2);
    QCOMPARE(languages.activeLanguage(), 2);
    QCOMPARE(changes, 1);
    languages.setActiveLanguage(9);
    QCOMPARE(languages.activeLanguage(), 1);
    QCOMPARE(koral::LanguageDispatcher::languageName(3), u"English");
}

void tst_DataModule::translationFile_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");

    QTest::newRow("the second language of the file")
        << "[Idiomas]\n0=English\n1=Português\n[0]\nGridSemDados=<No "
           "data>\n[1]\nGridSemDados=<Nenhum registro>\n"
        << "Português"
        << "<Nenhum registro>";
    QTest::newRow("a file of one language uses it")
        << "[Idiomas]\n0=Español\n[0]\nGridSemDados=<Sin datos>\n"
        << "Español"
        << "<Sin datos>";
    QTest::newRow("a text the file lacks stays built in")
        << "[Idiomas]\n0=English\n1=Português\n[1]\nOutro=x\n"
        << "Português"
        << "<No data>";
}

void tst_DataModule::translationFile()
{
    QFETCH(QString, contents);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("traducaodevexpress.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents.toUtf8());
    file.close();
    koral::GridLocalizer localizer;
    localizer.loadFromFile(file.fileName());
    QVERIFY(localizer.isActive());
    QTEST(localizer.languageName(), "language");
    QTEST(localizer.text(QStringLiteral("GridSemDados"), QStringLiteral("<No data>")), "text");

    // A file that cannot be read fails with the file's error.
    QVERIFY_THROWS_EXCEPTION(koral::Error, localizer.loadFromFile(dir.path()));
}

void tst_DataModule::translationFileBesideTheExecutable()
{
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("traducaodevexpress.ini"));
    {
        TDataModule_Library module;
        QVERIFY(!module.cxLocalizer.isActive());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Idiomas]\n0=English\n1=Portugu\xc3\xaas\n[1]\nGridSemDados=<Nenhum registro>\n");
    file.close();
    {
        TDataModule_Library module;
        QVERIFY(module.cxLocalizer.isActive());
        QCOMPARE(koral::GridLocalizer::current(), &module.cxLocalizer);
    }
    QCOMPARE(koral::GridLocalizer::current(), nullptr);
    QFile::remove(path);
}

QTEST_GUILESS_MAIN(tst_DataModule)
#include "tst_datamodule.moc"
