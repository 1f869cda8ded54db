/*
 * Supplies the property tables of the copy parameters and of the login header. The parameters
 * carry no flags and are always written, while each login property appears only after its setter
 * has run.
 */
#include "services/wsintegracaoctf.h"

#include "services/invregistry.h"

namespace koral {

namespace {

constexpr PropertyDescription parametrosCopiaProperties[] = {
    { u"Ponteiro", u"Integer" },
    { u"CodTemplate", u"Integer" },
    { u"QtdRegistro", u"Integer" },
};

constexpr PropertyDescription soapLoginProperties[] = {
    { u"login", u"string", ElementOptional },
    { u"senha", u"string", ElementOptional },
};

} // namespace

std::span<const PropertyDescription> ParametrosCopia::properties() const
{
    return parametrosCopiaProperties;
}

std::span<const PropertyDescription> SoapLogin2::properties() const
{
    return soapLoginProperties;
}

bool SoapLogin2::isSpecified(int index) const
{
    // Follows soapLoginProperties: 0 is login, 1 is senha, and another index answers false.
    return (index == 0 && Flogin_Specified) || (index == 1 && Fsenha_Specified);
}

void SoapLogin2::setLogin(const QString &value)
{
    Flogin = value;
    Flogin_Specified = true;
}

void SoapLogin2::setSenha(const QString &value)
{
    Fsenha = value;
    Fsenha_Specified = true;
}

} // namespace koral
