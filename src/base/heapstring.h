#pragma once

#include <QString>

namespace koral {

// A copy of a text in memory of its own. Strings that reach Qt's process-wide caches (the font
// cache keeps the families of every font it loaded) must not point into the library's constant
// data: the host may unload the library and load it again while those caches live on.
inline QString heapString(QStringView text)
{
    return QString(text.data(), text.size());
}

} // namespace koral
