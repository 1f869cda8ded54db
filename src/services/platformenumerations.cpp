/*
 * Turns enumerators into their XML names through constant string tables indexed by the
 * enumerator's underlying value. A table can also be fetched whole by the enumeration's declared
 * name, and both routes read the same arrays, so they agree.
 */
#include "services/platformenumerations.h"

#include <iterator>

namespace koral {

namespace {

constexpr QStringView tipoDocumentoRetornoValues[] = { u"Nenhum", u"PDF", u"XML", u"Todos" };

constexpr QStringView formaAverbacaoCTEValues[] = { u"Definitiva", u"Provisoria" };

constexpr QStringView statusMDFeValues[] = {
    u"Todos",
    u"EmDigitacao",
    u"Pendente",
    u"Enviado",
    u"Autorizado",
    u"EmEncerramento",
    u"Encerrado",
    u"EmCancelamento",
    u"Cancelado",
    u"Rejeicao",
    u"EmitidoContingencia",
    u"AguardandoCompraValePedagio",
    u"EventoInclusaoMotoristaEnviado",
};

// These compare lengths only: the last StatusMDFe enumerator is 12, so its table needs 13 strings.
// The order within a table must be kept in step by hand.
static_assert(std::size(tipoDocumentoRetornoValues) == int(TipoDocumentoRetorno::Todos) + 1);
static_assert(std::size(formaAverbacaoCTEValues) == int(FormaAverbacaoCTE::Provisoria) + 1);
static_assert(std::size(statusMDFeValues) == int(StatusMDFe::EventoInclusaoMotoristaEnviado) + 1);

template<typename Enum, std::size_t N>
QStringView valueOf(const QStringView (&values)[N], Enum value)
{
    // A negative value wraps to a huge index, so the one bound check covers both ends and yields a
    // null view.
    const auto index = std::size_t(value);
    return index < N ? values[index] : QStringView();
}

} // namespace

// The match is exact and case-sensitive. The span refers to static storage, so callers may keep
// it.
std::span<const QStringView> enumerationValues(QStringView declaredName)
{
    if (declaredName == u"TipoDocumentoRetorno")
        return tipoDocumentoRetornoValues;
    if (declaredName == u"FormaAverbacaoCTE")
        return formaAverbacaoCTEValues;
    if (declaredName == u"StatusMDFe")
        return statusMDFeValues;
    return {};
}

QStringView xmlValue(TipoDocumentoRetorno value)
{
    return valueOf(tipoDocumentoRetornoValues, value);
}

QStringView xmlValue(FormaAverbacaoCTE value)
{
    return valueOf(formaAverbacaoCTEValues, value);
}

QStringView xmlValue(StatusMDFe value)
{
    return valueOf(statusMDFeValues, value);
}

} // namespace koral
