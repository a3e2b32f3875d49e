// Object files: shared libraries built against the installed kit, each holding one object module
// and exporting the one function that returns its record. Checked before anything of them runs
// (the file, its ELF header), then loaded and their record checked field by field.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/kernel_gate_table.h"

namespace host::modules {

// A word of --objects names an object file, not a built-in module, when it holds a '/' or ends
// in ".so".
bool IsObjectFilePath(std::string_view word);

// What the host keeps of a module's record: its name and each entry's name by selector.
struct ModuleDescription {
    std::string name;
    std::map<int32_t, std::string> entryNames;
};

// The longest module name and entry name a record may hold, and the most entries it may name.
inline constexpr std::size_t kMaxModuleName = 63;
inline constexpr std::size_t kMaxEntryName = 63;
inline constexpr std::size_t kMaxNamedEntries = 256;

// A module's name is an identifier; an entry's name is printable ASCII without blanks.
bool IsModuleName(std::string_view name);
bool IsEntryName(std::string_view name);

// Reads the record field by field, the ABI version first (a record of another version may be laid
// out otherwise); the reason when it is not a record this host can load.
std::variant<ModuleDescription, std::string> Describe(const ObjectModule& module,
                                                      std::string_view path);

// The checks that need no code of the file to run: that it can be read and is a shared library
// for this program's architecture. Empty when it passes, else one line saying why not.
std::string InspectObjectFile(const std::string& path);

// A loaded object file: it stays mapped as long as this lives.
class ObjectFile {
  public:
    // Inspects, loads and finds the entry point; checks the record. Null with the reason in
    // `error` when any of that fails.
    static std::unique_ptr<ObjectFile> Load(const std::string& path, std::string* error);
    ~ObjectFile();
    ObjectFile(const ObjectFile&) = delete;
    ObjectFile& operator=(const ObjectFile&) = delete;

    const ObjectModule& Module() const { return *module_; }
    const ModuleDescription& Description() const { return description_; }

  private:
    ObjectFile(void* handle, const ObjectModule* module, ModuleDescription description)
        : handle_(handle), module_(module), description_(std::move(description)) {}

    void* handle_;
    const ObjectModule* module_;
    ModuleDescription description_;
};

}  // namespace host::modules
