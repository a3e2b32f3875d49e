#pragma once

#include <cstddef>
#include <cstdint>

// The address of one message handler: an object id and a selector of its entry table.
struct ServiceEntry {
    int32_t objectId = -1;
    int32_t selector = -1;

    friend bool operator==(const ServiceEntry&, const ServiceEntry&) = default;
};
static_assert(sizeof(ServiceEntry) == 8);
static_assert(offsetof(ServiceEntry, selector) == 4);
