/*
 * Prints a service entry as text; selector -1 appears as 4294967295.
 */
#include "entry_form.h"

#include <cstdint>

std::ostream& operator<<(std::ostream& out, EntryForm form) {
    return out << "(OID:" << AsPointer(form.entry.objectId)
               << " ,Sel:" << static_cast<uint32_t>(form.entry.selector) << ')';
}
