/*
 * Loads one language's texts from an INI file and serves them by id, falling back to the caller's
 * built-in text. The process-wide pointer does not own its localizer, so it must be reset before
 * that object is destroyed.
 */
#include "gridlocalizer.h"

#include "error.h"

#include <QFile>
#include <QSettings>

namespace koral {

namespace {

const GridLocalizer *&currentLocalizer()
{
    static const GridLocalizer *localizer = nullptr;
    return localizer;
}

} // namespace

void GridLocalizer::loadFromFile(const QString &path)
{
    // QSettings treats a missing file as an empty one, so opening it first is what reports the
    // failure. Both checks precede any change to the members.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler o arquivo de tradução %1: %2")
                        .arg(path, file.errorString()));
    file.close();

    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw Error(QStringLiteral("O arquivo de tradução %1 não está no formato INI.").arg(path));
    ini.beginGroup(QStringLiteral("Idiomas"));
    int count = 0;
    while (ini.contains(QString::number(count)))
        ++count;
    // Three languages select number 1, a single one selects 0, and none gives -1, which leaves the
    // table empty.
    const int language = count > 1 ? 1 : count - 1;
    m_languageName = language >= 0 ? ini.value(QString::number(language)).toString() : QString();
    ini.endGroup();

    m_texts.clear();
    if (language >= 0) {
        ini.beginGroup(QString::number(language));
        for (const QString &key : ini.childKeys())
            m_texts.insert(key, ini.value(key).toString());
        ini.endGroup();
    }
    m_active = true;
}

QString GridLocalizer::text(const QString &id, const QString &builtIn) const
{
    return m_active ? m_texts.value(id, builtIn) : builtIn;
}

const GridLocalizer *GridLocalizer::current()
{
    return currentLocalizer();
}

void GridLocalizer::setCurrent(const GridLocalizer *localizer)
{
    currentLocalizer() = localizer;
}

} // namespace koral
