#include "databaseroutines.h"

#include "base/error.h"
#include "db/query.h"

#include <QRegularExpression>

namespace koral {

namespace {

// A name that may stand in a statement: plain or schema-qualified.
void requireIdentifier(const QString &name, const char *what)
{
    static const QRegularExpression identifier(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#]*(\\.[A-Za-z_][A-Za-z0-9_$#]*)?$"));
    if (!identifier.match(name).hasMatch())
        throw Error(QStringLiteral("Nome de %1 inválido: \"%2\".").arg(QLatin1String(what), name));
}

QStringList withNames(QStringList lines, const QList<std::pair<QString, QString>> &names)
{
    for (QString &line : lines) {
        for (const auto &[marker, value] : names)
            line.replace(marker, value);
    }
    return lines;
}

// The value as a parameter of its own type: the server never reads a number or a date from text.
void bindTyped(Param &param, const TaggedValue &value)
{
    switch (value.type()) {
    case VarType::Empty:
    case VarType::Null:
        param.clear();
        break;
    case VarType::Smallint:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::Int64:
        param.setAsInteger(value.payload().toLongLong());
        break;
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::UInt64:
        param.setAsFloat(value.toDouble());
        break;
    case VarType::Date:
        param.setAsDateTime(value.payload().toDateTime());
        break;
    default:
        param.setAsString(value.toText());
    }
}

} // namespace

QString NomeEmpresa(double codigo_empresa)
{
    if (codigo_empresa <= 0)
        return QStringLiteral("<Todas>");
    Query query;
    query.loadSql(QStringLiteral("nome_empresa"));
    query.paramByName(QStringLiteral("empresa")).setAsFloat(codigo_empresa);
    query.open();
    return query.fieldByName(QStringLiteral("NOME")).asString().toUpper();
}

TaggedValue BuscaCampo(const QString &tabela,
                       const QString &campo,
                       const QString &campoChave,
                       const QString &condicao,
                       const TaggedValue &valor)
{
    requireIdentifier(tabela, "tabela");
    requireIdentifier(campo, "campo");
    requireIdentifier(campoChave, "campo chave");
    Query query;
    query.loadSql(QStringLiteral("busca_campo"));
    QStringList lines = withNames(query.sql(),
                                  { { QStringLiteral("{coluna}"), campo },
                                    { QStringLiteral("{tabela}"), tabela },
                                    { QStringLiteral("{chave}"), campoChave },
                                    { QStringLiteral("{condicao}"), condicao } });
    if (condicao.isEmpty())
        lines = lines.mid(0, 1);
    query.setSql(lines);
    bindTyped(query.paramByName(QStringLiteral("1")), valor);
    query.open();
    if (query.isEmpty())
        return TaggedValue::null();
    return TaggedValue::fromVariant(query.sqlQuery().value(0));
}

TaggedValue ValorConfiguracao(const QString &campo)
{
    requireIdentifier(campo, "campo");
    Query query;
    query.loadSql(QStringLiteral("valor_configuracao"));
    query.setSql(withNames(query.sql(), { { QStringLiteral("{coluna}"), campo } }));
    query.open();
    if (query.isEmpty())
        return TaggedValue::null();
    // A schema-qualified name is looked up by its last part.
    return query.fieldByName(campo.section(u'.', -1)).asVariant();
}

qint32 EmpresaAtual()
{
    Query query;
    query.loadSql(QStringLiteral("empresa_atual"));
    query.open();
    return query.fieldByName(QStringLiteral("EMPRESA")).asInteger();
}

QDateTime DataHoraServidor()
{
    Query query;
    query.loadSql(QStringLiteral("data_hora_servidor"));
    query.open();
    return query.fieldByName(QStringLiteral("Data")).asDateTime();
}

namespace {

// On SQLite the filter lists are the connection's own, in its temporary schema: other processes
// on the same file neither see them nor wait for the file's write lock to write theirs. Made on
// the connection's first list.
void sessionFilterLists(Query &query)
{
    if (query.dialect() != Dialect::Sqlite)
        return;
    for (const char *statement : { "cria_clausula_in_sessao", "cria_indice_clausula_in_sessao" }) {
        Query create;
        create.setDatabaseName(query.databaseName());
        create.loadSql(QLatin1String(statement));
        create.execSql();
    }
}

} // namespace

void LimpaClausulaIn(int chave)
{
    Query query;
    sessionFilterLists(query);
    query.loadSql(QStringLiteral("limpa_clausula_in"));
    query.paramByName(QStringLiteral("Chave")).setAsInteger(chave);
    query.execSql();
}

void GravaClausulaIn(int chave, const TaggedValue &valor)
{
    QString statement;
    switch (valor.typeCode()) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 17:
        statement = QStringLiteral("grava_clausula_in_numero");
        break;
    case 7:
        statement = QStringLiteral("grava_clausula_in_data");
        break;
    case 256:
    case 258:
        statement = QStringLiteral("grava_clausula_in_caracter");
        break;
    default:
        throw Error(QStringLiteral("Tipo de dado inválido!"));
    }
    Query query;
    sessionFilterLists(query);
    query.loadSql(statement);
    query.paramByName(QStringLiteral("CHAVE")).setAsInteger(chave);
    bindTyped(query.paramByName(QStringLiteral("DADOS")), valor);
    query.execSql();
}

QString LeParametrosSessao()
{
    Query query;
    query.loadSql(QStringLiteral("le_parametros_sessao"));
    query.open();
    QString text;
    for (; !query.eof(); query.next()) {
        QString name = query.fieldByName(QStringLiteral("name")).asString();
        name.remove(QStringLiteral("*BDE*"), Qt::CaseSensitive);
        text += name + u'=' + query.fieldByName(QStringLiteral("c_value")).asString()
                + QStringLiteral("\r\n");
    }
    query.loadSql(QStringLiteral("apaga_parametros_sessao"));
    query.execSql();
    return text;
}

} // namespace koral
