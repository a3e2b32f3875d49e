// Decoders of the requests to the system objects and of their answers, found by the request's
// row of the system entry table, and of the kernel's lifecycle events.
#pragma once

#include <span>

#include "decoded.h"
#include "wire/system_entries.h"

namespace host::decode {

using RequestDecoder = Decoded (*)(std::span<const uint8_t>, const DecodeContext&);
// `request` is what the answered request decoded to.
using ReplyDecoder = Decoded (*)(std::span<const uint8_t>, const DecodeContext&,
                                 const Decoded& request);

Decoded DecodeSystemRequest(const wire::SystemEntry& entry, std::span<const uint8_t> bytes,
                            const DecodeContext& context);
Decoded DecodeSystemReply(const wire::SystemEntry& entry, std::span<const uint8_t> bytes,
                          const DecodeContext& context, const Decoded& request);

// The kernel's lifecycle events to selectors 0 to 3 of a loaded object, and their answers.
Decoded DecodeLifecycleEvent(std::span<const uint8_t> bytes, const DecodeContext& context);
Decoded DecodeLifecycleReply(std::span<const uint8_t> bytes, const DecodeContext& context,
                             const Decoded& request);

}  // namespace host::decode
