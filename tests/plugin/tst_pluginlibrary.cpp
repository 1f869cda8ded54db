// The plug-in as the host sees it: loaded with dlopen, three functions, the host's sequence.

#include "db/query.h"
#include "hostdb/hostdatabasekit.h"
#include "hostfixture.h"
#include "koraltest.h"
#include "livroentradas.h"
#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

using koraltest::HostFixture;

namespace {

// The plug-in loaded as a host loads it.
class Plugin
{
public:
    Plugin()
    {
        m_handle = dlopen(LIVROENTRADAS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            return;
        dbSync = reinterpret_cast<DBSyncFunction>(dlsym(m_handle, "DBSync"));
        exF = reinterpret_cast<ExFRelatorioEntradaIcmsIpiFunction>(
            dlsym(m_handle, "Ex_F_Relatorio_Entrada_Icms_Ipi"));
        libExit = reinterpret_cast<LibExitFunction>(dlsym(m_handle, "LibExit"));
    }
    ~Plugin() { unload(); }
    bool loaded() const { return m_handle && dbSync && exF && libExit; }
    QString error() const { return QString::fromLocal8Bit(dlerror()); }
    void unload()
    {
        if (m_handle)
            dlclose(m_handle);
        m_handle = nullptr;
    }
    void sync(const char *connection) { dbSync(0, reinterpret_cast<std::intptr_t>(connection), 0); }

    DBSyncFunction dbSync = nullptr;
    ExFRelatorioEntradaIcmsIpiFunction exF = nullptr;
    LibExitFunction libExit = nullptr;

private:
    void *m_handle = nullptr;
};

// The preview button's caption tells the language a report window shows.
QString captionOfVisualiza(QWidget *window)
{
    auto *button = window->findChild<QAbstractButton *>(QStringLiteral("B_Visualiza"));
    return button ? button->text() : QString();
}

// Answers the library's modal windows, telling a report window by its name and language.
struct ModalAnswerer : koraltest::ModalAnswerer
{
    ModalAnswerer()
    {
        onDialog = [this](QDialog *dialog) {
            seen.append(dialog->objectName() + u":" + captionOfVisualiza(dialog));
            dialog->reject();
        };
    }
};

void writeSessionRows(const QSqlDatabase &host, const QStringList &rows)
{
    QSqlQuery insert(host);
    int order = 0;
    for (const QString &row : rows) {
        insert.prepare(QStringLiteral("insert into koral.koral_session (name, c_value, n_value) "
                                      "values (?, ?, ?)"));
        insert.addBindValue(QString(QStringLiteral("*BDE*") + row.section(u'=', 0, 0)));
        insert.addBindValue(row.section(u'=', 1));
        insert.addBindValue(++order);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }
}

int sessionRows(const QSqlDatabase &host)
{
    QSqlQuery count(host);
    count.exec(QStringLiteral("select count(*) from koral.koral_session"));
    count.next();
    return count.value(0).toInt();
}

QWidget *reportWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == u"F_Relatorio_Entrada_icms_ipi")
            return widget;
    }
    return nullptr;
}

} // namespace

class tst_PluginLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exportsExactlyThreeFunctions();
    void hostSequenceTwice_data() { koraltest::addEngineRows(); }
    void hostSequenceTwice();
    void refusedHandle();
    void clockWarning();
};

void tst_PluginLibrary::exportsExactlyThreeFunctions()
{
    QProcess nm;
    nm.start(QStringLiteral("nm"),
             { QStringLiteral("-D"),
               QStringLiteral("--defined-only"),
               QStringLiteral(LIVROENTRADAS_PLUGIN) });
    QVERIFY(nm.waitForFinished());
    QStringList symbols;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 3)
            symbols.append(QString::fromLatin1(parts.at(2)));
    }
    symbols.sort();
    QCOMPARE(symbols, QStringList({ "DBSync", "Ex_F_Relatorio_Entrada_Icms_Ipi", "LibExit" }));
}

void tst_PluginLibrary::hostSequenceTwice()
{
    QFETCH(QString, engine);
    KORAL_REQUIRE_ENGINE(engine);
    HostFixture fixture(engine);
    koral::HostDatabaseKit::create(fixture.address(), false);
    const QSqlDatabase host = fixture.open(QStringLiteral("host"));

    for (int round = 1; round <= 2; ++round) {
        writeSessionRows(host,
                         { QStringLiteral("LANGUAGE=2"),
                           QStringLiteral("SERVER NAME=") + fixture.addressText(),
                           QStringLiteral("DEFAULT COMPANY=3") });
        Plugin plugin;
        QVERIFY2(plugin.loaded(), qPrintable(plugin.error()));
        plugin.sync("host");
        QCOMPARE(sessionRows(host), 0);

        // Modeless: shown, and the call returns at once. Only the lowest byte of the flag counts.
        plugin.exF(0, 0x100, 0);
        QWidget *modeless = reportWindow();
        QVERIFY(modeless && modeless->isVisible());
        QCOMPARE(captionOfVisualiza(modeless), "&Ver");

        // Modal: the clocks agree, the window is shown and released when closed.
        ModalAnswerer answerer;
        plugin.exF(0, 0x101, 0);
        QCOMPARE(answerer.seen,
                 QStringList { QStringLiteral("F_Relatorio_Entrada_icms_ipi:&Ver") });
        QCOMPARE(reportWindow(), modeless);

        plugin.libExit(0, 0, 0);
        plugin.libExit(0, 0, 0); // a second LibExit releases nothing
        QVERIFY(reportWindow()); // modeless windows live until unload
        plugin.unload();
        QVERIFY2(!reportWindow(), "the modeless window outlived the library");
        // The host's connection is still the host's.
        QVERIFY(host.isOpen());
    }
}

void tst_PluginLibrary::refusedHandle()
{
    HostFixture fixture(QStringLiteral("sqlite"));
    koral::HostDatabaseKit::create(fixture.address(), false);
    const QSqlDatabase host = fixture.open(QStringLiteral("host"));
    writeSessionRows(host, { QStringLiteral("LANGUAGE=3") });
    Plugin plugin;
    QVERIFY(plugin.loaded());
    try {
        plugin.sync("outra-conexao");
        QFAIL("adopted a connection that does not exist");
    } catch (const std::exception &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 u"Database1: Database handle owned by a different session");
    }
    QCOMPARE(sessionRows(host), 1); // left unread
    plugin.libExit(0, 0, 0);
}

void tst_PluginLibrary::clockWarning()
{
    KORAL_REQUIRE_POSTGRES();
    HostFixture fixture(QStringLiteral("postgres"));
    koral::HostDatabaseKit::create(fixture.address(), false);
    const QSqlDatabase host = fixture.open(QStringLiteral("host"));
    // The server's clock, as this session reads it, runs five hours ahead of ours.
    const int offset = QDateTime::currentDateTime().offsetFromUtc() / 60 + 300;
    QSqlQuery shift(host);
    QVERIFY(shift.exec(QStringLiteral("set time zone interval '%1 minutes'").arg(offset)));
    writeSessionRows(host, { QStringLiteral("LANGUAGE=1") });

    Plugin plugin;
    QVERIFY(plugin.loaded());
    plugin.sync("host");
    ModalAnswerer answerer;
    plugin.exF(0, 1, 0);
    QCOMPARE(answerer.seen,
             QStringList {
                 QStringLiteral("Data/hora do servidor é muito diferente do computador local.") });
    QVERIFY(!reportWindow()); // created, never shown, released
    plugin.libExit(0, 0, 0);
}

QTEST_MAIN(tst_PluginLibrary)
#include "tst_pluginlibrary.moc"
