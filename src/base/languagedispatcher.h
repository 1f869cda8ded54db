#pragma once

#include <QObject>
#include <QString>

namespace koral {

// The language the windows speak: 1 Portuguese, 2 Spanish, 3 English. Windows follow every change.
class LanguageDispatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int Portuguese = 1;
    static constexpr int Spanish = 2;
    static constexpr int English = 3;

    explicit LanguageDispatcher(QObject *parent = nullptr);

    int activeLanguage() const { return m_active; }
    // A number outside 1 to 3 selects Portuguese. Setting the active number changes nothing.
    void setActiveLanguage(int language);
    static QString languageName(int language); // "Portuguese", "Spanish", "English"

    // The dispatcher the windows follow (the data module's), or null: then they speak Portuguese.
    static LanguageDispatcher *current();
    static void setCurrent(LanguageDispatcher *dispatcher);
    static int currentLanguage();

Q_SIGNALS:
    void languageChanged(int language);

private:
    int m_active = Portuguese;
};

} // namespace koral
