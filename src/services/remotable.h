#pragma once

#include <QStringList>
#include <QStringView>

#include <span>

namespace koral {

// One published property of a remotable class, in the schema's order. The flags are the element
// flags of the SOAP runtime (see ElementFlag).
struct PropertyDescription
{
    QStringView name;
    QStringView type;
    int flags = 0;
};

// Base of the classes that stand for the complex types of a service's messages. An instance owns
// the objects its properties hold; each class frees them in its destructor.
class TRemotable
{
public:
    TRemotable() = default;
    TRemotable(const TRemotable &) = delete;
    TRemotable &operator=(const TRemotable &) = delete;
    virtual ~TRemotable();

    virtual std::span<const PropertyDescription> properties() const;
    // Whether the optional property at index was written; other properties always are.
    virtual bool isSpecified(int index) const;

    // Lets tests see every instance go; called last in each destruction.
    using DestructionHook = void (*)(const TRemotable *object);
    static void setDestructionHook(DestructionHook hook);
};

// Base of the classes sent as SOAP headers.
class TSOAPHeader : public TRemotable
{
};

// The names of the elements an instance contributes to a message, in property order: an optional
// property only once it was written, any other property always.
QStringList elementsToWrite(const TRemotable &object);

} // namespace koral
