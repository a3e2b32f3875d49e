/*
 * Keeps pointers to modules in the order they were added and looks them up by a linear search on
 * the name, which Add runs first so that a name occurs once.
 */
#include "module_registry.h"

#include "behavior/stance_drill_module.h"
#include "joint_recorder_module.h"

namespace host::modules {

// [registry]
ModuleRegistry ModuleRegistry::BuiltIn() {
    ModuleRegistry registry;
    registry.Add(StanceDrillModule());
    registry.Add(JointRecorderModule());
    return registry;
}
// [registry]

bool ModuleRegistry::Add(const ObjectModule& module) {
    if (Find(module.name) != nullptr) {
        return false;
    }
    // Only the address is kept, so the module must outlive the registry and its copies.
    modules_.push_back(&module);
    return true;
}

const ObjectModule* ModuleRegistry::Find(std::string_view name) const {
    for (const ObjectModule* module : modules_) {
        if (name == module->name) {
            return module;
        }
    }
    return nullptr;
}

std::string ModuleRegistry::Names() const {
    std::string names;
    for (const ObjectModule* module : modules_) {
        names += (names.empty() ? "" : ", ") + std::string(module->name);
    }
    return names;
}

}  // namespace host::modules
