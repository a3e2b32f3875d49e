#include "decode_command.h"

#include <fstream>
#include <string>

namespace host::decode {

int RunDecode(const sim::DecodeSettings& settings, std::ostream& out, std::ostream& err) {
    std::ifstream in(settings.file, std::ios::binary);
    if (!in) {
        err << "quadsim decode: cannot read " << settings.file << '\n';
        return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
        out << line << '\n';
    }
    return 0;
}

}  // namespace host::decode
