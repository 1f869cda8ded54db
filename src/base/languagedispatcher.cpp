/*
 * Holds the active language number and signals each change of it. The process-wide pointer does
 * not own the dispatcher, so it must be reset before that object is destroyed.
 */
#include "languagedispatcher.h"

namespace koral {

namespace {

LanguageDispatcher *&currentDispatcher()
{
    static LanguageDispatcher *dispatcher = nullptr;
    return dispatcher;
}

} // namespace

LanguageDispatcher *LanguageDispatcher::current()
{
    return currentDispatcher();
}

void LanguageDispatcher::setCurrent(LanguageDispatcher *dispatcher)
{
    currentDispatcher() = dispatcher;
}

int LanguageDispatcher::currentLanguage()
{
    return currentDispatcher() ? currentDispatcher()->activeLanguage() : Portuguese;
}

LanguageDispatcher::LanguageDispatcher(QObject *parent)
    : QObject(parent)
{ }

void LanguageDispatcher::setActiveLanguage(int language)
{
    if (language < Portuguese || language > English)
        language = Portuguese;
    // Without this test, setting the same number again would make every listener refresh for
    // nothing.
    if (language == m_active)
        return;
    // Stored before the signal, so slots that ask for the active language already get the new one.
    m_active = language;
    Q_EMIT languageChanged(language);
}

QString LanguageDispatcher::languageName(int language)
{
    switch (language) {
    case Spanish:
        return QStringLiteral("Spanish");
    case English:
        return QStringLiteral("English");
    default:
        return QStringLiteral("Portuguese");
    }
}

} // namespace koral
