/*
 * Gives remotable classes their default behaviour: no properties, each one specified.
 * elementsToWrite relies on both virtual methods to choose the element names of a message.
 */
#include "services/remotable.h"

#include "services/invregistry.h"

namespace koral {

namespace {

// Constant-initialised: no static constructor.
constinit TRemotable::DestructionHook destructionHook = nullptr;

} // namespace

TRemotable::~TRemotable()
{
    // Derived destructors have already run here, so a virtual call through the pointer reaches
    // only TRemotable's own versions.
    if (destructionHook)
        destructionHook(this);
}

std::span<const PropertyDescription> TRemotable::properties() const
{
    return {};
}

bool TRemotable::isSpecified(int index) const
{
    Q_UNUSED(index);
    return true;
}

void TRemotable::setDestructionHook(DestructionHook hook)
{
    destructionHook = hook;
}

QStringList elementsToWrite(const TRemotable &object)
{
    QStringList names;
    const auto all = object.properties();
    // The same index addresses the property table and isSpecified, so an override must follow its
    // table's order.
    for (int i = 0; i < int(all.size()); ++i) {
        const bool optional = all[i].flags & ElementOptional;
        if (!optional || object.isSpecified(i))
            names << all[i].name.toString();
    }
    return names;
}

} // namespace koral
