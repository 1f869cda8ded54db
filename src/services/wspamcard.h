/*
 * Declares a key and value pair and the request that carries a list of such pairs. Despite its
 * name, responseTO is the list type used inside the request. Values are read through getters and
 * changed through setters, which keep the written flags in step.
 */
#pragma once

#include "services/remotable.h"

#include <QList>
#include <QString>

namespace koral {

// Types of the freight-payment service (WS_PamCard): one generic request of key and value fields.

class fieldTO : public TRemotable
{
public:
    std::span<const PropertyDescription> properties() const override;
    bool isSpecified(int index) const override;

    const QString &key() const { return Fkey; }
    void setKey(const QString &value);
    bool key_Specified() const { return Fkey_Specified; }

    const QString &value() const { return Fvalue; }
    void setValue(const QString &value);
    bool value_Specified() const { return Fvalue_Specified; }

private:
    // Each flag starts false and no method here lowers it again, so a written property stays
    // written.
    QString Fkey;
    bool Fkey_Specified = false;
    QString Fvalue;
    bool Fvalue_Specified = false;
};

using responseTO = QList<fieldTO *>;

// Owns the items of its fields.
class requestTO : public TRemotable
{
public:
    ~requestTO() override;

    std::span<const PropertyDescription> properties() const override;
    bool isSpecified(int index) const override;

    const QString &context() const { return Fcontext; }
    void setContext(const QString &value);
    bool context_Specified() const { return Fcontext_Specified; }

    const responseTO &fields() const { return Ffields; }
    // The request takes ownership of the items: the caller must not delete them, nor give the same
    // items to a second request.
    void setFields(const responseTO &value);
    bool fields_Specified() const { return Ffields_Specified; }

private:
    QString Fcontext;
    bool Fcontext_Specified = false;
    responseTO Ffields;
    bool Ffields_Specified = false;
};

} // namespace koral
