/*
 * Implements a request made of a context text and a list of key and value fields. Property tables
 * describe both classes, and the setters raise the flags that isSpecified reports.
 */
#include "services/wspamcard.h"

#include "services/invregistry.h"

namespace koral {

namespace {

constexpr int optionalUnqualified = ElementOptional | ElementUnqualified;

constexpr PropertyDescription fieldProperties[] = {
    { u"key", u"string", optionalUnqualified },
    { u"value", u"string", optionalUnqualified },
};

// Only the fields row is unbounded, as it stands for a list, and nillable.
constexpr PropertyDescription requestProperties[] = {
    { u"context", u"string", optionalUnqualified },
    { u"fields",
      u"responseTO",
      ElementOptional | ElementUnbounded | ElementNillable | ElementUnqualified },
};

} // namespace

std::span<const PropertyDescription> fieldTO::properties() const
{
    return fieldProperties;
}

bool fieldTO::isSpecified(int index) const
{
    return (index == 0 && Fkey_Specified) || (index == 1 && Fvalue_Specified);
}

void fieldTO::setKey(const QString &value)
{
    Fkey = value;
    Fkey_Specified = true;
}

void fieldTO::setValue(const QString &value)
{
    Fvalue = value;
    Fvalue_Specified = true;
}

// Frees the fields through the stored pointers, so each must come from new and belong to this
// request alone.
requestTO::~requestTO()
{
    for (fieldTO *field : std::as_const(Ffields))
        delete field;
    Ffields.clear();
}

std::span<const PropertyDescription> requestTO::properties() const
{
    return requestProperties;
}

bool requestTO::isSpecified(int index) const
{
    return (index == 0 && Fcontext_Specified) || (index == 1 && Ffields_Specified);
}

void requestTO::setContext(const QString &value)
{
    Fcontext = value;
    Fcontext_Specified = true;
}

// Replaces the list without deleting the earlier items. An empty list also counts as written.
void requestTO::setFields(const responseTO &value)
{
    Ffields = value;
    Ffields_Specified = true;
}

} // namespace koral
