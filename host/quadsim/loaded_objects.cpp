/*
 * Loads the object modules a run names into the kernel, passes them lifecycle events and unloads
 * them again. ids_ keeps the load order for events and, read backwards, for unloading, while
 * processes_ owns the children behind isolated images. Load comes first; without it the other
 * calls find nothing to do.
 */
#include "loaded_objects.h"

namespace host::sim {

LoadedObjects::~LoadedObjects() {
    // Runs before the members are destroyed, so isolated images are unloaded while their process
    // objects still exist.
    UnloadAll();
}

std::string LoadedObjects::Load(const Settings& settings, const modules::ModuleRegistry& registry) {
    // Checks the names first, so an unknown one is reported before anything is loaded and the
    // second loop can dereference Find's result.
    for (const std::string& name : settings.objects) {
        if (registry.Find(name) == nullptr) {
            return "no object module named '" + name + "' (built in: " + registry.Names() + ")";
        }
    }
    for (const std::string& name : settings.objects) {
        const ObjectModule& module = *registry.Find(name);
        if (!settings.isolate) {
            ids_.push_back(kernel_.Load(module, settings.minimumHeapRequest));
            continue;
        }
        std::string error;
        auto process = isolation::ObjectProcess::Spawn(
            module, static_cast<int>(settings.childTimeoutMs), &error);
        // Objects loaded before this one stay in ids_ and go with UnloadAll.
        if (process == nullptr) {
            return "cannot start " + name + ": " + error;
        }
        ids_.push_back(kernel_.LoadImage(name, *process, settings.minimumHeapRequest));
        processes_.push_back(std::move(process));
    }
    return {};
}

bool LoadedObjects::Lifecycle(LifecycleCode code, std::ostream& log) {
    bool all = true;
    for (const ObjectId id : ids_) {
        if (kernel_.NameOf(id).empty()) {
            continue;  // it died and was retired
        }
        int32_t status = 1;
        const int32_t result = kernel_.SendLifecycle(id, code, &status);
        if (result != 0 || status != 0) {
            log << "quadsim: lifecycle event " << static_cast<uint32_t>(code);
            if (ids_.size() > 1) {
                log << " to " << kernel_.NameOf(id);
            }
            log << " answered with kernel status " << result << ", status " << status << '\n';
        }
        // Only the kernel result decides the return value; a non-zero status alone is just logged.
        all = all && result == 0;
    }
    return all;
}

void LoadedObjects::UnloadAll() {
    for (auto it = ids_.rbegin(); it != ids_.rend(); ++it) {
        kernel_.Unload(*it);  // nothing for an object already gone
    }
}

std::vector<std::string> LoadedObjects::Crashes() const {
    std::vector<std::string> crashes;
    for (const auto& process : processes_) {
        if (!process->CrashReport().empty()) {
            crashes.push_back(process->Name() + ": " + process->CrashReport());
        }
    }
    return crashes;
}

}  // namespace host::sim
