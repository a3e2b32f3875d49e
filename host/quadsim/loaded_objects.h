// The loaded objects of one run: each module of the registry named by the settings, loaded in
// process or, isolated, in a child process of its own; their lifecycle events in load order.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "isolation/object_process.h"
#include "kernel/kernel.h"
#include "modules/module_registry.h"
#include "settings.h"

namespace host::sim {

class LoadedObjects {
  public:
    explicit LoadedObjects(Kernel& kernel) : kernel_(kernel) {}
    ~LoadedObjects();
    LoadedObjects(const LoadedObjects&) = delete;
    LoadedObjects& operator=(const LoadedObjects&) = delete;

    // Loads every object the settings name; an empty string when all loaded, else what went
    // wrong (an unknown module name, or no child process).
    std::string Load(const Settings& settings, const modules::ModuleRegistry& registry);
    // Sends the event to every object still there, in load order; false when any refused it.
    bool Lifecycle(LifecycleCode code, std::ostream& log);
    // Unloads in the reverse order of loading.
    void UnloadAll();
    // The first object loaded, kNoObject before any.
    ObjectId First() const { return ids_.empty() ? kNoObject : ids_.front(); }

    // "StanceDrill: killed by signal 11 (Segmentation fault)" for every isolated object whose
    // process died.
    std::vector<std::string> Crashes() const;

  private:
    Kernel& kernel_;
    std::vector<ObjectId> ids_;
    std::vector<std::unique_ptr<isolation::ObjectProcess>> processes_;
};

}  // namespace host::sim
