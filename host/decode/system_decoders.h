// Decoders of the kernel's lifecycle events and of the requests to the system objects, with the
// answers to each; found by the entry a message goes to.
#pragma once

#include <string_view>

#include "decoded.h"

namespace host::decode {

using RequestDecoder = Decoded (*)(std::span<const uint8_t>, const DecodeContext&);
// `request` is what the answered request decoded to.
using ReplyDecoder = Decoded (*)(std::span<const uint8_t>, const DecodeContext&,
                                 const Decoded& request);

struct EntryDecoders {
    RequestDecoder request;
    ReplyDecoder reply;
};

// The decoders of a request to entry `selector` of the system object `objectName`; nothing for
// an entry that takes connection messages (decoded by their type word) or is unknown.
std::optional<EntryDecoders> SystemEntryDecoders(std::string_view objectName, uint32_t selector);

// The kernel's lifecycle events to selectors 0 to 3 of a loaded object.
EntryDecoders LifecycleDecoders();

}  // namespace host::decode
