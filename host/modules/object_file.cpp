/*
 * Decides whether a shared library may serve as an object module, and keeps it mapped while it is
 * in use. Control runs through Load: InspectObjectFile reads the first bytes of the file and
 * compares them with this program's own ELF header, then dlopen maps it, the exported function
 * returns the record, and Describe checks that record and copies its names out. Each step relies
 * on the one before, and the first failure ends the load with one line of text as the reason. The
 * record itself stays inside the library, so pointers to it hold only until the ObjectFile is
 * destroyed.
 */
#include "object_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The ELF header of this very program, placed by the linker.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace host::modules {
namespace {

std::string MachineName(unsigned machine, unsigned elfClass, unsigned data) {
    std::string name;
    switch (machine) {
        case EM_X86_64:
            name = "x86-64";
            break;
        case EM_386:
            name = "x86";
            break;
        case EM_MIPS:
            name = "MIPS";
            break;
        case EM_AARCH64:
            name = "AArch64";
            break;
        case EM_ARM:
            name = "ARM";
            break;
        case EM_RISCV:
            name = "RISC-V";
            break;
        default:
            // A machine not listed still gets a usable message, by its number.
            name = "machine " + std::to_string(machine);
    }
    name += elfClass == ELFCLASS64 ? " (64-bit, " : elfClass == ELFCLASS32 ? " (32-bit, " : " (?, ";
    name += data == ELFDATA2LSB ? "little-endian)" : data == ELFDATA2MSB ? "big-endian)" : "?)";
    return name;
}

// e_type and e_machine sit at the same offsets in both classes; read in the file's byte order.
unsigned HalfAt(const unsigned char* header, std::size_t offset, bool bigEndian) {
    // For example, the bytes 3e 00 in a little-endian file give 0x3e, which is 62 or EM_X86_64; a
    // big-endian file would hold 00 3e for the same value.
    return bigEndian ? (header[offset] << 8U) | header[offset + 1]
                     : header[offset] | (header[offset + 1] << 8U);
}

// A name the record holds at `text`, read no further than `limit` characters and its terminator.
bool ReadName(const char* text, std::size_t limit, std::string* name) {
    name->clear();
    // The bound is inclusive so that an overlong name shows itself: with a limit of 63, a name of
    // 63 characters stops at its terminator in text[63], while a longer one yields 64 characters
    // and fails the size test below.
    for (std::size_t i = 0; i <= limit && text[i] != '\0'; ++i) {
        name->push_back(text[i]);
    }
    return name->size() <= limit;
}

}  // namespace

