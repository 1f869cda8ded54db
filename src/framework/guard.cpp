#include "guard.h"

#include "base/error.h"
#include "libraryapplication.h"

#include <QMessageBox>

namespace koral {

namespace {

void plainBox(const QString &text)
{
    QMessageBox::critical(nullptr, QStringLiteral("Error"), text);
}

void report(const std::exception &error)
{
    try {
        if (LibraryApplication *application = LibraryApplication::instance())
            application->handleError(error);
        else
            plainBox(QString::fromUtf8(error.what()));
    } catch (const SilentAbort &) {
    } catch (const std::exception &failure) {
        // The error handler failed too: the user still learns of both.
        plainBox(QString::fromUtf8(error.what()) + QStringLiteral("\n\n")
                 + QString::fromUtf8(failure.what()));
    } catch (...) {
        plainBox(QString::fromUtf8(error.what()));
    }
}

} // namespace

bool runGuarded(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const SilentAbort &) {
    } catch (const std::exception &error) {
        report(error);
    } catch (...) {
        report(Error(QStringLiteral("Erro desconhecido.")));
    }
    return false;
}

} // namespace koral
