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

    QString scheme;
    for (const QLatin1String known :
         { QLatin1String("postgresql://"), QLatin1String("postgres://") }) {
        if (trimmed.startsWith(known))
            scheme = known;
    }
    const QString rest = trimmed.mid(scheme.size());
    if (scheme.isEmpty())
        throw malformed(trimmed, QStringLiteral("tipo de banco desconhecido."));

    address.engine = Engine::Postgres;
    // USER@HOST:PORT/DBNAME, read from the right: HOST may be a folder holding slashes.
    const qsizetype slash = rest.lastIndexOf(u'/');
    if (slash < 0 || slash == rest.size() - 1)
        throw malformed(trimmed, QStringLiteral("falta o nome do banco."));
    address.database = rest.mid(slash + 1);
    if (address.database.contains(u'?') || address.database.contains(u'#'))
        throw malformed(trimmed, QStringLiteral("opções no endereço não são aceitas."));
    QString authority = rest.left(slash);

    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        if (userInfo.contains(u':')) {
            // Shown without the password, which must not reach any message.
            const QString hidden = scheme + userInfo.left(userInfo.indexOf(u':'))
                                   + QStringLiteral(":***") + rest.mid(at);
            throw malformed(hidden,
                            QStringLiteral("a senha não pode fazer parte do endereço; use "
                                           "PGPASSWORD ou ~/.pgpass."));
        }
        address.user = QUrl::fromPercentEncoding(userInfo.toUtf8());
        authority = authority.mid(at + 1);
    }

    const qsizetype colon = authority.lastIndexOf(u':');
    if (colon >= 0) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            throw malformed(trimmed, QStringLiteral("a porta deve ser um número de 1 a 65535."));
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
