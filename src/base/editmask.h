#pragma once

#include "formatsettings.h"

#include <QChar>
#include <QList>
#include <QString>

namespace koral {

// An edit mask of the host's form "mask;saveLiterals;blank", e.g. "99.999.999/9999-99;0;_".
// In the mask, 0 9 # L l A a C c are character positions, "/" and ":" stand for the date and
// time separators, "_" for a space, "\" makes the next character literal, ">" and "<" only
// change case while typing; everything else is a literal.
class EditMask
{
public:
    struct Item
    {
        bool isPosition = false;
        QChar literal; // when not a position
    };

    // Throws koral::Error naming the mask when it cannot be read.
    static EditMask parse(const QString &text, const FormatSettings &settings);

    const QList<Item> &items() const { return m_items; }
    // Whether stored texts keep the literals ("1") or hold only the typed characters ("0").
    bool saveLiterals() const { return m_saveLiterals; }
    QChar blank() const { return m_blank; }

private:
    QList<Item> m_items;
    bool m_saveLiterals = true;
    QChar m_blank = u'_';
};

// Lays a stored text over the mask: "12345678000195" under "99.999.999/9999-99;0;_" gives
// "12.345.678/0001-95". Positions the text does not reach print as spaces (the blank character
// only shows in an editor), and characters beyond the mask are kept at the end, never dropped.
QString FormatMaskText(const QString &editMask, const QString &value);
QString FormatMaskText(const QString &editMask,
                       const QString &value,
                       const FormatSettings &settings);

} // namespace koral
