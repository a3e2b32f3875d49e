// The generic system call: a table from (class, function) to a handler, each reading its own
// typed argument block. A fault planned for a call sets that call's result word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>

#include "delivery.h"
#include "fault_plan.h"
#include "kernel_log.h"
#include "object_table.h"
#include "runtime/kernel_gate_table.h"
#include "system_call_blocks.h"

namespace host {

class SystemCalls {
  public:
    SystemCalls(ObjectTable& objects, MessageDelivery& delivery, FaultPlan& faults,
                const KernelLog& log);

    int32_t Invoke(ObjectId caller, int32_t callClass, int32_t function, KernelWord* block);
    // The same call once more, for a suspended reply wait that can now end: the fault plan had
    // its turn when the call was first made.
    int32_t Resume(ObjectId caller, int32_t callClass, int32_t function, KernelWord* block);
    void SetConsole(std::istream* input, std::ostream* output);

  private:
    struct Handler;
    template <typename Block, int32_t (SystemCalls::*Handle)(ObjectId, Block&)>
    static int32_t Run(SystemCalls& calls, ObjectId caller, KernelWord* words);
    static const Handler* HandlerFor(int32_t callClass, int32_t function);

    int32_t RegisterEntryTable(ObjectId caller, RegisterEntryTableBlock& block);
    int32_t EntryTableReady(ObjectId caller, EntryTableReadyBlock& block);
    int32_t WaitReply(ObjectId caller, WaitReplyBlock& block);
    int32_t ConsoleWrite(ObjectId caller, ConsoleBlock& block);
    int32_t ConsoleRead(ObjectId caller, ConsoleBlock& block);

    ObjectTable& objects_;
    MessageDelivery& delivery_;
    FaultPlan& faults_;
    const KernelLog& log_;
    std::istream* consoleIn_;
    std::ostream* consoleOut_;
};

}  // namespace host
