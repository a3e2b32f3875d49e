/*
 * Gets a run's objects ready, then drives them through the kernel. Prepare checks the words from
 * the settings, then builds one entry per word, which Add accepts under the object's own name.
 * Load passes the entries to the kernel and keeps the ids it gives back; Lifecycle walks those ids
 * forwards and UnloadAll backwards. The child processes stay owned by the prepared entries, while
 * LoadedObjects holds bare pointers to them.
 */
#include "loaded_objects.h"

namespace host::sim {

LoadedObjects::~LoadedObjects() {
    UnloadAll();
}

// A clash is judged by the name the object gives itself, not by `word`, so one file listed twice
// stops at its second mention. The refused entry is destroyed on return, with its child process if
// it has one.
std::string PreparedObjects::Add(Prepared prepared, const modules::ModuleDescription& description,
                                 const std::string& word) {
    if (entryNames_.contains(description.name)) {
        return "cannot load " + word + ": an object named " + description.name +
               " is already loaded";
    }
    entryNames_[description.name] = description.entryNames;
    prepared.name = description.name;
    objects_.push_back(std::move(prepared));
    return {};
}

std::string PreparedObjects::Prepare(const Settings& settings,
                                     const modules::ModuleRegistry& registry) {
    for (const std::string& word : settings.objects) {
        if (!modules::IsObjectFilePath(word) && registry.Find(word) == nullptr) {
            return "no object module named '" + word + "' (built in: " + registry.Names() +
                   "; an object file is named by its path)";
        }
        // Whatever can be told of a file without running it is told before any child starts.
        if (modules::IsObjectFilePath(word)) {
            if (std::string problem = modules::InspectObjectFile(word); !problem.empty()) {
                return problem;
            }
        }
    }
    const auto timeout = static_cast<int>(settings.childTimeoutMs);
    for (const std::string& word : settings.objects) {
        Prepared prepared;
        std::string error;
        if (!modules::IsObjectFilePath(word)) {
            const ObjectModule& module = *registry.Find(word);
            if (settings.isolate) {
                prepared.process = isolation::ObjectProcess::Spawn(module, timeout, &error);
                if (prepared.process == nullptr) {
                    return "cannot start " + word + ": " + error;
                }
            }
            // An isolated built-in has both its module and its process set, so Load must test the
            // process first.
            prepared.module = &module;
            const auto description = modules::Describe(module, word);
            error =
                Add(std::move(prepared), std::get<modules::ModuleDescription>(description), word);
        } else if (settings.isolate) {
            prepared.process = isolation::ObjectProcess::SpawnFile(word, timeout, &error);
            if (prepared.process == nullptr) {
                return error;
            }
            // Taken before the call: arguments may be evaluated in either order, and once
            // `prepared` is moved from, its process pointer is null.
            const modules::ModuleDescription description = prepared.process->Description();
            error = Add(std::move(prepared), description, word);
        } else {
            std::unique_ptr<modules::ObjectFile> file = modules::ObjectFile::Load(word, &error);
            if (file == nullptr) {
                return error;
            }
            prepared.module = &file->Module();
            error = Add(std::move(prepared), file->Description(), word);
            // The entry's module pointer comes from this file object, so it is kept beside the
            // entries, and moved only after Add has read its description.
            files_.push_back(std::move(file));
        }
        if (!error.empty()) {
            return error;
        }
    }
    return {};
}

void LoadedObjects::Load(PreparedObjects& prepared, uint32_t minimumHeapRequest) {
    for (PreparedObjects::Prepared& object : prepared.objects_) {
        if (object.process == nullptr) {
            ids_.push_back(kernel_.Load(*object.module, minimumHeapRequest));
            continue;
        }
        ids_.push_back(kernel_.LoadImage(object.name, *object.process, minimumHeapRequest));
        processes_.push_back(object.process.get());
    }
}

bool LoadedObjects::Lifecycle(LifecycleCode code, std::ostream& log) {
    bool all = true;
    for (const ObjectId id : ids_) {
        if (kernel_.NameOf(id).empty()) {
            continue;  // it died and was retired
        }
        // Starts nonzero, so an event that leaves the status unwritten is logged and not taken for
        // success.
        int32_t status = 1;
        const int32_t result = kernel_.SendLifecycle(id, code, &status);
        if (result != 0 || status != 0) {
            log << "quadsim: lifecycle event " << static_cast<uint32_t>(code);
            if (ids_.size() > 1) {
                log << " to " << kernel_.NameOf(id);
            }
            log << " answered with kernel status " << result << ", status " << status << '\n';
        }
        // Only the kernel's result counts here: result 0 with status 3 is logged, yet still gives
        // true. A failure does not keep the event from the objects after it.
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
