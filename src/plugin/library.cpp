#include "library.h"

#include "base/dates.h"
#include "base/error.h"
#include "base/formatsettings.h"
#include "base/languagedispatcher.h"
#include "clockcheck.h"
#include "data/tdatamodule_library.h"
#include "data/tf_erro.h"
#include "db/databaseroutines.h"
#include "framework/libraryapplication.h"
#include "framework/messagedlg.h"
#include "reports/tf_relatorio_entrada_icms_ipi.h"
#include "search/tf_pesquisaglobal.h"
#include "search/tf_pesquisaglobal2.h"
#include "search/tf_pesquisaglobal5.h"
#include "search/tf_pesquisaglobal5report.h"
#include "services/servicedescriptions.h"

#include <QApplication>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdlib>
#include <memory>

namespace koral {

TF_Relatorio_Entrada_icms_ipi *F_Relatorio_Entrada_icms_ipi = nullptr;

namespace {

// What the library knows of its own life in the host's process.
struct LibraryState
{
    QString startUpFailure; // why the start-up at load failed: the library is unusable
    bool failureReported = false;
    bool released = false; // by LibExit
    bool processExiting = false;
};

LibraryState &state()
{
    static LibraryState libraryState;
    return libraryState;
}

void markProcessExiting()
{
    state().processExiting = true;
}

// Every entry point answers first for a start-up that failed at load. A host that was told may
// still release the library: LibExit tells only a host that has not heard it yet.
void checkStartUp(bool releasing)
{
    LibraryState &library = state();
    if (library.startUpFailure.isEmpty() || (releasing && library.failureReported))
        return;
    library.failureReported = true;
    throw Error(library.startUpFailure);
}

// At the end of the host's QApplication, while it still stands: a host need not unload the
// library (most programs never do), nor call LibExit, and nothing of Qt may outlive it.
void releaseWithApplication()
{
    // A QApplication destroyed at process exit, with this library's own static objects already
    // gone: what is left goes with the process.
    if (!state().processExiting)
        libraryUnload();
}

LibraryApplication *application()
{
    checkStartUp(false);
    if (state().released) {
        // The host calls again after LibExit, so it unloaded and loaded the library anew, but the
        // image stayed mapped (lendSqliteHostFunctions): start afresh, as a new load does.
        state().released = false;
        libraryUnload();
    }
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
    try {
        auto *owner = new LibraryApplication;
        qAddPostRoutine(releaseWithApplication);
        F_PesquisaGlobal = createForm<TF_PesquisaGlobal>(owner);
        F_PesquisaGlobal2 = createForm<TF_PesquisaGlobal2>(owner);
        F_PesquisaGlobal5 = createForm<TF_PesquisaGlobal5>(owner);
        F_PesquisaGlobal5Report = createForm<TF_PesquisaGlobal5Report>(owner);
        F_Erro = new TF_Erro(owner);
        DataModule_Library = new TDataModule_Library(owner);
    } catch (...) {
        // Nothing half-made stays; a data module that failed in its constructor left its
        // language dispatcher as the current one.
        libraryUnload();
        LanguageDispatcher::setCurrent(nullptr);
        throw;
    }
    formatSettings().shortDateFormat = QStringLiteral("dd/mm/yyyy");
}

void libraryLoad() noexcept
{
    // Tells a dlclose apart from the end of the process, when the library is finalised too.
    std::atexit(markProcessExiting);
    // Nothing may escape into the host's dlopen: the failure waits for the first entry point.
    QString failure;
    try {
        libraryStartUp();
        return;
    } catch (const Error &error) {
        failure = error.message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) { }
    state().startUpFailure
        = failure.isEmpty() ? QStringLiteral("A inicialização da biblioteca falhou.") : failure;
}

void libraryUnload()
{
    qRemovePostRoutine(releaseWithApplication);
    delete LibraryApplication::instance();
    F_PesquisaGlobal = nullptr;
    F_PesquisaGlobal2 = nullptr;
    F_PesquisaGlobal5 = nullptr;
    F_PesquisaGlobal5Report = nullptr;
    F_Erro = nullptr;
    F_Relatorio_Entrada_icms_ipi = nullptr;
    DataModule_Library = nullptr;
}

void libraryFinalise()
{
    // At process exit Qt may be partly gone already: what is left goes with the process.
    if (!state().processExiting)
        libraryUnload();
}

void dbSync(const char *hostConnectionName)
{
    LibraryApplication *owner = application();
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
    checkStartUp(true);
    // The multi-select search dialog stays until the application object goes, at unload or at
    // the end of the host's QApplication.
    release(F_PesquisaGlobal);
    release(F_PesquisaGlobal2);
    release(F_PesquisaGlobal5);
    release(F_Erro);
    release(DataModule_Library);
    state().released = true;
}

} // namespace koral
