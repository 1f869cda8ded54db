#include "qttranslations.h"

#include "base/languagedispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace koral {

QtTranslations::QtTranslations(LanguageDispatcher *dispatcher)
    : QObject(dispatcher)
    , m_translator(std::make_unique<QTranslator>())
{
    setObjectName(QStringLiteral("QtTranslations"));
    connect(dispatcher, &LanguageDispatcher::languageChanged, this, &QtTranslations::apply);
    apply(dispatcher->activeLanguage());
}

QtTranslations::~QtTranslations()
{
    remove();
}

QString QtTranslations::filePath(int language)
{
    QString name;
    switch (language) {
    case LanguageDispatcher::Portuguese:
        name = QStringLiteral("qtbase_pt_BR.qm");
        break;
    case LanguageDispatcher::Spanish:
        name = QStringLiteral("qtbase_es.qm");
        break;
    default:
        return {};
    }
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(name);
}

void QtTranslations::remove()
{
    if (m_installed)
        QCoreApplication::removeTranslator(m_translator.get());
    m_installed = false;
}

void QtTranslations::apply(int language)
{
    // Loading into an installed translator would change the texts without telling the windows:
    // out first, then in again, and every widget hears of the change.
    remove();
    const QString path = filePath(language);
    if (path.isEmpty() || !QCoreApplication::instance() || !m_translator->load(path))
        return;
    m_installed = QCoreApplication::installTranslator(m_translator.get());
}

} // namespace koral
