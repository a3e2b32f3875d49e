// The loaded objects of one run: each built-in module or object file the settings name, found
// and checked before anything of the run starts, then loaded in process or, isolated, in a child
// process of its own; their lifecycle events in load order.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "decode/decoded.h"
#include "isolation/object_process.h"
#include "kernel/kernel.h"
#include "modules/module_registry.h"
#include "modules/object_file.h"
#include "settings.h"

namespace host::sim {

// The objects of a run, ready to load: built-in modules from the registry, object files loaded
// here (in process) or into their child (isolated), and the children of built-in modules.
class PreparedObjects {
  public:
    // Empty when every object the settings name is there, else the one line that says why not:
    // an unknown module name, a file that is not an object file for this quadsim, a name that
    // is already taken, or no child process.
    std::string Prepare(const Settings& settings, const modules::ModuleRegistry& registry);
    const decode::LoadedEntryNames& EntryNames() const { return entryNames_; }

  private:
    friend class LoadedObjects;
    struct Prepared {
        std::string name;
        const ObjectModule* module = nullptr;               // in process
        std::unique_ptr<isolation::ObjectProcess> process;  // isolated
    };
    std::string Add(Prepared prepared, const modules::ModuleDescription& description,
                    const std::string& word);

    std::vector<Prepared> objects_;
    std::vector<std::unique_ptr<modules::ObjectFile>> files_;
    decode::LoadedEntryNames entryNames_;
};

class LoadedObjects {
  public:
    explicit LoadedObjects(Kernel& kernel) : kernel_(kernel) {}
    ~LoadedObjects();
    LoadedObjects(const LoadedObjects&) = delete;
    LoadedObjects& operator=(const LoadedObjects&) = delete;

    // Loads every prepared object, in order; `prepared` outlives this.
    void Load(PreparedObjects& prepared, uint32_t minimumHeapRequest);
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
    std::vector<const isolation::ObjectProcess*> processes_;
};

}  // namespace host::sim
