#pragma once

namespace koral {

// What reading the service descriptions found.
struct ServiceRegistration
{
    int interfaces = 0;
    int operations = 0;
    int parameters = 0;
    int headers = 0;
    int types = 0;
    int itemNames = 0;
    // Each unit's types follow its interfaces, in the order of the interfaces' table.
    bool typesFollowTheirInterfaces = false;
};

// Registers the outside services' interfaces and data types. The descriptions are constant
// tables, so registering is reading them once, unit by unit in the order of the interfaces'
// table: a unit's interfaces, then its types. Runs once per process however often it is called
// (later calls answer the first reading), makes no network access and allocates nothing.
const ServiceRegistration &registerServiceDescriptions();

} // namespace koral
