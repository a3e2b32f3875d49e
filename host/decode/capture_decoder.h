// Decodes a capture line by line: every message by its type and named fields, objects by name,
// selectors by entry name, answers by the request they answer. Bytes that do not decode are kept
// as raw hex with the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "system_decoders.h"

namespace host::decode {

class CaptureDecoder {
  public:
    // Loaded objects' entries are named from `loadedEntries` where it knows the object.
    explicit CaptureDecoder(LoadedEntryNames loadedEntries = {});

    // One line of the capture (without its line end) as one JSON object: the line's own fields
    // with names in place of ids, "type", and "fields" or "problem" with "raw".
    nlohmann::json DecodeLine(std::string_view line);
    // The unreadable entry for a line longer than `limit` bytes, which was not kept.
    nlohmann::json TooLong(std::size_t limit);
    // The same for a line already parsed: `record` is `line` as JSON, discarded when it is not.
    nlohmann::json DecodeRecord(const nlohmann::json& record, std::string_view line);

  private:
    nlohmann::json DecodeMessage(const nlohmann::json& line);
    // How the answer to a request is decoded: by its system entry's row, or else by `reply`.
    struct Pending {
        const wire::SystemEntry* entry = nullptr;
        ReplyDecoder reply = nullptr;
        Decoded request;
    };

    // Decodes the request and says in `answer` how its answer is decoded.
    void DecodeRequest(int64_t to, uint32_t selector, std::span<const uint8_t> bytes,
                       Pending& answer) const;

    DecodeContext context_;
    std::map<int64_t, std::string> names_;
    std::unordered_map<uint64_t, Pending> pending_;  // requests awaiting an answer, by seq
    uint64_t lineNumber_ = 0;
};

// A capture line as written, as JSON and as decoded.
struct DecodedLine {
    std::string text;
    nlohmann::json record;  // discarded when the line is not JSON
    nlohmann::json decoded;
};

// Every line of a capture, read and decoded once for all that show it: each is handed to `take`
// and let go, so that its JSON is dropped while it is still in the cache.
void DecodeCapture(std::istream& capture, const std::function<void(const DecodedLine&)>& take,
                   const LoadedEntryNames& loadedEntries = {});

// The decoded line for a person: one line of text.
std::string TextOf(const nlohmann::json& decoded);

// JSON text that never fails on bytes that are not UTF-8 (names come from the objects).
std::string DumpJson(const nlohmann::json& json);

}  // namespace host::decode
