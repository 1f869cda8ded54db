/*
 * Publishes CepStruct's string fields as a constant table without flags, so elementsToWrite names
 * each one, even when its text is empty.
 */
#include "services/wscep.h"

namespace koral {

namespace {

constexpr PropertyDescription cepStructProperties[] = {
    { u"cod_munic", u"string" }, { u"cep", u"string" },        { u"endereco", u"string" },
    { u"uf", u"string" },        { u"nome_munic", u"string" }, { u"bairro", u"string" },
};

} // namespace

std::span<const PropertyDescription> CepStruct::properties() const
{
    return cepStructProperties;
}

} // namespace koral
