#include "translationtable.h"

#include "base/error.h"
#include "base/languagedispatcher.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QMutex>
#include <QWidget>

namespace koral {

namespace {

const QRegularExpression &markerExpression()
{
    static const QRegularExpression marker(QStringLiteral("%(\\d+)"));
    return marker;
}

// Puts the values into a text's markers, each marker by its number, in one pass: a value that
// holds a marker of its own is not read again.
QString filled(const QString &text, const QHash<int, QString> &values)
{
    QString result;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = markerExpression().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const int number = match.captured(1).toInt();
        if (!values.contains(number))
            continue;
        result += QStringView(text).mid(from, match.capturedStart() - from);
        result += values.value(number);
        from = match.capturedEnd();
    }
    result += QStringView(text).mid(from);
    return result;
}

} // namespace

const TranslationTable &TranslationTable::named(const QString &name)
{
    // A table may be asked for from any thread.
    static QMutex guard;
    const QMutexLocker locker(&guard);
    static QMap<QString, TranslationTable> tables;
    auto found = tables.constFind(name);
    if (found != tables.constEnd())
        return *found;

    TranslationTable table;
    QFile file(QStringLiteral(":/framework/translations/%1.tsv").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Tabela de tradução ausente: %1").arg(name));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        QStringList columns = line.split(u'\t');
        if (columns.size() != 4)
            throw Error(
                QStringLiteral("Tabela de tradução %1: linha inválida \"%2\".").arg(name, line));
        for (QString &column : columns)
            column.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        const QString key = columns.takeFirst();
        table.m_texts.insert(key, columns);
        // A text found in several rows leads to the first of them.
        for (int language = 0; language < 3; ++language) {
            const QString &text = columns.at(language);
            if (!table.m_rowOfText.contains(text))
                table.m_rowOfText.insert(text, key);
            if (!table.m_rowOfTextIn[language].contains(text))
                table.m_rowOfTextIn[language].insert(text, key);
        }
        const QString &portuguese = columns.at(0);
        if (!portuguese.contains(markerExpression()))
            continue;
        Pattern pattern;
        pattern.key = key;
        QString expression = QStringLiteral("^");
        qsizetype from = 0;
        QRegularExpressionMatchIterator it = markerExpression().globalMatch(portuguese);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const QString literal = portuguese.mid(from, match.capturedStart() - from);
            pattern.literalLength += literal.size();
            expression += QRegularExpression::escape(literal) + QStringLiteral("(.*?)");
            pattern.markers.append(match.captured(1).toInt());
            from = match.capturedEnd();
        }
        const QString rest = portuguese.mid(from);
        pattern.literalLength += rest.size();
        expression += QRegularExpression::escape(rest) + u'$';
        pattern.expression
            = QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption);
        table.m_patterns.append(pattern);
    }
    // The most particular pattern is tried first.
    std::stable_sort(
        table.m_patterns.begin(), table.m_patterns.end(), [](const Pattern &a, const Pattern &b) {
            return a.literalLength > b.literalLength;
        });
    return *tables.insert(name, table);
}

QString TranslationTable::text(const QString &key, int language) const
{
    const QStringList texts = m_texts.value(key);
    if (texts.isEmpty())
        return QString();
    return texts.value(language >= 1 && language <= 3 ? language - 1 : 0);
}

QString TranslationTable::keyOf(const QString &text, int language) const
{
    return language >= 1 && language <= 3 ? m_rowOfTextIn[language - 1].value(text) : QString();
}

QString TranslationTable::translated(const QString &text, int language, int textLanguage) const
{
    if (text.isEmpty())
        return text;
    if (const QString key = keyOf(text, textLanguage); !key.isEmpty())
        return this->text(key, language);
    if (const auto row = m_rowOfText.constFind(text); row != m_rowOfText.constEnd())
        return this->text(*row, language);
    if (std::optional<QString> made = fromPattern(text, language))
        return *made;
    // A list made of texts the table holds ("endereço, cidade"): each item in turn.
    for (const QString separator : { QStringLiteral("; "), QStringLiteral(", ") }) {
        if (!text.contains(separator))
            continue;
        QStringList items = text.split(separator);
        bool changed = false;
        for (QString &item : items) {
            const QString done = translated(item, language);
            changed = changed || done != item;
            item = done;
        }
        if (changed)
            return items.join(separator);
    }
    return text;
}

