/*
 * Parses an edit mask into a row of literals and input positions, and lays a value out along it.
 * FormatMaskText parses the mask on each call, then walks the items while a cursor moves through
 * the value. Positions do not remember which mask character made them, so the value is laid out
 * without checking that digits or letters stand where the mask wants them.
 */
#include "editmask.h"

#include "error.h"

namespace koral {

namespace {

bool isPositionCharacter(QChar c)
{
    return QStringView(u"09#LlAaCc").contains(c);
}

// Splits "mask;save;blank" at the separators that are not escaped by a backslash.
QList<QString> splitFields(const QString &text)
{
    // Starts with one empty field, so the mask body exists even for an empty text.
    QList<QString> fields { QString() };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The backslash is kept with its character: parse() still needs it to tell an escaped "0"
        // from a position.
        if (c == u'\\' && i + 1 < text.size()) {
            fields.last().append(c).append(text.at(++i));
        } else if (c == u';') {
            fields.append(QString());
        } else {
            fields.last().append(c);
        }
    }
    return fields;
}

} // namespace

EditMask EditMask::parse(const QString &text, const FormatSettings &settings)
{
    auto invalid = [&](const QString &why) {
        return Error(QStringLiteral("Máscara de edição inválida \"%1\": %2").arg(text, why));
    };
    const QList<QString> fields = splitFields(text);
    if (fields.size() > 3)
        throw invalid(QStringLiteral("mais de três campos."));

    EditMask mask;
    if (fields.size() > 1) {
        const QString &save = fields.at(1);
        if (save != u"0" && save != u"1" && !save.isEmpty())
            throw invalid(QStringLiteral("o segundo campo deve ser 0 ou 1."));
        // An empty second field counts as 1; only "0" means the value is stored without its
        // literals.
        mask.m_saveLiterals = save != u"0";
    }
    if (fields.size() > 2) {
        if (fields.at(2).size() > 1)
            throw invalid(QStringLiteral("o caractere de espaço deve ser um só."));
        if (!fields.at(2).isEmpty())
            mask.m_blank = fields.at(2).at(0);
    }

    const QString &body = fields.at(0);
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c == u'\\') {
            if (i + 1 == body.size())
                throw invalid(QStringLiteral("barra invertida no fim."));
            // Taken before the other tests, so that a character with a meaning of its own, such as
            // "0" or "/", becomes a plain literal.
            mask.m_items.append(Item { false, body.at(++i) });
        } else if (c == u'>' || c == u'<') {
            continue;
        } else if (c == u'!') {
            throw invalid(QStringLiteral("preenchimento da direita para a esquerda (!) não é "
                                         "suportado."));
        } else if (isPositionCharacter(c)) {
            // The literal stays empty, as the character comes from the value later.
            mask.m_items.append(Item { true, {} });
        } else if (c == u'/') {
            mask.m_items.append(Item { false, settings.dateSeparator });
        } else if (c == u':') {
            mask.m_items.append(Item { false, settings.timeSeparator });
        } else if (c == u'_') {
            mask.m_items.append(Item { false, u' ' });
        } else {
            mask.m_items.append(Item { false, c });
        }
    }
    return mask;
}

QString FormatMaskText(const QString &editMask, const QString &value)
{
    return FormatMaskText(editMask, value, formatSettings());
}

QString FormatMaskText(const QString &editMask,
                       const QString &value,
                       const FormatSettings &settings)
{
    const EditMask mask = EditMask::parse(editMask, settings);
    QString out;
    qsizetype next = 0;
    for (const EditMask::Item &item : mask.items()) {
        // With "000.000;0", "123456" gives "123.456". With "000.000;1" the value "123.456" gives
        // the same, because its own point is stepped over when the mask writes one.
        if (item.isPosition) {
            // A value that runs out is filled with spaces, whatever blank the mask names, so the
            // literals after it keep their places.
            out.append(next < value.size() ? value.at(next++) : QChar(u' '));
        } else {
            // A text stored with its literals already has this one in place.
            if (mask.saveLiterals() && next < value.size() && value.at(next) == item.literal)
                ++next;
            out.append(item.literal);
        }
    }
    // What the mask has no place for is added at the end and not lost: "1234567" in "000.000;0"
    // gives "123.4567".
    out.append(QStringView(value).mid(next));
    return out;
}

} // namespace koral
