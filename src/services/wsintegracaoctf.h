/*
 * Declares the copy parameters, which are plain public fields, and the login header, whose private
 * fields can be changed only through setters that record the write.
 */
#pragma once

#include "services/remotable.h"

#include <QString>

namespace koral {

// Types of the document-copy service (U_WSIntegracaoCTF).

class VO : public TRemotable
{
};

// Plain fields, always written.
class ParametrosCopia : public VO
{
public:
    std::span<const PropertyDescription> properties() const override;

    int Ponteiro = 0;
    int CodTemplate = 0;
    int QtdRegistro = 0;
};

// Keeps a written flag beside each text, because an empty string alone could not tell a value set
// to empty from one left unset.
class SoapLogin2 : public TSOAPHeader
{
public:
    std::span<const PropertyDescription> properties() const override;
    bool isSpecified(int index) const override;

    const QString &login() const { return Flogin; }
    void setLogin(const QString &value);
    bool login_Specified() const { return Flogin_Specified; }

    const QString &senha() const { return Fsenha; }
    void setSenha(const QString &value);
    bool senha_Specified() const { return Fsenha_Specified; }

private:
    QString Flogin;
    bool Flogin_Specified = false;
    QString Fsenha;
    bool Fsenha_Specified = false;
};

// The header the copy service's operations carry.
class SoapLogin : public SoapLogin2
{
};

} // namespace koral
