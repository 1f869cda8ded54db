/*
 * Counts what the constant tables of interfaces, types and item names hold, and checks that their
 * units come in the same order. One pass over the interfaces drives two cursors into the other
 * tables, which only move forward. The result is kept for the life of the process.
 */
#include "services/servicedescriptions.h"

#include "services/invregistry.h"
#include "services/remclassregistry.h"

namespace koral {

namespace {

ServiceRegistration readDescriptions()
{
    ServiceRegistration result;
    const std::span<const ServiceInterface> interfaces = InvRegistry::interfaces();
    const std::span<const RemotableType> types = RemClassRegistry::types();
    const std::span<const ItemNameRegistration> itemNames = RemClassRegistry::itemNames();
    std::size_t nextType = 0;
    std::size_t nextItemName = 0;

    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        const ServiceInterface &interface = interfaces[i];
        ++result.interfaces;
        for (const ServiceOperation &operation : interface.operations) {
            ++result.operations;
            result.parameters += int(operation.parameters.size());
        }
        result.headers += int(interface.headers.size());

        // After a unit's last interface come its types and item names.
        const bool lastOfUnit
            = i + 1 == interfaces.size() || interfaces[i + 1].unit != interface.unit;
        if (!lastOfUnit)
            continue;
        // With interfaces of units A, A, B and types of B, A, nothing is read at A and one type at
        // B; the cursor stops at 1 of 2, so the order check fails.
        for (; nextType < types.size() && types[nextType].unit == interface.unit; ++nextType)
            ++result.types;
        for (; nextItemName < itemNames.size() && itemNames[nextItemName].unit == interface.unit;
             ++nextItemName)
            ++result.itemNames;
    }
    // Types or item names of a unit out of place are left unread.
    result.typesFollowTheirInterfaces
        = nextType == types.size() && nextItemName == itemNames.size();
    return result;
}

} // namespace

const ServiceRegistration &registerServiceDescriptions()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const ServiceRegistration registration = readDescriptions();
    return registration;
}

} // namespace koral
