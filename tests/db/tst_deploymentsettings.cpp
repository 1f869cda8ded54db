/*
 * Checks how DeploymentSettings::load() combines a settings file with environment variables, and
 * when it refuses to load. Each test puts its input in the process environment, with
 * KORAL_SETTINGS naming the file, and then calls load(), which takes no arguments. The environment
 * and the temporary folder are shared by the tests, so the variables are cleared before each one.
 */
#include "base/error.h"
#include "db/deploymentsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using koral::DeploymentSettings;

class tst_DeploymentSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void fileAndEnvironment();
    void secretsOpenToOthersAreRefused();
    void namedFileMustExist();

private:
    QString writeSettings(const QString &text, QFile::Permissions permissions);
    QTemporaryDir m_dir;
};

void tst_DeploymentSettings::init()
{
    // Qt Test runs this before every test function. Without it, the KORAL_USER_NAME set by one
    // test would still override the file in the next.
    for (const char *name : { "KORAL_SETTINGS",
                              "KORAL_SERVER_NAME",
                              "KORAL_USER_NAME",
                              "KORAL_PASSWORD",
                              "KORAL_ROLE_PASSWORD" })
        qunsetenv(name);
}

QString tst_DeploymentSettings::writeSettings(const QString &text, QFile::Permissions permissions)
{
    // One fixed name in the shared folder: a second call replaces the first text and its
    // permissions, so a test can go from a refused file to an accepted one.
    const QString path = m_dir.filePath(QStringLiteral("livro-entradas.conf"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toUtf8());
    file.close();
    file.setPermissions(permissions);
    qputenv("KORAL_SETTINGS", path.toUtf8());
    return path;
}

void tst_DeploymentSettings::fileAndEnvironment()
{
    writeSettings(QStringLiteral("[database]\nserver_name=sqlite:/srv/koral\nuser_name=koral\n"
                                 "password=segredo\nrole_password=ROLE\n"),
                  QFile::ReadOwner | QFile::WriteOwner);
    DeploymentSettings settings = DeploymentSettings::load();
    QCOMPARE(settings.serverName, u"sqlite:/srv/koral");
    QCOMPARE(settings.userName, u"koral");
    QCOMPARE(settings.password, u"segredo");
    QCOMPARE(settings.rolePassword, u"ROLE");

    // The environment wins over the file, key by key.
    qputenv("KORAL_USER_NAME", "outro");
    // Set but empty still counts as set: the result is "" and not the file's ROLE.
    qputenv("KORAL_ROLE_PASSWORD", "");
    settings = DeploymentSettings::load();
    QCOMPARE(settings.userName, u"outro");
    QCOMPARE(settings.rolePassword, u"");
    QCOMPARE(settings.password, u"segredo");
}

void tst_DeploymentSettings::secretsOpenToOthersAreRefused()
{
    const QString path
        = writeSettings(QStringLiteral("[database]\npassword=segredo\n"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    try {
        DeploymentSettings::load();
        QFAIL("a password readable by everyone was accepted");
    } catch (const koral::Error &error) {
        // The message has to name the offending file, yet must not repeat the password read from
        // it.
        QVERIFY2(error.message().contains(path), qPrintable(error.message()));
        QVERIFY(!error.message().contains(u"segredo"));
    }
    // Without secrets the same permissions are fine.
    writeSettings(QStringLiteral("[database]\nserver_name=sqlite:x\n"),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QCOMPARE(DeploymentSettings::load().serverName, u"sqlite:x");
}

void tst_DeploymentSettings::namedFileMustExist()
{
    // Nothing creates this file, so load() has to throw instead of carrying on without it.
    qputenv("KORAL_SETTINGS", m_dir.filePath(QStringLiteral("nao-existe.conf")).toUtf8());
    QVERIFY_THROWS_EXCEPTION(koral::Error, DeploymentSettings::load());
}

QTEST_GUILESS_MAIN(tst_DeploymentSettings)
#include "tst_deploymentsettings.moc"
