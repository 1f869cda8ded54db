#include "tdatamodule_library.h"

#include "base/error.h"
#include "base/formatsettings.h"
#include "db/deploymentsettings.h"
#include "db/query.h"
#include "framework/qttranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace koral {

TDataModule_Library *DataModule_Library = nullptr;

namespace {

// "7" is company 7; an empty or non-numeric entry is company 1. Read with the process-wide
// number format, as the user would write it.
double companyFromParameter(const QString &text)
{
    QString plain = text.trimmed();
    const FormatSettings &settings = formatSettings();
    if (settings.decimalSeparator != u'.' && plain.contains(u'.'))
        return 1;
    plain.replace(settings.decimalSeparator, u'.');
    bool ok = false;
    const double company = QLocale::c().toDouble(plain, &ok);
    return ok ? company : 1;
}

} // namespace

TDataModule_Library::TDataModule_Library(QObject *owner)
    : QObject(owner)
    , siLangDispatcher_Main(new LanguageDispatcher(this))
    , Database1(new Database(this))
{
    setObjectName(QStringLiteral("DataModule_Library"));
    siLangDispatcher_Main->setObjectName(QStringLiteral("siLangDispatcher_Main"));
    LanguageDispatcher::setCurrent(siLangDispatcher_Main);
    // Qt's own texts follow the windows' language while the library is loaded.
    new QtTranslations(siLangDispatcher_Main);
    Database1->setObjectName(QStringLiteral("Database1"));
    Database1->setDatabaseName(QStringLiteral("Data_Base"));
    Database1->beforeConnect = [this](Database &) {
        if (!m_settingsError.isEmpty())
            throw Error(m_settingsError);
    };
    Database1->afterConnect = [this](Database &sender) {
        Database1AfterConnect(sender);
    };
    DataModuleCreate();
}

TDataModule_Library::~TDataModule_Library()
{
    if (GridLocalizer::current() == &cxLocalizer)
        GridLocalizer::setCurrent(nullptr);
    if (LanguageDispatcher::current() == siLangDispatcher_Main)
        LanguageDispatcher::setCurrent(nullptr);
    // Releasing the module closes its own connection and only forgets an adopted one.
    Database1->close();
}

QStringList TDataModule_Library::designTimeParams(const QString &serverName,
                                                  const QString &userName,
                                                  const QString &password)
{
    return {
        QStringLiteral("SERVER NAME=") + serverName,
        QStringLiteral("NET PROTOCOL=TNS"),
        QStringLiteral("OPEN MODE=READ/WRITE"),
        QStringLiteral("SCHEMA CACHE SIZE=8"),
        QStringLiteral("LANGDRIVER=BLLT1PT0"),
        QStringLiteral("SQLQRYMODE=SERVER"),
        QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("SCHEMA CACHE TIME=-1"),
        QStringLiteral("MAX ROWS=-1"),
        QStringLiteral("BATCH COUNT=200"),
        QStringLiteral("ENABLE SCHEMA CACHE=FALSE"),
        QStringLiteral("SCHEMA CACHE DIR="),
        QStringLiteral("ENABLE BCD=FALSE"),
        QStringLiteral("ENABLE INTEGERS=FALSE"),
        QStringLiteral("LIST SYNONYMS=NONE"),
        QStringLiteral("ROWSET SIZE=20"),
        QStringLiteral("BLOBS TO CACHE=6144"),
        QStringLiteral("BLOB SIZE=8192"),
        QStringLiteral("USER NAME=") + userName,
        QStringLiteral("PASSWORD=") + password,
        QStringLiteral("DEFAULT COMPANY=1"),
    };
}

void TDataModule_Library::DataModuleCreate()
{
    // The translation file lies beside the host's executable, not beside the library.
    const QString translation = QDir(QCoreApplication::applicationDirPath())
                                    .filePath(QStringLiteral("traducaodevexpress.ini"));
    if (QFileInfo::exists(translation)) {
        cxLocalizer.loadFromFile(translation);
        GridLocalizer::setCurrent(&cxLocalizer);
    }

    // A settings file that cannot be used stops only the connection's own opening, with its reason.
    try {
        const DeploymentSettings settings = DeploymentSettings::load();
        m_rolePassword = settings.rolePassword;
        Database1->setParams(
            designTimeParams(settings.serverName, settings.userName, settings.password));
    } catch (const Error &error) {
        m_settingsError = error.message();
        Database1->setParams(designTimeParams(QString(), QString(), QString()));
    }
}

void TDataModule_Library::Database1AfterConnect(Database &Sender)
{
    Query query;
    query.setDatabaseName(Sender.databaseName());
    query.loadSql(QStringLiteral("set_role"));
    if (query.hasParam(QStringLiteral("senha")))
        query.paramByName(QStringLiteral("senha")).setAsString(m_rolePassword);
    query.execSql();
    query.loadSql(QStringLiteral("set_nls_parameters"));
    query.execSql();
    query.loadSql(QStringLiteral("set_empresa"));
    query.paramByName(QStringLiteral("empresa"))
        .setAsFloat(companyFromParameter(Sender.paramValue(QStringLiteral("DEFAULT COMPANY"))));
    query.execSql();
}

void TDataModule_Library::SetEmpresa(double codigo_empresa)
{
    Query query;
    query.loadSql(QStringLiteral("set_empresa"));
    query.paramByName(QStringLiteral("empresa")).setAsFloat(codigo_empresa);
    query.execSql();
}

} // namespace koral
