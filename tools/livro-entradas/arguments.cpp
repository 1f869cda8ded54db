#include "arguments.h"

#include "base/error.h"

Arguments::Arguments(const QStringList &words,
                     const QStringList &valueOptions,
                     const QStringList &flags)
{
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (!word.startsWith(u"--")) {
            m_positional.append(word);
        } else if (m_options.contains(word)) {
            // Which of two values was meant is the user's to say, not ours to guess.
            throw koral::Error(
                QStringLiteral("A opção %1 foi informada mais de uma vez.").arg(word));
        } else if (flags.contains(word)) {
            m_options.insert(word, QString());
        } else if (valueOptions.contains(word)) {
            if (i + 1 == words.size())
                throw koral::Error(QStringLiteral("A opção %1 precisa de um valor.").arg(word));
            m_options.insert(word, words.at(++i));
        } else {
            throw koral::Error(QStringLiteral("Opção desconhecida: %1").arg(word));
        }
    }
}

qint64 Arguments::integer(const QString &option, qint64 fallback, qint64 min, qint64 max) const
{
    if (!has(option))
        return fallback;
    bool ok = false;
    const qint64 number = value(option).toLongLong(&ok);
    if (!ok || number < min || number > max)
        throw koral::Error(
            QStringLiteral("Valor inválido para %1: \"%2\" (use um número inteiro de "
                           "%3 a %4).")
                .arg(option, value(option))
                .arg(min)
                .arg(max));
    return number;
}
