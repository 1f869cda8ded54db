#include "hostcommand.h"

#include "arguments.h"
#include "base/error.h"
#include "db/connectionaddress.h"
#include "db/deploymentsettings.h"
#include "db/hostconnection.h"
#include "db/sqlcatalog.h"
#include "livroentradas.h"

#include <QApplication>
#include <QEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>

namespace {

const QString hostConnection = QStringLiteral("erp");

// The rows the host leaves for the library just before DBSync, in their order.
void writeSessionRows(const QSqlDatabase &db, const QList<std::pair<QString, QString>> &rows)
{
    QSqlQuery insert(db);
    int order = 0;
    for (const auto &[key, value] : rows) {
        insert.prepare(QStringLiteral("insert into koral.koral_session (name, c_value, n_value) "
                                      "values (?, ?, ?)"));
        insert.addBindValue(QString(QStringLiteral("*BDE*") + key));
        insert.addBindValue(value);
        insert.addBindValue(++order);
        if (!insert.exec())
            throw koral::Error(QStringLiteral("Não foi possível gravar os parâmetros da sessão: %1")
                                   .arg(insert.lastError().text()));
    }
}

// The host works for one company at a time and says so to its database session, as it does
// before any call of the plug-in: the plug-in's windows start with the session's company.
void setSessionCompany(const QSqlDatabase &db, qint64 company)
{
    QSqlQuery setCompany(db);
    setCompany.prepare(
        koral::sqlStatement(QStringLiteral("set_empresa"), koral::dialectOf(db)).join(u'\n'));
    setCompany.bindValue(QStringLiteral(":empresa"), company);
    if (!setCompany.exec())
        throw koral::Error(QStringLiteral("Não foi possível escolher a empresa %1 na sessão: %2")
                               .arg(company)
                               .arg(setCompany.lastError().text()));
}

// The host's loop serves modeless windows until none is left on screen. The library's windows
// belong to its application object, so Qt's own "last window closed" never fires for them.
class QuitWhenNoWindowIsLeft : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && watched->isWidgetType()) {
            QTimer::singleShot(0, this, [] {
                for (QWidget *window : QApplication::topLevelWidgets()) {
                    if (window->isVisible())
                        return;
                }
                QApplication::quit();
            });
        }
        return false;
    }
};

class LoadedPlugin
{
public:
    explicit LoadedPlugin(const QString &path)
    {
        m_handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            throw koral::Error(QStringLiteral("Não foi possível carregar %1: %2")
                                   .arg(path, QString::fromLocal8Bit(dlerror())));
        dbSync = reinterpret_cast<DBSyncFunction>(dlsym(m_handle, "DBSync"));
        exF = reinterpret_cast<ExFRelatorioEntradaIcmsIpiFunction>(
            dlsym(m_handle, "Ex_F_Relatorio_Entrada_Icms_Ipi"));
        libExit = reinterpret_cast<LibExitFunction>(dlsym(m_handle, "LibExit"));
        if (!dbSync || !exF || !libExit)
            throw koral::Error(
                QStringLiteral("%1 não é o plug-in do livro de entradas.").arg(path));
    }
    ~LoadedPlugin() { dlclose(m_handle); }
    LoadedPlugin(const LoadedPlugin &) = delete;
    LoadedPlugin &operator=(const LoadedPlugin &) = delete;

    DBSyncFunction dbSync = nullptr;
    ExFRelatorioEntradaIcmsIpiFunction exF = nullptr;
    LibExitFunction libExit = nullptr;

private:
    void *m_handle = nullptr;
};

} // namespace

int hostCommand(const QStringList &words, QTextStream &out)
{
    const Arguments arguments(words,
                              { QStringLiteral("--db"),
                                QStringLiteral("--linguagem"),
                                QStringLiteral("--empresa"),
                                QStringLiteral("--fechar-em"),
                                QStringLiteral("--biblioteca") },
                              { QStringLiteral("--modeless") });
    if (!arguments.has(QStringLiteral("--db")) || !arguments.positional().isEmpty())
        throw koral::Error(
            QStringLiteral("uso: livro-entradas janela --db ENDEREÇO [--linguagem N] "
                           "[--empresa CÓDIGO] [--modeless] [--fechar-em MS]"));
    const koral::ConnectionAddress address
        = koral::ConnectionAddress::parse(arguments.value(QStringLiteral("--db")));
    const qint64 language = arguments.integer(QStringLiteral("--linguagem"), 1, 1, 3);
    const qint64 company = arguments.integer(QStringLiteral("--empresa"), 1, 1, 999999);
    const qint64 closeAfter = arguments.integer(QStringLiteral("--fechar-em"), 0, 0, 86'400'000);
    const bool modeless = arguments.has(QStringLiteral("--modeless"));
    const QString pluginPath = arguments.has(QStringLiteral("--biblioteca"))
                                   ? arguments.value(QStringLiteral("--biblioteca"))
                                   : QStringLiteral(LIVROENTRADAS_PLUGIN);
    const koral::DeploymentSettings settings = koral::DeploymentSettings::load();

    // The host's connection outlives the plug-in, which lets go of it when it is unloaded.
    struct ConnectionGuard
    {
        ~ConnectionGuard()
        {
            if (QSqlDatabase::contains(hostConnection))
                koral::closeHostDatabase(hostConnection);
        }
    } connectionGuard;
    // Loaded first, so that nothing is written for a plug-in that is not there.
    LoadedPlugin plugin(pluginPath);

    koral::HostConnectionOptions options;
    options.password = settings.password;
    {
        QSqlDatabase db = koral::openHostDatabase(address, hostConnection, options);
        QList<std::pair<QString, QString>> rows {
            { QStringLiteral("SERVER NAME"), address.toString() },
            { QStringLiteral("USER NAME"), address.user },
            { QStringLiteral("LANGUAGE"), QString::number(language) },
            { QStringLiteral("DEFAULT COMPANY"), QString::number(company) },
        };
        if (!settings.password.isEmpty())
            rows.append({ QStringLiteral("PASSWORD"), settings.password });
        writeSessionRows(db, rows);
        setSessionCompany(db, company);
    }

    // A person closes the windows; a test or a demonstration may ask for it after a while.
    QTimer closer;
    if (closeAfter > 0) {
        closer.setInterval(int(closeAfter));
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
            for (QWidget *window : QApplication::topLevelWidgets())
                window->close();
        });
        closer.start();
    }

    const QByteArray name = hostConnection.toUtf8();
    // A failure of the plug-in is read while it is loaded: its exception's code goes with it.
    try {
        plugin.dbSync(0, reinterpret_cast<std::intptr_t>(name.constData()), 0);
        plugin.exF(0, modeless ? 0 : 1, 0);
        if (modeless) {
            QuitWhenNoWindowIsLeft watcher;
            qApp->installEventFilter(&watcher);
            QApplication::exec();
            qApp->removeEventFilter(&watcher);
        }
        plugin.libExit(0, 0, 0);
    } catch (const std::exception &failure) {
        throw koral::Error(QString::fromUtf8(failure.what()));
    }
    out << "Janela fechada.\n";
    return 0;
}
