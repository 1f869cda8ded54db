// A host program written as an ERP writes one: its own QApplication and Qt SQL connection, the
// plug-in loaded with dlopen and its three functions found with dlsym. On SQLite the connection
// carries the ERP's own formata_cnpj (it answers "ERP " and the text) and its own session company
// routines, as a server would.
//
// Each step prints a line "key=value" on standard output, buffered as a program's output is; the
// last one is "fim". Options:
//   --db ADDRESS        the host database ("sqlite:FOLDER" or a PostgreSQL address)
//   --library PATH      the plug-in
//   --company N         sets the session company on the connection before DBSync
//   --hold-query        keeps a query open on its first row through DBSync and LibExit
//   --window            opens the window modeless, prints its company and closes it from the loop
//   --rounds N          loads, uses and unloads the plug-in N times
//   --no-libexit        never calls LibExit
//   --no-dlclose        never unloads the plug-in

#include "db/connectionaddress.h"
#include "db/hostconnection.h"
#include "livroentradas.h"

#include <QApplication>
#include <QComboBox>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <cstdio>
#include <dlfcn.h>
#include <exception>
#include <optional>
#include <sqlite3.h>

namespace {

const QString connectionName = QStringLiteral("erp");

void print(const QString &key, const QString &value)
{
    std::printf("%s=%s\n", qUtf8Printable(key), qUtf8Printable(value));
}

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "erphost: %s\n", qUtf8Printable(message));
    std::exit(2);
}

std::optional<double> &erpCompany()
{
    static std::optional<double> company;
    return company;
}