bool IsModuleName(std::string_view name) {
    if (name.empty() || name.size() > kMaxModuleName || (name[0] >= '0' && name[0] <= '9')) {
        return false;
    }
    for (const char c : name) {
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

bool IsEntryName(std::string_view name) {
    if (name.empty() || name.size() > kMaxEntryName) {
        return false;
    }
    for (const char c : name) {
        // What passes is 0x21 to 0x7e, so blanks, control characters, DEL and bytes of 0x80 and
        // above are refused.
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) {
            return false;
        }
    }
    return true;
}

bool IsObjectFilePath(std::string_view word) {
    return word.find('/') != std::string_view::npos || word.ends_with(".so");
}

std::variant<ModuleDescription, std::string> Describe(const ObjectModule& module,
                                                      std::string_view path) {
    const std::string file = "object file '" + std::string(path) + "'";
    if (module.abiVersion != QUADSIM_OBJECT_ABI_VERSION) {
        return file + " was built for object ABI version " + std::to_string(module.abiVersion) +
               "; this quadsim loads version " + std::to_string(QUADSIM_OBJECT_ABI_VERSION);
    }
    ModuleDescription description;
    // The order matters: the null test guards ReadName, and ReadName fills the string that
    // IsModuleName then judges.
    if (module.name == nullptr || !ReadName(module.name, kMaxModuleName, &description.name) ||
        !IsModuleName(description.name)) {
        return file + ": its module's name is not an identifier of at most " +
               std::to_string(kMaxModuleName) + " characters";
    }
    if (module.prologue == nullptr || module.gateTable == nullptr ||
        module.staticTeardown == nullptr) {
        return file + ": its module record lacks its prologue, gate table or teardown";
    }
    // Entry names are optional: without either table the module is accepted with an empty map.
    if (module.entryTable == nullptr || module.entryNames == nullptr) {
        return description;
    }
    // A selector of -1 ends the table. With 256 entries the terminator sits at index 256 and ends
    // the loop; any other selector there is refused by the first test below, before
    // entryNames[256] is read.
    for (std::size_t i = 0; module.entryTable[i].selector != -1; ++i) {
        std::string name;
        if (i == kMaxNamedEntries || module.entryNames[i] == nullptr ||
            !ReadName(module.entryNames[i], kMaxEntryName, &name) || !IsEntryName(name)) {
            return file + ": its module record names its entries badly (at most " +
                   std::to_string(kMaxNamedEntries) + " entries, each named in at most " +
                   std::to_string(kMaxEntryName) + " characters)";
        }
        // If a selector occurs twice, emplace keeps the first name.
        description.entryNames.emplace(module.entryTable[i].selector, std::move(name));
    }
    return description;
}

std::string InspectObjectFile(const std::string& path) {
    const std::string file = "object file '" + path + "'";
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular-file test
    // below then turns it away.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return "cannot read " + file + ": " + std::strerror(errno);
    }
    struct stat info {};
    unsigned char header[EI_NIDENT + 4] = {};
    const bool regular = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
    const ssize_t got = regular ? pread(descriptor, header, sizeof header, 0) : -1;
    // Saved before close, which may overwrite errno.
    const int readError = errno;
    close(descriptor);
    if (!regular) {
        return "cannot read " + file + ": not a regular file";
    }
    if (got < 0) {
        return "cannot read " + file + ": " + std::strerror(readError);
    }
    // A file shorter than the 20 bytes wanted is refused here too, so the fields read below are
    // all filled.
    if (got < static_cast<ssize_t>(sizeof header) || std::memcmp(header, ELFMAG, SELFMAG) != 0) {
        return file + " is not a shared library (not an ELF file)";
    }
    const bool bigEndian = header[EI_DATA] == ELFDATA2MSB;
    const unsigned type = HalfAt(header, EI_NIDENT, bigEndian);
    const unsigned machine = HalfAt(header, EI_NIDENT + 2, bigEndian);
    const ElfW(Ehdr)& own = __ehdr_start;
    // Class and byte order must match as well as the machine, since one machine number can cover
    // several variants.
    if (machine != own.e_machine || header[EI_CLASS] != own.e_ident[EI_CLASS] ||
        header[EI_DATA] != own.e_ident[EI_DATA]) {
        return file + " is built for " + MachineName(machine, header[EI_CLASS], header[EI_DATA]) +
               "; this quadsim runs on " +
               MachineName(own.e_machine, own.e_ident[EI_CLASS], own.e_ident[EI_DATA]);
    }
    if (type != ET_DYN) {
        return file + " is not a shared library (ELF type " + std::to_string(type) + ")";
    }
    return {};
}

std::unique_ptr<ObjectFile> ObjectFile::Load(const std::string& path, std::string* error) {
    *error = InspectObjectFile(path);
    if (!error->empty()) {
        return nullptr;
    }
    const std::string file = "object file '" + path + "'";
    // A path without a slash would be searched for in the library path: name it as given.
    const std::string local = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
    // keeps the library's symbols from resolving those of libraries loaded later.
    void* handle = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *error = "cannot load " + file + ": " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    const auto function =
        reinterpret_cast<ObjectModuleFunction>(dlsym(handle, kObjectModuleFunction));
    const ObjectModule* module = function != nullptr ? function() : nullptr;
    if (module == nullptr) {
        *error = file + " has no entry point: it exports no " + kObjectModuleFunction +
                 " returning a module record";
        dlclose(handle);
        return nullptr;
    }
    auto description = Describe(*module, path);
    // The reason is a string of the host's own, so it outlives the dlclose; the record does not.
    if (auto* why = std::get_if<std::string>(&description)) {
        *error = *why;
        dlclose(handle);
        return nullptr;
    }
    // The constructor is private, hence the plain new; from here the handle belongs to the
    // ObjectFile, whose destructor closes it.
    return std::unique_ptr<ObjectFile>(
        new ObjectFile(handle, module, std::get<ModuleDescription>(std::move(description))));
}

ObjectFile::~ObjectFile() {
    dlclose(handle_);
}

}  // namespace host::modules
