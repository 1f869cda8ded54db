#include "messagedlg.h"

#include "base/languagedispatcher.h"
#include "translationtable.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QGuiApplication>
#include <QSpacerItem>

namespace koral {

namespace {

// A short message must not squeeze the box's title: the box is at least as wide as its title,
// with room for the title bar's buttons.
void fitTitle(QMessageBox &box)
{
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 140;
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(),
                      0,
                      1,
                      grid->columnCount());
}

} // namespace

QMessageBox::StandardButton MessageDlg(const QString &text,
                                       MsgDlgType type,
                                       QMessageBox::StandardButtons buttons,
                                       QWidget *parent)
{
    const TranslationTable &table = TranslationTable::named(QStringLiteral("siLang_F_Print_Form5"));
    const int language = LanguageDispatcher::currentLanguage();
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    switch (type) {
    case MsgDlgType::Warning:
        icon = QMessageBox::Warning;
        title = table.text(QStringLiteral("MsgDlg.Warning"), language);
        break;
    case MsgDlgType::Error:
        icon = QMessageBox::Critical;
        title = table.text(QStringLiteral("MsgDlg.Error"), language);
        break;
    case MsgDlgType::Information:
        title = table.text(QStringLiteral("MsgDlg.Information"), language);
        break;
    case MsgDlgType::Confirmation:
        icon = QMessageBox::Question;
        title = table.text(QStringLiteral("MsgDlg.Confirm"), language);
        break;
    }
    QMessageBox box(icon, title, messageText(text), buttons, parent);
    fitTitle(box);
    static const std::pair<QMessageBox::StandardButton, const char16_t *> captions[] = {
        { QMessageBox::Yes, u"MsgDlg.Yes" },         { QMessageBox::No, u"MsgDlg.No" },
        { QMessageBox::Ok, u"MsgDlg.OK" },           { QMessageBox::Cancel, u"MsgDlg.Cancel" },
        { QMessageBox::Abort, u"MsgDlg.Abort" },     { QMessageBox::Retry, u"MsgDlg.Retry" },
        { QMessageBox::Ignore, u"MsgDlg.Ignore" },   { QMessageBox::YesToAll, u"MsgDlg.YesToAll" },
        { QMessageBox::NoToAll, u"MsgDlg.NoToAll" }, { QMessageBox::Help, u"MsgDlg.Help" },
    };
    for (const auto &[standard, key] : captions) {
        if (QAbstractButton *button = box.button(standard))
            button->setText(table.text(QString::fromUtf16(key), language));
    }
    return QMessageBox::StandardButton(box.exec());
}

void ShowMessage(const QString &text, QWidget *parent)
{
    // A plain note: the application's title, no icon, and only OK.
    QMessageBox box(QMessageBox::NoIcon,
                    QGuiApplication::applicationDisplayName(),
                    messageText(text),
                    QMessageBox::Ok,
                    parent);
    fitTitle(box);
    box.button(QMessageBox::Ok)
        ->setText(TranslationTable::named(QStringLiteral("siLang_F_Print_Form5"))
                      .text(QStringLiteral("MsgDlg.OK"), LanguageDispatcher::currentLanguage()));
    box.exec();
}

} // namespace koral
