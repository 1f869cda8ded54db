#include "translationtable.h"

#include "base/error.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QWidget>

namespace koral {

const TranslationTable &TranslationTable::named(const QString &name)
{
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
        const QStringList columns = line.split(u'\t');
        if (columns.size() != 4)
            throw Error(
                QStringLiteral("Tabela de tradução %1: linha inválida \"%2\".").arg(name, line));
        table.m_texts.insert(columns.at(0), columns.mid(1));
    }
    return *tables.insert(name, table);
}

QString TranslationTable::text(const QString &key, int language) const
{
    const QStringList texts = m_texts.value(key);
    if (texts.isEmpty())
        return QString();
    return texts.value(language >= 1 && language <= 3 ? language - 1 : 0);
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

} // namespace koral
