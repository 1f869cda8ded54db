#include "filterlists.h"

#include "base/error.h"
#include "base/taggedvalue.h"
#include "db/databaseroutines.h"

#include <QRegularExpression>

namespace koral {

namespace {

constexpr int CategoriesList = 2;
constexpr int CfopList = 1;
constexpr int CompaniesList = 9;

qint32 wholeNumber(const QString &text, const QString &listName, int lineNumber)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    if (!ok)
        throw Error(QStringLiteral("'%1' não é um número inteiro válido (%2, linha %3).")
                        .arg(text, listName)
                        .arg(lineNumber));
    return value;
}

// Writes a memo's codes one by one, as they are read, so that a bad line stops where it stands.
void writeMemoList(int key, const QString &memoText, const QString &listName)
{
    LimpaClausulaIn(key);
    if (memoText.trimmed().isEmpty()) {
        GravaClausulaIn(key, TaggedValue(qint32(0)));
        return;
    }
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    const QStringList lines = memoText.split(lineBreak);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (!line.isEmpty())
            GravaClausulaIn(key, TaggedValue(wholeNumber(line, listName, int(i + 1))));
    }
}

} // namespace

void writeFilterLists(const QString &memoCategorias,
                      const QString &memoCfop,
                      const QString &empresasAgrupadas)
{
    writeMemoList(CategoriesList, memoCategorias, QStringLiteral("categorias"));
    writeMemoList(CfopList, memoCfop, QStringLiteral("CFOP"));

    // The group's codes, separated by commas; every group holds at least its own company.
    LimpaClausulaIn(CompaniesList);
    QString text = empresasAgrupadas + u',';
    int position = 0;
    while (text.contains(u',')) {
        const qsizetype comma = text.indexOf(u',');
        GravaClausulaIn(CompaniesList,
                        TaggedValue(wholeNumber(text.left(comma).trimmed(),
                                                QStringLiteral("empresas do grupo"),
                                                ++position)));
        text.remove(0, comma + 1);
    }
}

void clearFilterLists()
{
    for (const int key : { CategoriesList, CfopList, CompaniesList })
        LimpaClausulaIn(key);
}

} // namespace koral
