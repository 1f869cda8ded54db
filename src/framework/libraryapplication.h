#pragma once

#include <QWidget>

#include <exception>
#include <functional>

namespace koral {

// The library's application object: a hidden widget that owns every window of the library and
// the data module, and holds the handler that unhandled errors of the windows go to. The host's
// QApplication must exist before it is created.
class LibraryApplication : public QWidget
{
    Q_OBJECT

public:
    using ErrorHandler = std::function<void(const std::exception &)>;

    LibraryApplication();
    ~LibraryApplication() override;

    // The one instance, or null before start-up and after unload.
    static LibraryApplication *instance();

    void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }
    // Hands an error to the installed handler, or to a plain message box before one is installed.
    void handleError(const std::exception &error);

private:
    ErrorHandler m_errorHandler;
};

} // namespace koral
