/*
 * Opens the MuJoCo shared library at run time and fills a table of pointers into it. Load does the
 * work and notes the first thing that went wrong; LoadMujoco keeps that result for the process and
 * gives out the table only if there was no problem.
 */
#include "mujoco_library.h"

#include <dlfcn.h>

namespace host::physics {
namespace {

// The version the headers describe: the library's soname carries it as 2.2.2.
constexpr int kVersion = mjVERSION_HEADER;

std::string SonameOf(int version) {
    return "libmujoco.so." + std::to_string(version / 100) + "." +
           std::to_string(version / 10 % 10) + "." + std::to_string(version % 10);
}

struct Loaded {
    MujocoLibrary library;
    std::string problem;  // empty when the library is there
};

Loaded Load() {
    Loaded loaded;
    const std::string soname = SonameOf(kVersion);
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
    void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept for the process's life
    if (handle == nullptr) {
        loaded.problem = "--physics needs MuJoCo (" + soname + "): " + dlerror();
        return loaded;
    }
    MujocoLibrary& library = loaded.library;
    // Casts to the pointer's own type. For the two hooks, dlsym gives the address of the library's
    // variable, hence their extra level of pointer.
    const auto find = [&](auto& pointer, const char* name) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(handle, name));
        if (pointer == nullptr && loaded.problem.empty()) {
            loaded.problem = soname + " has no " + name;
        }
    };
#define QUADSIM_MUJOCO_FIND(name) find(library.name, #name);
    QUADSIM_MUJOCO_FUNCTIONS(QUADSIM_MUJOCO_FIND)
#undef QUADSIM_MUJOCO_FIND
    find(library.userError, "mju_user_error");
    find(library.userWarning, "mju_user_warning");
    // The empty check comes first: mj_version may be null otherwise.
    if (loaded.problem.empty() && library.mj_version() != kVersion) {
        loaded.problem = soname + " says it is version " + std::to_string(library.mj_version()) +
                         ", not " + std::to_string(kVersion);
    }
    return loaded;
}

}  // namespace

const MujocoLibrary* LoadMujoco(std::string* problem) {
    // Initialised once, even with concurrent callers; a failure is kept too and not retried.
    static const Loaded loaded = Load();
    if (!loaded.problem.empty()) {
        *problem = loaded.problem;
        return nullptr;
    }
    return &loaded.library;
}

}  // namespace host::physics
