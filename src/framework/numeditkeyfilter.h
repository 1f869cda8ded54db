#pragma once

#include <QChar>
#include <QString>

namespace koral {

// The characters the numeric edit's key filter sees for keys that type no printable character,
// as the host's edit control receives them.
namespace NumEditChar {
inline constexpr char16_t CtrlC = 0x03;
inline constexpr char16_t Backspace = 0x08;
inline constexpr char16_t CtrlV = 0x16;
inline constexpr char16_t CtrlX = 0x18;
} // namespace NumEditChar

// The value of a numeric edit's text: the digits and the first decimal separator are kept and
// everything else (thousands separators, signs, spaces, letters) is dropped; a leading "-"
// makes the result negative. An empty or unreadable text is 0.
double parseNumEditText(const QString &text, QChar decimalSeparator);

// What the edit holds when a character is typed.
struct NumEditKeyState
{
    QString text;
    int caret = 0;
    int selectionStart = -1; // -1 when nothing is selected
    int selectionLength = 0;
    int decimals = 2;
    QChar decimalSeparator = u',';
};

enum class NumEditKeyAction {
    Pass, // the key goes on to the edit
    Swallow, // the key has done its work (sign toggled, caret moved) and goes no further
    Refuse, // the key is dropped and the control beeps
};

struct NumEditKeyResult
{
    NumEditKeyAction action = NumEditKeyAction::Pass;
    // The key that goes on: "," and "." typed become the decimal separator.
    QChar key;
    // When set, text and caret replace the edit's own (dropping its selection) before the key
    // goes on; otherwise they repeat the state's text and insertion point.
    bool rewritten = false;
    QString text;
    int caret = 0;
};

// Decides what a typed character does to the edit so that only a well-formed number with at most
// `decimals` places can be typed, and "-" toggles the sign.
NumEditKeyResult filterNumEditKey(const NumEditKeyState &state, QChar key);

} // namespace koral
