#include "library.h"

#include "base/dates.h"
#include "base/error.h"
#include "base/formatsettings.h"
#include "clockcheck.h"
#include "db/databaseroutines.h"
#include "data/tdatamodule_library.h"
#include "data/tf_erro.h"
#include "framework/libraryapplication.h"
#include "framework/messagedlg.h"
#include "reports/tf_relatorio_entrada_icms_ipi.h"
#include "search/tf_pesquisaglobal.h"
#include "search/tf_pesquisaglobal2.h"
#include "search/tf_pesquisaglobal5.h"
#include "search/tf_pesquisaglobal5report.h"
#include "services/servicedescriptions.h"

#include <QApplication>
#include <QRegularExpression>

#include <memory>

namespace koral {

TF_Relatorio_Entrada_icms_ipi *F_Relatorio_Entrada_icms_ipi = nullptr;

namespace {

LibraryApplication *application()
{
    libraryStartUp();
    if (!LibraryApplication::instance())
        throw Error(QStringLiteral("A biblioteca precisa da QApplication do programa hospedeiro."));
    return LibraryApplication::instance();
}

template<typename T>
void release(T *&reference)
{
    T *instance = reference;
    reference = nullptr;
    delete instance;
}

} // namespace

void libraryStartUp()
{
    registerServiceDescriptions();
    if (LibraryApplication::instance()
        || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *owner = new LibraryApplication;
    F_PesquisaGlobal = createForm<TF_PesquisaGlobal>(owner);
    F_PesquisaGlobal2 = createForm<TF_PesquisaGlobal2>(owner);
    F_PesquisaGlobal5 = createForm<TF_PesquisaGlobal5>(owner);
    F_PesquisaGlobal5Report = createForm<TF_PesquisaGlobal5Report>(owner);
    F_Erro = new TF_Erro(owner);
    DataModule_Library = new TDataModule_Library(owner);
    formatSettings().shortDateFormat = QStringLiteral("dd/mm/yyyy");
}

void libraryUnload()
{
    delete LibraryApplication::instance();
    F_PesquisaGlobal = nullptr;
    F_PesquisaGlobal2 = nullptr;
    F_PesquisaGlobal5 = nullptr;
    F_PesquisaGlobal5Report = nullptr;
    F_Erro = nullptr;
    F_Relatorio_Entrada_icms_ipi = nullptr;
    DataModule_Library = nullptr;
}

void dbSync(const char *hostConnectionName)
{
    LibraryApplication *owner = application();
    if (!DataModule_Library)
        throw Error(QStringLiteral("A biblioteca já foi liberada (LibExit)."));
    // Every unhandled error of the windows ends in the error dialog, while it exists.
    owner->setErrorHandler([](const std::exception &error) {
        if (F_Erro)
            F_Erro->Translate(nullptr, error);
        else
            MessageDlg(QString::fromUtf8(error.what()), MsgDlgType::Error);
    });
    Database &database = *DataModule_Library->Database1;
    const QString host = hostConnectionName ? QString::fromUtf8(hostConnectionName) : QString();
    database.close();
    database.adopt(host);
    const QString parameters = LeParametrosSessao();
    database.close(); // detaches: the list changes only on a closed component
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = parameters.split(lineBreak);
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    database.setParams(lines);
    database.adopt(host);
    bool ok = false;
    const int language = database.paramValue(QStringLiteral("LANGUAGE")).trimmed().toInt(&ok);
    DataModule_Library->siLangDispatcher_Main->setActiveLanguage(ok ? language : 1);
}

void showReportWindow(bool modal)
{
    LibraryApplication *owner = application();
    if (!DataModule_Library)
        throw Error(QStringLiteral("A biblioteca já foi liberada (LibExit)."));
    auto *window = createForm<TF_Relatorio_Entrada_icms_ipi>(owner);
    F_Relatorio_Entrada_icms_ipi = window;
    if (!modal) {
        window->show();
        return;
    }
    // Released before returning, whatever happens; the reference keeps its last value.
    const std::unique_ptr<TF_Relatorio_Entrada_icms_ipi> modalWindow(window);
    const double server = dateTimeToDays(DataHoraServidor());
    const double local = dateTimeToDays(QDateTime::currentDateTime());
    if (!clocksAgree(server, local)) {
        MessageDlg(QStringLiteral("Data/hora do servidor é muito diferente do computador local."),
                   MsgDlgType::Warning);
        return;
    }
    window->exec();
}

void libExit()
{
    // The multi-select search dialog stays until the application object goes at unload.
    release(F_PesquisaGlobal);
    release(F_PesquisaGlobal2);
    release(F_PesquisaGlobal5);
    release(F_Erro);
    release(DataModule_Library);
}

} // namespace koral
