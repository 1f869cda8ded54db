#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QTranslator;

namespace koral {

class LanguageDispatcher;

// Qt's own texts (the standard buttons of the message boxes, the edits' context menus, the print
// and file dialogs) in the language of the windows: Qt's translation file of the language is
// installed on the host's application for Portuguese and Spanish, and removed again for English
// and when this object goes. Only its own translator is ever installed or removed, so the host's
// translators stay as the host left them. A missing file leaves Qt's English texts.
class QtTranslations : public QObject
{
    Q_OBJECT

public:
    // Follows the dispatcher's language, as a child of it: it goes with the dispatcher.
    explicit QtTranslations(LanguageDispatcher *dispatcher);
    ~QtTranslations() override;

    // The path of Qt's translation file of a language; empty for English, which needs none.
    static QString filePath(int language);
    // Whether a translation is installed on the application now.
    bool isInstalled() const { return m_installed; }

    // The texts of Qt that its translation file of the language lacks (the file chooser's
    // "Folder"), from our own list; empty for any other text.
    static QString missingText(const char *context, const char *sourceText, int language);

private:
    void apply(int language);
    void remove();

    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<QTranslator> m_missing;
    bool m_installed = false;
};

} // namespace koral
