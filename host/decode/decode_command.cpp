#include "decode_command.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "capture_decoder.h"

namespace host::decode {
namespace {

// How often --follow looks for more.
constexpr std::chrono::milliseconds kFollowPeriod{200};

// The fields of a decoded line that name an object.
constexpr const char* kObjectKeys[] = {"from", "to", "object", "name"};

bool Names(const nlohmann::json& decoded, const std::string& object) {
    for (const char* key : kObjectKeys) {
        if (decoded.contains(key) && decoded[key].is_string() && decoded[key] == object) {
            return true;
        }
    }
    return false;
}

bool Selected(const nlohmann::json& decoded, const DecodeSettings& settings) {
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

void PrintIfSelected(const nlohmann::json& decoded, const DecodeSettings& settings,
                     std::ostream& out, CaptureNames* names) {
    if (names != nullptr) {
        names->Add(decoded);
    }
    if (Selected(decoded, settings)) {
        out << (settings.json ? DumpJson(decoded) : TextOf(decoded)) << '\n';
    }
}

std::string Listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "none" : text;
}

}  // namespace

void CaptureNames::Add(const nlohmann::json& decoded) {
    for (const char* key : kObjectKeys) {
        if (decoded.contains(key) && decoded[key].is_string()) {
            objects.insert(decoded[key].get<std::string>());
        }
    }
    if (decoded.contains("type") && decoded["type"].is_string()) {
        types.insert(decoded["type"].get<std::string>());
    }
}

std::string UnmatchedFilters(const DecodeSettings& settings, const CaptureNames& names) {
    std::string text;
    const auto check = [&](const char* option, const std::vector<std::string>& wanted,
                           const std::set<std::string>& held, const char* what) {
        for (const std::string& name : wanted) {
            if (!held.contains(name)) {
                text += "quadsim decode: " + std::string(option) + " " + name +
                        " matches nothing in " + settings.file + "; its " + what + ": " +
                        Listed(held) + "\n";
            }
        }
    };
    check("--object", settings.objects, names.objects, "objects");
    check("--type", settings.types, names.types, "message types");
    return text;
}

void DecodeStream(std::istream& in, const DecodeSettings& settings, std::ostream& out,
                  const std::function<bool()>& waitForMore, CaptureNames* names,
                  const LoadedEntryNames& loadedEntries) {
    CaptureDecoder decoder(loadedEntries);
    std::string pending;  // a line the writer has not finished yet
    for (;;) {
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof()) {  // no line end yet: the rest may still come
                pending += line;
                break;
            }
            line = pending + line;
            pending.clear();
            if (line.empty()) {
                continue;
            }
            PrintIfSelected(decoder.DecodeLine(line), settings, out, names);
        }
        out.flush();
        if (!waitForMore || !waitForMore()) {
            break;
        }
        in.clear();
    }
    if (!pending.empty()) {  // the file ended inside a line
        PrintIfSelected(decoder.DecodeLine(pending), settings, out, names);
    }
}

int RunDecode(const DecodeSettings& settings, std::ostream& out, std::ostream& err,
              const LoadedEntryNames& loadedEntries) {
    std::ifstream in(settings.file, std::ios::binary);
    if (!in && settings.follow) {
        // A run not started yet, or just starting: its capture comes soon.
        err << "quadsim decode: waiting for " << settings.file << " to be created\n";
        do {
            std::this_thread::sleep_for(kFollowPeriod);
            in.open(settings.file, std::ios::binary);
        } while (!in);
    }
    if (!in) {
        err << "quadsim decode: cannot read " << settings.file << '\n';
        return 1;
    }
    CaptureNames names;
    std::function<bool()> waitForMore;
    bool said = false;
    if (settings.follow) {
        waitForMore = [&] {
            // Said once, at the first end of the file: the names may still come.
            if (const std::string unmatched = UnmatchedFilters(settings, names);
                !said && !unmatched.empty()) {
                err << unmatched;
                said = true;
            }
            std::this_thread::sleep_for(kFollowPeriod);
            return true;
        };
    }
    DecodeStream(in, settings, out, waitForMore, &names, loadedEntries);
    const std::string unmatched = UnmatchedFilters(settings, names);
    if (!unmatched.empty()) {
        err << unmatched;
        return 2;
    }
    return 0;
}

}  // namespace host::decode
