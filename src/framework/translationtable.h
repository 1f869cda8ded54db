#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QWidget;

namespace koral {

// A window's texts in the three languages (1 Portuguese, 2 Spanish, 3 English), read from a
// tab-separated resource: "key<TAB>Portuguese<TAB>Spanish<TAB>English". Keys name a control
// (its object name) or the window (its class name) and what is translated:
// "B_Sair.Caption", "B_Sair.Hint", "TF_Print_Form5.Caption".
class TranslationTable
{
public:
    // Throws koral::Error naming the resource when it is missing or a line is malformed.
    static const TranslationTable &named(const QString &name);

    QString text(const QString &key, int language) const;
    bool contains(const QString &key) const { return m_texts.contains(key); }

    // Sets the captions and hints of the window and its controls to the language.
    void apply(QWidget *window, const QString &windowKey, int language) const;

private:
    QHash<QString, QStringList> m_texts;
};

} // namespace koral