std::optional<QString> TranslationTable::fromPattern(const QString &text, int language) const
{
    for (const Pattern &pattern : m_patterns) {
        const QRegularExpressionMatch match = pattern.expression.match(text);
        if (!match.hasMatch())
            continue;
        QHash<int, QString> values;
        for (qsizetype i = 0; i < pattern.markers.size(); ++i)
            values.insert(pattern.markers.at(i), translated(match.captured(int(i + 1)), language));
        return filled(this->text(pattern.key, language), values);
    }
    return std::nullopt;
}

void TranslationTable::apply(QWidget *window, const QString &windowKey, int language) const
{
    for (auto it = m_texts.constBegin(); it != m_texts.constEnd(); ++it) {
        const QString control = it.key().section(u'.', 0, 0);
        const QString property = it.key().section(u'.', 1);
        const QString value = text(it.key(), language);
        if (control == windowKey) {
            if (property == u"Caption")
                window->setWindowTitle(value);
            continue;
        }
        auto *widget = window->findChild<QWidget *>(control);
        if (!widget)
            continue;
        if (property == u"Hint")
            widget->setToolTip(value);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget);
                 button && property == u"Caption")
            button->setText(value);
        else if (auto *label = qobject_cast<QLabel *>(widget); label && property == u"Caption")
            label->setText(value);
    }
}

QString windowText(const QString &portuguese)
{
    return TranslationTable::named(QStringLiteral("siLang_Janelas"))
        .translated(portuguese, LanguageDispatcher::currentLanguage());
}

QString portugueseWindowText(const QString &shown)
{
    return TranslationTable::named(QStringLiteral("siLang_Janelas"))
        .translated(shown, LanguageDispatcher::Portuguese, LanguageDispatcher::currentLanguage());
}

QString messageText(const QString &portuguese)
{
    return TranslationTable::named(QStringLiteral("siLang_Mensagens"))
        .translated(portuguese, LanguageDispatcher::currentLanguage());
}

void translateWindow(QWidget *window, const QStringList &tables, int language)
{
    QList<const TranslationTable *> found;
    for (const QString &name : tables)
        found.append(&TranslationTable::named(name));
    // Windows are made in Portuguese; afterwards they are in the language last put in.
    const int shown = window->property("translatedTo").toInt();
    const int from = shown >= 1 && shown <= 3 ? shown : LanguageDispatcher::Portuguese;
    window->setProperty("translatedTo", language);
    const auto inLanguage = [&](const QString &text) {
        for (const TranslationTable *table : std::as_const(found)) {
            if (!table->keyOf(text, from).isEmpty())
                return table->translated(text, language, from);
        }
        for (const TranslationTable *table : std::as_const(found)) {
            if (table->holds(text))
                return table->translated(text, language);
        }
        return text;
    };
    window->setWindowTitle(inLanguage(window->windowTitle()));
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : std::as_const(widgets)) {
        if (!widget->toolTip().isEmpty())
            widget->setToolTip(inLanguage(widget->toolTip()));
        if (auto *label = qobject_cast<QLabel *>(widget))
            label->setText(inLanguage(label->text()));
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            button->setText(inLanguage(button->text()));
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            group->setTitle(inLanguage(group->title()));
        else if (auto *combo = qobject_cast<QComboBox *>(widget);
                 combo && combo->property("translatedItems").toBool()) {
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemText(i, inLanguage(combo->itemText(i)));
        }
        if (widget->isWindow() && widget != window)
            widget->setWindowTitle(inLanguage(widget->windowTitle()));
    }
    for (QAction *action : window->findChildren<QAction *>()) {
        action->setText(inLanguage(action->text()));
        if (!action->toolTip().isEmpty() && action->toolTip() != action->text())
            action->setToolTip(inLanguage(action->toolTip()));
    }
}

void followLanguage(QWidget *window, const QStringList &tables)
{
    translateWindow(window, tables, LanguageDispatcher::currentLanguage());
    if (LanguageDispatcher *dispatcher = LanguageDispatcher::current())
        QObject::connect(
            dispatcher,
            &LanguageDispatcher::languageChanged,
            window,
            [window, tables](int language) { translateWindow(window, tables, language); });
}

} // namespace koral
