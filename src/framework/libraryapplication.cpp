#include "libraryapplication.h"

#include <QMessageBox>

namespace koral {

namespace {

LibraryApplication *&theInstance()
{
    static LibraryApplication *instance = nullptr;
    return instance;
}

} // namespace

LibraryApplication::LibraryApplication()
{
    setObjectName(QStringLiteral("Application"));
    setAttribute(Qt::WA_DontShowOnScreen);
    theInstance() = this;
}

LibraryApplication::~LibraryApplication()
{
    if (theInstance() == this)
        theInstance() = nullptr;
}

LibraryApplication *LibraryApplication::instance()
{
    return theInstance();
}

void LibraryApplication::handleError(const std::exception &error)
{
    if (m_errorHandler) {
        m_errorHandler(error);
        return;
    }
    QMessageBox::critical(nullptr, QStringLiteral("Error"), QString::fromUtf8(error.what()));
}

} // namespace koral