void erpFormataCnpj(sqlite3_context *context, int, sqlite3_value **args)
{
    const QByteArray text
        = QByteArray("ERP ") + reinterpret_cast<const char *>(sqlite3_value_text(args[0]));
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

void erpSetEmpresa(sqlite3_context *context, int, sqlite3_value **args)
{
    erpCompany() = sqlite3_value_double(args[0]);
    sqlite3_result_null(context);
}

void erpGetEmpresa(sqlite3_context *context, int, sqlite3_value **)
{
    if (erpCompany())
        sqlite3_result_double(context, *erpCompany());
    else
        sqlite3_result_null(context);
}

QSqlDatabase openSqlite(const koral::ConnectionAddress &address)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (!db.open())
        fail(db.lastError().text());
    QSqlQuery attach(db);
    for (const QString &schema : koral::hostSchemas()) {
        if (!attach.exec(
                QStringLiteral("attach database '%1/%2.db' as %2").arg(address.folder, schema)))
            fail(attach.lastError().text());
    }
    sqlite3 *handle = *static_cast<sqlite3 *const *>(db.driver()->handle().constData());
    sqlite3_create_function_v2(
        handle, "formata_cnpj", 1, SQLITE_UTF8, nullptr, erpFormataCnpj, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(handle,
                               "pkg_koral_set_empresa",
                               1,
                               SQLITE_UTF8,
                               nullptr,
                               erpSetEmpresa,
                               nullptr,
                               nullptr,
                               nullptr);
    sqlite3_create_function_v2(handle,
                               "pkg_koral_get_empresa",
                               0,
                               SQLITE_UTF8,
                               nullptr,
                               erpGetEmpresa,
                               nullptr,
                               nullptr,
                               nullptr);
    return db;
}

// One value of a statement on the ERP's connection, or its error.
QString ask(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    if (!query.exec(sql) || !query.next())
        return QStringLiteral("erro: ") + query.lastError().databaseText();
    return query.value(0).toString();
}

class Host
{
public:
    explicit Host(const QStringList &arguments)
        : m_arguments(arguments)
    { }

    QString value(const QString &option) const
    {
        const qsizetype at = m_arguments.indexOf(option);
        return at >= 0 ? m_arguments.value(at + 1) : QString();
    }
    bool has(const QString &option) const { return m_arguments.contains(option); }

    int run();

private:
    void round(const QString &pluginPath);
    QString function(const QString &name) const
    {
        return m_sqlite ? name : QStringLiteral("koral.") + name;
    }

    QStringList m_arguments;
    bool m_sqlite = true;
};

void Host::round(const QString &pluginPath)
{
    void *plugin = dlopen(pluginPath.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin)
        fail(QString::fromLocal8Bit(dlerror()));
    const auto dbSync = reinterpret_cast<DBSyncFunction>(dlsym(plugin, "DBSync"));
    const auto exF = reinterpret_cast<ExFRelatorioEntradaIcmsIpiFunction>(
        dlsym(plugin, "Ex_F_Relatorio_Entrada_Icms_Ipi"));
    const auto libExit = reinterpret_cast<LibExitFunction>(dlsym(plugin, "LibExit"));
    if (!dbSync || !exF || !libExit)
        fail(QStringLiteral("%1 is not the plug-in").arg(pluginPath));

    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QSqlQuery session(db);
    session.prepare(QStringLiteral(
        "insert into koral.koral_session (name, c_value, n_value) values (?, ?, ?)"));
    session.addBindValue(QStringLiteral("*BDE*LANGUAGE"));
    session.addBindValue(QStringLiteral("1"));
    session.addBindValue(1);
    if (!session.exec())
        fail(session.lastError().text());

    if (has(QStringLiteral("--company"))) {
        const QString company = value(QStringLiteral("--company"));
        ask(QStringLiteral("select %1(%2)")
                .arg(function(QStringLiteral("pkg_koral_set_empresa")),
                     QString::number(company.toInt())));
    }

    QSqlQuery held(db);
    if (has(QStringLiteral("--hold-query"))) {
        held.setForwardOnly(true);
        if (!held.exec(QStringLiteral("select codigo_empresa from koral_fis.empresa"))
            || !held.next())
            fail(held.lastError().text());
    }

    const QByteArray name = connectionName.toUtf8();
    try {
        dbSync(0, reinterpret_cast<std::intptr_t>(name.constData()), 0);
        print(QStringLiteral("DBSync"), QStringLiteral("ok"));
    } catch (const std::exception &error) {
        print(QStringLiteral("DBSync"), QString::fromUtf8(error.what()));
    }
    print(
        QStringLiteral("empresa_atual"),
        ask(QStringLiteral("select %1()").arg(function(QStringLiteral("pkg_koral_get_empresa")))));

    if (has(QStringLiteral("--window"))) {
        try {
            exF(0, 0, 0);
            for (QWidget *window : QApplication::topLevelWidgets()) {
                auto *company = window->findChild<QComboBox *>(QStringLiteral("Lkcb_Empresa"));
                if (window->isVisible() && company)
                    print(QStringLiteral("janela_empresa"),
                          company->currentData().toStringList().value(0));
            }
            QTimer::singleShot(0, [] {
                for (QWidget *window : QApplication::topLevelWidgets())
                    window->close();
                QApplication::quit();
            });
            QApplication::exec();
        } catch (const std::exception &error) {
            print(QStringLiteral("Ex_F_Relatorio_Entrada_Icms_Ipi"),
                  QString::fromUtf8(error.what()));
        }
    }

    if (!has(QStringLiteral("--no-libexit"))) {
        try {
            libExit(0, 0, 0);
            print(QStringLiteral("LibExit"), QStringLiteral("ok"));
        } catch (const std::exception &error) {
            print(QStringLiteral("LibExit"), QString::fromUtf8(error.what()));
        }
    }
    const QString cnpj = QStringLiteral("select %1('12345678000195')")
                             .arg(function(QStringLiteral("formata_cnpj")));
    print(QStringLiteral("formata_cnpj"), ask(cnpj));
    if (m_sqlite) {
        // What the plug-in added to the connection and left there.
        print(QStringLiteral("formata_rg_inscricao"),
              ask(QStringLiteral("select formata_rg_inscricao('110042490114', 'J', 'SP')")));
    }
    held.finish();
    if (!has(QStringLiteral("--no-dlclose")))
        dlclose(plugin);
    // Whatever the plug-in left on the connection still works once it is unloaded.
    print(QStringLiteral("depois_de_descarregar"), ask(cnpj));
    if (m_sqlite)
        ask(QStringLiteral("select formata_rg_inscricao('110042490114', 'J', 'SP')"));
}

int Host::run()
{
    const koral::ConnectionAddress address
        = koral::ConnectionAddress::parse(value(QStringLiteral("--db")));
    m_sqlite = address.engine == koral::ConnectionAddress::Engine::Sqlite;
    if (m_sqlite)
        openSqlite(address);
    else
        koral::openHostDatabase(address, connectionName);

    const int rounds
        = has(QStringLiteral("--rounds")) ? value(QStringLiteral("--rounds")).toInt() : 1;
    for (int i = 0; i < rounds; ++i)
        round(value(QStringLiteral("--library")));

    // The ERP closes its connection when it is done with it, after the plug-in is gone.
    QSqlDatabase::database(connectionName, false).close();
    QSqlDatabase::removeDatabase(connectionName);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    Host host(QApplication::arguments());
    try {
        host.run();
    } catch (const std::exception &error) {
        fail(QString::fromUtf8(error.what()));
    }
    // Left in the buffer, as a program's output is: lost if the process dies on its way out.
    std::printf("fim\n");
    return 0;
}
