// The object modules built into the host, by the name a loaded object gets from its module.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/kernel_gate_table.h"

namespace host::modules {

class ModuleRegistry {
  public:
    // StanceDrill and JointRecorder.
    static ModuleRegistry BuiltIn();

    // False when a module of that name is there already.
    bool Add(const ObjectModule& module);
    const ObjectModule* Find(std::string_view name) const;
    const std::vector<const ObjectModule*>& Modules() const { return modules_; }
    // "StanceDrill, JointRecorder", for messages.
    std::string Names() const;

  private:
    std::vector<const ObjectModule*> modules_;
};

}  // namespace host::modules
