#pragma once

#include "framework/translationtable.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace koraltest {

// The texts a window shows (its title; the texts, titles and tooltips of its labels, buttons,
// group boxes, menu items and translated combo items) that are still a Portuguese text of the
// tables while the language asks for another one.
inline QStringList textsLeftInPortuguese(QWidget *window, int language)
{
    const QList<const koral::TranslationTable *> tables {
        &koral::TranslationTable::named(QStringLiteral("siLang_Janelas")),
        &koral::TranslationTable::named(QStringLiteral("siLang_Mensagens")),
        &koral::TranslationTable::named(QStringLiteral("siLang_Progresso")),
        &koral::TranslationTable::named(QStringLiteral("siLang_F_Print_Form5")),
        &koral::TranslationTable::named(QStringLiteral("siLang_OutputDialog")),
    };
    QStringList left;
    const auto check = [&](const QString &text) {
        if (text.isEmpty())
            return;
        // A text of the language, or of no row, is not left behind.
        for (const koral::TranslationTable *table : tables) {
            if (!table->keyOf(text, language).isEmpty())
                return;
        }
        for (const koral::TranslationTable *table : tables) {
            if (table->holds(text)) {
                left.append(text);
                return;
            }
        }
    };
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget->isWindow())
            check(widget->windowTitle());
        check(widget->toolTip());
        if (auto *label = qobject_cast<QLabel *>(widget))
            check(label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            check(button->text());
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            check(group->title());
        else if (auto *combo = qobject_cast<QComboBox *>(widget);
                 combo && combo->property("translatedItems").toBool()) {
            for (int i = 0; i < combo->count(); ++i)
                check(combo->itemText(i));
        }
    }
    for (QAction *action : window->findChildren<QAction *>())
        check(action->text());
    return left;
}

} // namespace koraltest
