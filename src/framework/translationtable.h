#pragma once

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace koral {

// A window's texts in the three languages (1 Portuguese, 2 Spanish, 3 English), read from a
// tab-separated resource: "key<TAB>Portuguese<TAB>Spanish<TAB>English"; "\n" in a text is a line
// break. Keys name a control (its object name) or the window (its class name) and what is
// translated: "B_Sair.Caption", "B_Sair.Hint", "TF_Print_Form5.Caption"; a table found by its
// texts names its rows as it likes.
class TranslationTable
{
public:
    // Throws koral::Error naming the resource when it is missing or a line is malformed. Safe
    // from any thread; a table once read stays, unchanged, for the process's life.
    static const TranslationTable &named(const QString &name);

    QString text(const QString &key, int language) const;
    bool contains(const QString &key) const { return m_texts.contains(key); }

    // Sets the captions and hints of the window and its controls to the language.
    void apply(QWidget *window, const QString &windowKey, int language) const;

    // The text in the language of the row that holds the text in any of its languages. A
    // Portuguese text with markers %1, %2, ... also answers a text made from it ("Folha %1 de %2"
    // answers "Folha 3 de 9"): the values go into the language's text, each one translated in
    // turn. A text no row holds comes back as it is. When the text's language is known, the row
    // that holds it in that language comes first ("Cancelar" is a Portuguese text and a Spanish
    // one of two rows).
    QString translated(const QString &text, int language, int textLanguage = 0) const;
    // Whether a row holds the text, in any language.
    bool holds(const QString &text) const { return m_rowOfText.contains(text); }
    // The key of the row that holds the text in the language, or empty.
    QString keyOf(const QString &text, int language) const;
    // The keys of the rows, in no order.
    QStringList keys() const { return m_texts.keys(); }

private:
    struct Pattern
    {
        QRegularExpression expression;
        QList<int> markers; // the marker number of each capture, in the order they appear
        QString key;
        qsizetype literalLength = 0;
    };
    std::optional<QString> fromPattern(const QString &text, int language) const;

    QHash<QString, QStringList> m_texts;
    QHash<QString, QString> m_rowOfText;
    QHash<QString, QString> m_rowOfTextIn[3];
    QList<Pattern> m_patterns;
};

// A text the windows show, from the table of the windows' texts or of their messages, in the
// dispatcher's language.
QString windowText(const QString &portuguese);
QString messageText(const QString &portuguese);
// The Portuguese text of a window text shown in the dispatcher's language: the name a control's
// item (a zoom, an operator, a field's title) is told apart by.
QString portugueseWindowText(const QString &shown);

// Puts the window's texts in the language, from the tables: its title, and the text, tooltip and
// title of every label, button, group box and menu item in it, each found by the text it shows
// now, in the language the window was last put in (Portuguese, as windows are made). A combo box
// whose "translatedItems" property is true has its items translated too. Texts that are data (a
// company's name, a typed value) are in no table and stay as they are.
void translateWindow(QWidget *window, const QStringList &tables, int language);
// The same now and at every change of the dispatcher's language, for as long as the window lives.
void followLanguage(QWidget *window,
                    const QStringList &tables = { QStringLiteral("siLang_Janelas") });

} // namespace koral
