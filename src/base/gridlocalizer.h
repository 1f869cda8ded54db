#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace koral {

// The built-in texts of the item views (grid captions, menus, empty-list notes), translated from
// the file "traducaodevexpress.ini" when the host has one beside its executable.
//
// The file is INI, UTF-8. [Idiomas] lists the languages it holds, numbered from 0
// (0=English, 1=Português, ...); each language's texts stand in the section of its number,
// one TextId=text per line:
//
//   [Idiomas]
//   0=English
//   1=Português
//   [1]
//   GridSemDados=<Nenhum registro>
//
// Language 1 is used, or the last one the file holds when it holds fewer.
class GridLocalizer
{
public:
    // Throws koral::Error naming the file when it exists but cannot be read.
    void loadFromFile(const QString &path);
    bool isActive() const { return m_active; }
    QString languageName() const { return m_languageName; }
    QString text(const QString &id, const QString &builtIn) const;

    // The active localizer of the process, if any (the data module's).
    static const GridLocalizer *current();
    static void setCurrent(const GridLocalizer *localizer);

private:
    bool m_active = false;
    QString m_languageName;
    QHash<QString, QString> m_texts;
};

} // namespace koral
