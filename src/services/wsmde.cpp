/*
 * Describes NFeStruct's fields to the message code through a constant table; without flags, all of
 * them count as required.
 */
#include "services/wsmde.h"

namespace koral {

namespace {

// The names and types are plain text that the compiler does not compare with the class's members,
// so change both together.
constexpr PropertyDescription nfeStructProperties[] = {
    { u"chave", u"string" },
    { u"situacao", u"string" },
    { u"serie", u"string" },
    { u"dtautorizacao", u"string" },
    { u"dtemissao", u"string" },
    { u"dtcancelamento", u"string" },
    { u"docdestinatario", u"string" },
    { u"nomedestinatario", u"string" },
    { u"cnpj", u"string" },
    { u"nnf", u"Integer" },
    { u"codnf", u"Integer" },
    { u"xmldestinatario", u"string" },
    { u"eventos", u"Integer" },
    { u"email", u"string" },
};

} // namespace

std::span<const PropertyDescription> NFeStruct::properties() const
{
    return nfeStructProperties;
}

} // namespace koral
