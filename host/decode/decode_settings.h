// `quadsim decode`'s settings: which capture to read, how to print it, and which lines to keep.
#pragma once

#include <string>
#include <vector>

namespace host::decode {

struct DecodeSettings {
    std::string file;
    bool json = false;                     // one JSON object per line
    std::vector<std::string> objects;      // only lines from or to one of these objects (by name)
    std::vector<std::string> types;        // only messages of one of these types
    bool follow = false;                   // keep reading as the file grows
    std::vector<std::string> objectFiles;  // object files whose entries to name from their record
};

}  // namespace host::decode
