#include "qttranslations.h"

#include "base/languagedispatcher.h"
#include "translationtable.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace koral {

namespace {

// Answers only what Qt's own file lacks; every other text goes on to it.
class MissingTexts : public QTranslator
{
public:
    explicit MissingTexts(int language)
        : m_language(language)
    { }

    QString translate(const char *context,
                      const char *sourceText,
                      const char * = nullptr,
                      int = -1) const override
    {
        return QtTranslations::missingText(context, sourceText, m_language);
    }
    bool isEmpty() const override { return false; }

private:
    int m_language;
};

} // namespace

QString QtTranslations::missingText(const char *context, const char *sourceText, int language)
{
    const TranslationTable &table = TranslationTable::named(QStringLiteral("siLang_Qt"));
    const QString key = QString::fromLatin1(context) + u'|' + QString::fromUtf8(sourceText);
    return table.contains(key) ? table.text(key, language) : QString();
}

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
    if (m_missing)
        QCoreApplication::removeTranslator(m_missing.get());
    m_missing.reset();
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
    // Installed after Qt's file, it is asked first.
    if (m_installed) {
        m_missing = std::make_unique<MissingTexts>(language);
        QCoreApplication::installTranslator(m_missing.get());
    }
}

} // namespace koral
