#include "connectionaddress.h"

#include "base/error.h"

#include <QUrl>

namespace koral {

namespace {

Error malformed(const QString &shown, const QString &why)
{
    return Error(QStringLiteral("Endereço de banco de dados inválido \"%1\": %2 Use sqlite:PASTA "
                                "ou postgresql://USUARIO@SERVIDOR:PORTA/BANCO.")
                     .arg(shown, why));
}

// Where the user name ends and a password would begin: a colon, typed or percent-encoded.
qsizetype passwordStart(QStringView userInfo)
{
    const qsizetype colon = userInfo.indexOf(u':');
    const qsizetype encoded = userInfo.indexOf(u"%3a", 0, Qt::CaseInsensitive);
    if (colon < 0)
        return encoded;
    return encoded < 0 ? colon : qMin(colon, encoded);
}

// The address as a message may show it: whatever could be a password replaced by "***", both
// in the user part (up to the last "@", as a password may hold "@" or "/") and in a
// "password=" option. Every message about an address names this text, never the typed one.
QString withoutPassword(const QString &text)
{
    QString shown = text;
    // Without "//" there is no telling a scheme from a user name: the whole front is hidden.
    const qsizetype separator = shown.indexOf(u"://");
    const qsizetype start = separator >= 0 ? separator + 3 : 0;
    const qsizetype at = shown.lastIndexOf(u'@');
    if (at > start) {
        const qsizetype password = passwordStart(QStringView(shown).mid(start, at - start));
        if (password >= 0)
            shown.replace(start + password, at - start - password, QStringLiteral(":***"));
    }
    qsizetype option = 0;
    while ((option = shown.indexOf(u"password=", option, Qt::CaseInsensitive)) >= 0) {
        option += 9;
        qsizetype end = option;
        while (end < shown.size() && shown.at(end) != u'&' && shown.at(end) != u'#')
            ++end;
        shown.replace(option, end - option, QStringLiteral("***"));
    }
    return shown;
}

} // namespace

ConnectionAddress ConnectionAddress::parse(const QString &text)
{
    ConnectionAddress address;
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(u"sqlite:")) {
        address.engine = Engine::Sqlite;
        address.folder = trimmed.mid(7);
        if (address.folder.isEmpty())
            throw malformed(trimmed, QStringLiteral("falta a pasta."));
        return address;
    }

    // From here on only the masked text may reach a message.
    const QString shown = withoutPassword(trimmed);
    QString scheme;
    for (const QLatin1String known :
         { QLatin1String("postgresql://"), QLatin1String("postgres://") }) {
        if (trimmed.startsWith(known))
            scheme = known;
    }
    if (scheme.isEmpty())
        throw malformed(shown, QStringLiteral("tipo de banco desconhecido."));
    if (shown != trimmed)
        throw malformed(shown,
                        QStringLiteral("a senha não pode fazer parte do endereço; informe-a em "
                                       "PGPASSWORD ou em ~/.pgpass."));
    const QString rest = trimmed.mid(scheme.size());

    address.engine = Engine::Postgres;
    // USER@HOST:PORT/DBNAME, read from the right: HOST may be a folder holding slashes.
    const qsizetype slash = rest.lastIndexOf(u'/');
    if (slash < 0 || slash == rest.size() - 1)
        throw malformed(shown, QStringLiteral("falta o nome do banco."));
    address.database = rest.mid(slash + 1);
    if (address.database.contains(u'?') || address.database.contains(u'#'))
        throw malformed(shown, QStringLiteral("opções no endereço não são aceitas."));
    QString authority = rest.left(slash);

    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        address.user = QUrl::fromPercentEncoding(authority.left(at).toUtf8());
        // A colon would be read as the start of a password wherever the name travels.
        if (address.user.contains(u':'))
            throw malformed(shown, QStringLiteral("o nome do usuário não pode conter \":\"."));
        authority = authority.mid(at + 1);
    }

    const qsizetype colon = authority.lastIndexOf(u':');
    if (colon >= 0) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            throw malformed(shown, QStringLiteral("a porta deve ser um número de 1 a 65535."));
        address.port = port;
        authority = authority.left(colon);
    }
    address.host = QUrl::fromPercentEncoding(authority.toUtf8());
    return address;
}

QString ConnectionAddress::toString() const
{
    if (engine == Engine::Sqlite)
        return QStringLiteral("sqlite:") + folder;
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += user + u'@';
    return text + host + u':' + QString::number(port) + u'/' + database;
}

} // namespace koral
