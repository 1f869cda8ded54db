/*
 * Implements the load record: a constant property table, one written flag per property and the
 * release of the objects held. Each setter stores its value and raises its flag; isSpecified turns
 * a table index into that flag, which is how elementsToWrite picks the elements.
 */
#include "services/wscargas.h"

#include "services/invregistry.h"

namespace koral {

namespace {

constexpr int optionalNillable = ElementOptional | ElementNillable;

// The row order is a contract with isSpecified, whose flags are listed by the same positions.
constexpr PropertyDescription carregamentoProperties[] = {
    { u"DataHoraEncaixe", u"string", optionalNillable },
    { u"Filial", u"Filial4", optionalNillable },
    { u"ModeloVeicular", u"ModeloVeicular2", optionalNillable },
    { u"Motorista", u"Motorista6", optionalNillable },
    { u"Pedidos", u"ArrayOfPedido4", optionalNillable },
    { u"TipoCarga", u"TipoCargaEmbarcador2", optionalNillable },
    { u"TipoOperacao", u"TipoOperacao2", optionalNillable },
    { u"Transportador", u"Empresa3", optionalNillable },
    { u"Veiculo", u"Veiculo4", optionalNillable },
};

} // namespace

// Deletes the list's items one by one, since QList frees only its pointers. An object must
// therefore not be held by two properties or appear twice in the list.
Carregamento4::~Carregamento4()
{
    for (Pedido8 *pedido : std::as_const(FPedidos))
        delete pedido;
    FPedidos.clear();
    delete FFilial;
    delete FModeloVeicular;
    delete FMotorista;
    delete FTipoCarga;
    delete FTipoOperacao;
    delete FTransportador;
    delete FVeiculo;
}

std::span<const PropertyDescription> Carregamento4::properties() const
{
    return carregamentoProperties;
}

bool Carregamento4::isSpecified(int index) const
{
    // Index 4 is Pedidos in both lists, so it answers true once setPedidos has run.
    const bool specified[] = {
        FDataHoraEncaixe_Specified, FFilial_Specified,        FModeloVeicular_Specified,
        FMotorista_Specified,       FPedidos_Specified,       FTipoCarga_Specified,
        FTipoOperacao_Specified,    FTransportador_Specified, FVeiculo_Specified,
    };
    // Catches a property added to one list only; it compares lengths, not order.
    static_assert(std::size(specified) == std::size(carregamentoProperties));
    return index >= 0 && index < int(std::size(specified)) && specified[index];
}

void Carregamento4::setDataHoraEncaixe(const QString &value)
{
    FDataHoraEncaixe = value;
    FDataHoraEncaixe_Specified = true;
}

// Takes over the pointer, which the destructor later deletes. Passing null still marks the
// property as written.
void Carregamento4::setFilial(Filial4 *value)
{
    FFilial = value;
    FFilial_Specified = true;
}

void Carregamento4::setModeloVeicular(ModeloVeicular2 *value)
{
    FModeloVeicular = value;
    FModeloVeicular_Specified = true;
}

void Carregamento4::setMotorista(Motorista6 *value)
{
    FMotorista = value;
    FMotorista_Specified = true;
}

// Copies the list of pointers, not the orders themselves, so this object becomes responsible for
// deleting them.
void Carregamento4::setPedidos(const ArrayOfPedido4 &value)
{
    FPedidos = value;
    FPedidos_Specified = true;
}

void Carregamento4::setTipoCarga(TipoCargaEmbarcador2 *value)
{
    FTipoCarga = value;
    FTipoCarga_Specified = true;
}

void Carregamento4::setTipoOperacao(TipoOperacao2 *value)
{
    FTipoOperacao = value;
    FTipoOperacao_Specified = true;
}

void Carregamento4::setTransportador(Empresa3 *value)
{
    FTransportador = value;
    FTransportador_Specified = true;
}

void Carregamento4::setVeiculo(Veiculo4 *value)
{
    FVeiculo = value;
    FVeiculo_Specified = true;
}

} // namespace koral
