// Decoders of the subject/observer connection messages, recognised by their type word, and of
// the answers to connect requests and control messages.
#pragma once

#include "decoded.h"

namespace host::decode {

Decoded DecodeConnectionMessage(std::span<const uint8_t> bytes, const DecodeContext& context);
Decoded DecodeConnectReply(std::span<const uint8_t> bytes, const DecodeContext& context);
Decoded DecodeControlReply(std::span<const uint8_t> bytes, const DecodeContext& context);

// The 8-byte (tag 2, status) answer many requests get, under the name `type`.
Decoded DecodeStatusReply(std::string type, std::span<const uint8_t> bytes);

}  // namespace host::decode
