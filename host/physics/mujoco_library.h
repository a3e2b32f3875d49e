// MuJoCo, loaded when a run first asks for a body: the simulator links no MuJoCo of its own, so
// every run without --physics starts without it and what it pulls in.
#pragma once

#include <mujoco/mujoco.h>

#include <string>

namespace host::physics {

// The functions of the library's API that the body uses, by their own names and types.
struct MujocoLibrary {
#define QUADSIM_MUJOCO_FUNCTIONS(X) \
    X(mj_version)                   \
    X(mj_defaultVFS)                \
    X(mj_makeEmptyFileVFS)          \
    X(mj_findFileVFS)               \
    X(mj_deleteVFS)                 \
    X(mj_loadXML)                   \
    X(mj_deleteModel)               \
    X(mj_makeData)                  \
    X(mj_deleteData)                \
    X(mj_resetData)                 \
    X(mj_name2id)                   \
    X(mj_kinematics)                \
    X(mj_forward)                   \
    X(mj_step)                      \
    X(mj_contactForce)
#define QUADSIM_MUJOCO_POINTER(name) decltype(&::name) name = nullptr;
    QUADSIM_MUJOCO_FUNCTIONS(QUADSIM_MUJOCO_POINTER)
#undef QUADSIM_MUJOCO_POINTER
    // The library's error and warning hooks.
    void (**userError)(const char*) = nullptr;
    void (**userWarning)(const char*) = nullptr;
};

// The library of the version the headers are, loaded once; null and `problem` set when it cannot
// be (not installed, another version, a function missing).
const MujocoLibrary* LoadMujoco(std::string* problem);

}  // namespace host::physics
