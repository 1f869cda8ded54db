#pragma once

#include "services/remotable.h"

#include <QList>
#include <QString>

namespace koral {

// Types of the loads service (WSCargas). Classes whose properties are not known here are
// declared with the name and base only.

class Filial4 : public TRemotable
{
};
class ModeloVeicular2 : public TRemotable
{
};
class Motorista6 : public TRemotable
{
};
class Pedido8 : public TRemotable
{
};
class TipoCargaEmbarcador2 : public TRemotable
{
};
class TipoOperacao2 : public TRemotable
{
};
class Empresa3 : public TRemotable
{
};
class Veiculo4 : public TRemotable
{
};

using ArrayOfPedido4 = QList<Pedido8 *>;

// A load put together for a pick-up slot: XML type "Carregamento" of the data-contract namespace
// of Dominio.ObjetosDeValor.WebService.Carregamento.EncaixeRetira. Every property is optional:
// it goes into the message only once written. Writing an object property does not free the
// object it replaces; destroying the load frees what it holds at that moment.
class Carregamento4 : public TRemotable
{
public:
    ~Carregamento4() override;

    std::span<const PropertyDescription> properties() const override;
    bool isSpecified(int index) const override;

    const QString &DataHoraEncaixe() const { return FDataHoraEncaixe; }
    void setDataHoraEncaixe(const QString &value);
    bool DataHoraEncaixe_Specified() const { return FDataHoraEncaixe_Specified; }

    Filial4 *Filial() const { return FFilial; }
    void setFilial(Filial4 *value);
    bool Filial_Specified() const { return FFilial_Specified; }

    ModeloVeicular2 *ModeloVeicular() const { return FModeloVeicular; }
    void setModeloVeicular(ModeloVeicular2 *value);
    bool ModeloVeicular_Specified() const { return FModeloVeicular_Specified; }

    Motorista6 *Motorista() const { return FMotorista; }
    void setMotorista(Motorista6 *value);
    bool Motorista_Specified() const { return FMotorista_Specified; }

    const ArrayOfPedido4 &Pedidos() const { return FPedidos; }
    void setPedidos(const ArrayOfPedido4 &value);
    bool Pedidos_Specified() const { return FPedidos_Specified; }

    TipoCargaEmbarcador2 *TipoCarga() const { return FTipoCarga; }
    void setTipoCarga(TipoCargaEmbarcador2 *value);
    bool TipoCarga_Specified() const { return FTipoCarga_Specified; }

    TipoOperacao2 *TipoOperacao() const { return FTipoOperacao; }
    void setTipoOperacao(TipoOperacao2 *value);
    bool TipoOperacao_Specified() const { return FTipoOperacao_Specified; }

    Empresa3 *Transportador() const { return FTransportador; }
    void setTransportador(Empresa3 *value);
    bool Transportador_Specified() const { return FTransportador_Specified; }

    Veiculo4 *Veiculo() const { return FVeiculo; }
    void setVeiculo(Veiculo4 *value);
    bool Veiculo_Specified() const { return FVeiculo_Specified; }

private:
    QString FDataHoraEncaixe;
    bool FDataHoraEncaixe_Specified = false;
    Filial4 *FFilial = nullptr;
    bool FFilial_Specified = false;
    ModeloVeicular2 *FModeloVeicular = nullptr;
    bool FModeloVeicular_Specified = false;
    Motorista6 *FMotorista = nullptr;
    bool FMotorista_Specified = false;
    ArrayOfPedido4 FPedidos;
    bool FPedidos_Specified = false;
    TipoCargaEmbarcador2 *FTipoCarga = nullptr;
    bool FTipoCarga_Specified = false;
    TipoOperacao2 *FTipoOperacao = nullptr;
    bool FTipoOperacao_Specified = false;
    Empresa3 *FTransportador = nullptr;
    bool FTransportador_Specified = false;
    Veiculo4 *FVeiculo = nullptr;
    bool FVeiculo_Specified = false;
};

// The global element "Carregamento" of the same namespace.
class Carregamento : public Carregamento4
{
};

} // namespace koral
