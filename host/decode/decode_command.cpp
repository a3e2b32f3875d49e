/*
 * Runs a capture through one CaptureDecoder line by line and prints the decoded lines that pass
 * the filters. RunDecode opens the file and, when following, supplies a wait that makes
 * DecodeStream read on as the file grows. DecodeStream holds back an unfinished last line until
 * its end arrives or reading stops.
 */
#include "decode_command.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "capture_decoder.h"

namespace host::decode {
namespace {

// An object that was left as a bare id number does not match, not even by its digits as text.
bool Names(const nlohmann::json& decoded, const std::string& object) {
    for (const char* key : {"from", "to", "object", "name"}) {
        if (decoded.contains(key) && decoded[key].is_string() && decoded[key] == object) {
            return true;
        }
    }
    return false;
}

// Choices within one filter are alternatives, while the two filters must both agree; an empty
// filter lets everything through. The decoded line must be a JSON object, as value() throws on
// other kinds.
bool Selected(const nlohmann::json& decoded, const sim::DecodeSettings& settings) {
    const bool objectOk =
        settings.objects.empty() ||
        std::any_of(settings.objects.begin(), settings.objects.end(),
                    [&](const std::string& object) { return Names(decoded, object); });
    const std::string type = decoded.value("type", "");
    const bool typeOk =
        settings.types.empty() ||
        std::find(settings.types.begin(), settings.types.end(), type) != settings.types.end();
    return objectOk && typeOk;
}

}  // namespace

void DecodeStream(std::istream& in, const sim::DecodeSettings& settings, std::ostream& out,
                  const std::function<bool()>& waitForMore) {
    CaptureDecoder decoder;
    std::string pending;  // a line the writer has not finished yet
    for (;;) {
        std::string line;
        while (std::getline(in, line)) {
            // getline also succeeds on a last line without its end: "ab" now and "c" with a line
            // end in a later round give the single line "abc".
            if (in.eof()) {  // no line end yet: the rest may still come
                pending += line;
                break;
            }
            // Joined before the test for an empty line, since a later round may bring nothing but
            // the missing line end.
            line = pending + line;
            pending.clear();
            if (line.empty()) {
                continue;
            }
            const nlohmann::json decoded = decoder.DecodeLine(line);
            if (Selected(decoded, settings)) {
                out << (settings.json ? DumpJson(decoded) : TextOf(decoded)) << '\n';
            }
        }
        out.flush();
        if (!waitForMore || !waitForMore()) {
            break;
        }
        // Without this the end-of-file state would make each later getline fail.
        in.clear();
    }
    if (!pending.empty()) {  // the file ended inside a line
        const nlohmann::json decoded = decoder.DecodeLine(pending);
        if (Selected(decoded, settings)) {
            out << (settings.json ? DumpJson(decoded) : TextOf(decoded)) << '\n';
        }
    }
}

int RunDecode(const sim::DecodeSettings& settings, std::ostream& out, std::ostream& err) {
    std::ifstream in(settings.file, std::ios::binary);
    if (!in) {
        err << "quadsim decode: cannot read " << settings.file << '\n';
        return 1;
    }
    std::function<bool()> waitForMore;
    // With this wait the loop has no end of its own, so a followed file does not get as far as the
    // return below.
    if (settings.follow) {
        waitForMore = [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return true;
        };
    }
    DecodeStream(in, settings, out, waitForMore);
    return 0;
}

}  // namespace host::decode
