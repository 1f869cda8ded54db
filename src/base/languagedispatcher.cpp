#include "languagedispatcher.h"

namespace koral {

LanguageDispatcher::LanguageDispatcher(QObject *parent)
    : QObject(parent)
{ }

void LanguageDispatcher::setActiveLanguage(int language)
{
    if (language < Portuguese || language > English)
        language = Portuguese;
    if (language == m_active)
        return;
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
