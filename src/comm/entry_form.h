// The printed form of a service entry that every message text of the communication library uses.
#pragma once

#include <ostream>

#include "runtime/service_entry.h"
#include "shm/pointer_form.h"

// "(OID:0x2c ,Sel:5)": the object id in pointer form, the selector as an unsigned number.
struct EntryForm {
    ServiceEntry entry;
};
std::ostream& operator<<(std::ostream& out, EntryForm form);
