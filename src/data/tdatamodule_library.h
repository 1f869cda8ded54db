#pragma once

#include "base/gridlocalizer.h"
#include "base/languagedispatcher.h"
#include "db/database.h"

#include <QObject>

namespace koral {

// The library's one non-visual container: the connection every query goes through ("Data_Base"),
// the language the windows follow and the translation of the item views' built-in texts.
class TDataModule_Library : public QObject
{
    Q_OBJECT

public:
    // Runs DataModuleCreate. The connection is not opened.
    explicit TDataModule_Library(QObject *owner = nullptr);
    ~TDataModule_Library() override;

    LanguageDispatcher *siLangDispatcher_Main;
    Database *Database1;
    GridLocalizer cxLocalizer;

    // Sets the current company of the database session.
    void SetEmpresa(double codigo_empresa);

    // The parameters the connection opens with before the host hands over its own: the fixed
    // ones of the library and, from the deployment settings, server, account and password.
    static QStringList designTimeParams(const QString &serverName,
                                        const QString &userName,
                                        const QString &password);

private:
    void DataModuleCreate();
    void Database1AfterConnect(Database &Sender);

    QString m_rolePassword;
    QString m_settingsError;
};

// The library-wide instance, created at start-up and released by LibExit.
extern TDataModule_Library *DataModule_Library;

} // namespace koral
