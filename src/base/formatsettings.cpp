/*
 * Keeps one shared settings object, which scopes replace and restore by value; nested scopes must
 * end in reverse order.
 */
#include "formatsettings.h"

namespace koral {

FormatSettings &formatSettings()
{
    static FormatSettings settings;
    return settings;
}

ScopedFormatSettings::ScopedFormatSettings(const FormatSettings &replacement)
    : m_saved(formatSettings())
{
    formatSettings() = replacement;
}

ScopedFormatSettings::~ScopedFormatSettings()
{
    formatSettings() = m_saved;
}

} // namespace koral
