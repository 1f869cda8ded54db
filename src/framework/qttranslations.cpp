#include "qttranslations.h"

#include "base/languagedispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace koral {

namespace {

// Texts of Qt's own windows that Debian's translation files lack. They live in the code, not in
// a resource: the library installs Qt's translations while it is being loaded, before its
// resources may be registered, and Qt asks a translator from any thread and from inside its own
// work (an error text while a file opens).
struct MissingText
{
    const char *context;
    const char *source;
    const char16_t *texts[3]; // Portuguese, Spanish, English
};
constexpr MissingText MissingTexts[] = {
    { "QAbstractFileIconProvider", "Folder", { u"Pasta", u"Carpeta", u"Folder" } },
    { "QAbstractFileIconProvider",
      "File Folder",
      { u"Pasta de arquivos", u"Carpeta de archivos", u"File Folder" } },
    { "QAbstractFileIconProvider", "%1 File", { u"Arquivo %1", u"Archivo %1", u"%1 File" } },
    { "QAbstractFileIconProvider", "File", { u"Arquivo", u"Archivo", u"File" } },
    { "QAbstractFileIconProvider", "Drive", { u"Unidade", u"Unidad", u"Drive" } },
    { "QAbstractFileIconProvider", "Alias", { u"Atalho", u"Acceso directo", u"Alias" } },
    { "QAbstractFileIconProvider", "Shortcut", { u"Atalho", u"Acceso directo", u"Shortcut" } },
    { "QAbstractFileIconProvider", "Unknown", { u"Desconhecido", u"Desconocido", u"Unknown" } },
};

// Answers only what Qt's own file lacks; every other text goes on to it.
class MissingTextsTranslator : public QTranslator
{
public:
    explicit MissingTextsTranslator(int language)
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
    if (!context || !sourceText || language < 1 || language > 3)
        return QString();
    for (const MissingText &missing : MissingTexts) {
        if (qstrcmp(missing.context, context) == 0 && qstrcmp(missing.source, sourceText) == 0)
            return QString::fromUtf16(missing.texts[language - 1]);
    }
    return QString();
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
        m_missing = std::make_unique<MissingTextsTranslator>(language);
        QCoreApplication::installTranslator(m_missing.get());
    }
}

} // namespace koral
