#include "numeditkeyfilter.h"

#include <QLocale>

namespace koral {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

NumEditKeyResult refused(const NumEditKeyState &state, int position, QChar key)
{
    NumEditKeyResult result;
    result.action = NumEditKeyAction::Refuse;
    result.key = key;
    result.text = state.text;
    result.caret = position;
    return result;
}

} // namespace

double parseNumEditText(const QString &text, QChar decimalSeparator)
{
    // Starting from "0" keeps a bare separator or an empty text readable.
    QString collected = QStringLiteral("0");
    bool hasSeparator = false;
    for (const QChar c : text) {
        if (isAsciiDigit(c)) {
            collected.append(c);
        } else if (c == decimalSeparator && !hasSeparator) {
            collected.append(u'.');
            hasSeparator = true;
        }
    }
    bool ok = false;
    double value = QLocale::c().toDouble(collected, &ok);
    if (!ok)
        value = 0;
    // "-" alone or "-0" is no negative number.
    if (collected != u"0" && text.startsWith(u'-'))
        value = -value;
    return value;
}

NumEditKeyResult filterNumEditKey(const NumEditKeyState &state, QChar key)
{
    const QChar separator = state.decimalSeparator;
    const int length = int(state.text.size());
    const bool anySelected = state.selectionStart >= 0 && state.selectionLength > 0;
    // Typing goes in where the selection starts.
    const int position = anySelected ? state.selectionStart : state.caret;
    // An empty text counts as all selected: whatever is typed replaces it.
    const bool allSelected = (anySelected ? state.selectionLength : 0) == length;

    // Either key of the keyboard types the separator of the regional settings.
    if (key == u',' || key == u'.')
        key = separator;

    const bool accepted = isAsciiDigit(key) || key == u'-' || key == separator
                          || key == QChar(NumEditChar::Backspace)
                          || key == QChar(NumEditChar::CtrlC) || key == QChar(NumEditChar::CtrlV)
                          || key == QChar(NumEditChar::CtrlX);
    if (!accepted)
        return refused(state, position, key);
    // Nothing may go in front of the minus sign.
    if (key != u'-' && position == 0 && !anySelected && parseNumEditText(state.text, separator) < 0)
        return refused(state, position, key);
    if (key == separator && state.decimals == 0)
        return refused(state, position, key);

    NumEditKeyResult result;
    result.key = key;
    result.text = state.text;
    result.caret = position;

    if (key == u'-') {
        // Over a full selection the minus starts a new number.
        if (allSelected)
            return result;
        result.action = NumEditKeyAction::Swallow;
        const double value = parseNumEditText(state.text, separator);
        if (value == 0)
            return result;
        result.text = value > 0 ? u'-' + state.text : state.text.mid(1);
        // The caret stays before the same digit.
        result.caret
            = qBound(0, position + int(result.text.size()) - length, int(result.text.size()));
        result.rewritten = true;
        return result;
    }

    if (key == separator) {
        const int existing = int(state.text.indexOf(separator));
        if (existing >= 0 && !allSelected) {
            // A second separator is a way to jump to the decimals.
            result.action = NumEditKeyAction::Swallow;
            result.caret = existing + 1;
            result.rewritten = true;
            return result;
        }
        // Digits beyond the decimals the new separator allows are dropped.
        if (!allSelected && position + state.decimals < length) {
            result.text = state.text.left(position + state.decimals);
            result.rewritten = true;
        }
    }

    const int existing = int(result.text.indexOf(separator));
    const bool selectedNow = anySelected && !result.rewritten;
    if (existing >= 0 && result.caret > existing && !selectedNow
        && result.text.size() - existing - 1 >= state.decimals) {
        // The decimals are full: a key in their middle pushes the last digit out, one at the end
        // has no room unless it erases.
        if (result.caret < result.text.size()) {
            result.text.chop(1);
            result.rewritten = true;
        } else if (key != QChar(NumEditChar::Backspace)) {
            return refused(state, position, key);
        }
    }
    return result;
}

} // namespace koral
