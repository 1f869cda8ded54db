#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The words of one command: positional arguments and "--name value" / "--flag" options.
class Arguments
{
public:
    // valueOptions take a value, flags do not; anything else, and an option given twice, is
    // refused (koral::Error).
    Arguments(const QStringList &words, const QStringList &valueOptions, const QStringList &flags);

    const QStringList &positional() const { return m_positional; }
    bool has(const QString &option) const { return m_options.contains(option); }
    QString value(const QString &option) const { return m_options.value(option); }
    // Throws koral::Error naming the option when its value is not a whole number in range.
    qint64 integer(const QString &option, qint64 fallback, qint64 min, qint64 max) const;

private:
    QStringList m_positional;
    QMap<QString, QString> m_options;
};
