/*
 * Carries out an object's system calls on argument blocks made of raw words. Invoke asks the fault
 * plan first, then looks the call up by class and function and runs its handler through Run, which
 * turns the words into a typed block and hands back the result word. Resume takes the same path
 * without the fault plan. Handlers act on the object table, the message delivery or the console
 * streams. An object must register its entry table before it can declare it ready.
 */
#include "system_calls.h"

#include <cstring>
#include <iostream>
#include <string>

namespace host {

struct SystemCalls::Handler {
    int32_t callClass;
    int32_t function;
    std::size_t resultWord;
    int32_t (*run)(SystemCalls& calls, ObjectId caller, KernelWord* words);
};

namespace {

// The result's index in words, not bytes: 2 for RegisterEntryTableBlock, 6 for WaitReplyBlock.
template <typename Block>
constexpr std::size_t ResultWord() {
    return WordOffset(offsetof(Block, result));
}

// Going through uint32_t keeps a negative status from being sign-extended: -1 becomes 0xffffffff
// even where a word is wider than 32 bits.
KernelWord StatusWord(int32_t status) {
    return static_cast<KernelWord>(static_cast<uint32_t>(status));
}

}  // namespace

SystemCalls::SystemCalls(ObjectTable& objects, MessageDelivery& delivery, FaultPlan& faults,
                         const KernelLog& log)
    : objects_(objects),
      delivery_(delivery),
      faults_(faults),
      log_(log),
      consoleIn_(&std::cin),
      consoleOut_(&std::cout) {}

// The streams are not owned and must outlive their use here. Null is allowed: writes are then
// dropped and reads see the end of input.
void SystemCalls::SetConsole(std::istream* input, std::ostream* output) {
    consoleIn_ = input;
    consoleOut_ = output;
}

// The block is copied into its record and only the result word is written back: the handler
// reads the words it was given and answers in one place.
template <typename Block, int32_t (SystemCalls::*Handle)(ObjectId, Block&)>
int32_t SystemCalls::Run(SystemCalls& calls, ObjectId caller, KernelWord* words) {
    Block block;
    // Copies the whole block, so the caller must supply all of its words, ten for a reply wait,
    // even those the handler ignores.
    std::memcpy(&block, words, sizeof block);
    const int32_t status = (calls.*Handle)(caller, block);
    // Runs after a refusal too. The handler has then left block.result as copied, so the object
    // finds its own preset again.
    words[ResultWord<Block>()] = block.result;
    return status;
}

const SystemCalls::Handler* SystemCalls::HandlerFor(int32_t callClass, int32_t function) {
    // Each row pairs Run with one handler at compile time, which gives handlers with different
    // block types one plain function pointer type.
    static constexpr Handler kHandlers[] = {
        {kSysClassRuntime, kSysRegisterEntryTable, ResultWord<RegisterEntryTableBlock>(),
         &Run<RegisterEntryTableBlock, &SystemCalls::RegisterEntryTable>},
        {kSysClassRuntime, kSysEntryTableReady, ResultWord<EntryTableReadyBlock>(),
         &Run<EntryTableReadyBlock, &SystemCalls::EntryTableReady>},
        {kSysClassRuntime, kSysWaitReply, ResultWord<WaitReplyBlock>(),
         &Run<WaitReplyBlock, &SystemCalls::WaitReply>},
        {kSysClassConsole, kSysConsoleWrite, ResultWord<ConsoleBlock>(),
         &Run<ConsoleBlock, &SystemCalls::ConsoleWrite>},
        {kSysClassConsole, kSysConsoleRead, ResultWord<ConsoleBlock>(),
         &Run<ConsoleBlock, &SystemCalls::ConsoleRead>},
    };
    for (const Handler& handler : kHandlers) {
        if (handler.callClass == callClass && handler.function == function) {
            return &handler;
        }
    }
    return nullptr;
}

int32_t SystemCalls::Invoke(ObjectId caller, int32_t callClass, int32_t function,
                            KernelWord* block) {
    if (block == nullptr) {
        return log_.Refuse(kBadArgument, "system call with a null block");
    }
    const Handler* handler = HandlerFor(callClass, function);
    // Asked before the handler is checked, so a planned fault also applies to a call that has no
    // handler. The handler does not run in that case.
    if (const auto fault = faults_.UseSystemCall(caller, callClass, function)) {
        // An unknown call has no block layout, so no word of it is written.
        if (handler != nullptr) {
            block[handler->resultWord] = StatusWord(*fault);
        }
        return log_.Refuse(*fault, "fault plan: system call " + std::to_string(callClass) + "/" +
                                       std::to_string(function) + " of object " +
                                       objects_.Describe(caller) + " fails with " +
                                       std::to_string(*fault));
    }
    if (handler == nullptr) {
        return log_.Refuse(kBadArgument, "unknown system call " + std::to_string(callClass) + "/" +
                                             std::to_string(function) + " from object " +
                                             objects_.Describe(caller));
    }
    return handler->run(*this, caller, block);
}

int32_t SystemCalls::Resume(ObjectId caller, int32_t callClass, int32_t function,
                            KernelWord* block) {
    const Handler* handler = HandlerFor(callClass, function);
    if (block == nullptr || handler == nullptr) {
        return log_.Refuse(kBadArgument, "resumed system call without a block or handler");
    }
    return handler->run(*this, caller, block);
}

int32_t SystemCalls::RegisterEntryTable(ObjectId caller, RegisterEntryTableBlock& block) {
    KernelObject* record = objects_.Find(caller);
    const auto count = static_cast<int32_t>(block.count);
    const auto* table = reinterpret_cast<const EntryPair*>(block.table);
    // The order matters: the count must be within 0 to 1024 before it indexes the table. A count
    // of 0 is accepted if the first entry is already the -1 terminator.
    if (record == nullptr || table == nullptr || count < 0 || count > 1024 ||
        table[count].selector != -1) {
        return log_.Refuse(kBadArgument, "entry table registration refused: bad table");
    }
    // The caller's pointer is stored and no entry is copied here, so the table must stay in place
    // after the call.
    record->entryTable = table;
    record->entryCount = count;
    block.result = 0;
    return kKernelOk;
}

int32_t SystemCalls::EntryTableReady(ObjectId caller, EntryTableReadyBlock& block) {
    KernelObject* record = objects_.Find(caller);
    // A null entryTable means that nothing was registered yet. The count must match the registered
    // one.
    if (record == nullptr || record->entryTable == nullptr || block.version != kEntryTableVersion ||
        static_cast<int32_t>(block.count) != record->entryCount) {
        return log_.Refuse(kBadArgument, "entry table activation refused");
    }
    record->entriesReady = true;
    block.result = 0;
    return kKernelOk;
}

int32_t SystemCalls::WaitReply(ObjectId caller, WaitReplyBlock& block) {
    const ReplyHandle handle{
        {static_cast<int32_t>(block.handle0), static_cast<int32_t>(block.handle1)}};
    // Starts at 0, the length reported if the delivery sets none.
    std::size_t received = 0;
    const int32_t status = delivery_.WaitForReply(
        caller, handle, reinterpret_cast<void*>(block.buffer), block.size, &received);
    if (auto* out = reinterpret_cast<KernelWord*>(block.receivedOut)) {
        *out = received;
    }
    // Any status goes into the result word, not just success, unlike the handlers that refuse and
    // leave it alone.
    block.result = StatusWord(status);
    return status;
}

int32_t SystemCalls::ConsoleWrite(ObjectId, ConsoleBlock& block) {
    const auto* bytes = reinterpret_cast<const char*>(block.buffer);
    const std::size_t length = block.length;
    // A null buffer is accepted only with length 0.
    if ((bytes == nullptr && length > 0) || length > kMaxMessageSize) {
        return log_.Refuse(kBadArgument, "console write refused: bad buffer");
    }
    if (consoleOut_ != nullptr) {
        consoleOut_->write(bytes, static_cast<std::streamsize>(length));
        consoleOut_->flush();
    }
    block.result = 0;
    // Success returns the byte count, so writing 5 bytes gives status 5 and result 0. The count is
    // the same when no output stream is set.
    return static_cast<int32_t>(length);
}

int32_t SystemCalls::ConsoleRead(ObjectId, ConsoleBlock& block) {
    auto* character = reinterpret_cast<char*>(block.buffer);
    if (character == nullptr) {
        return log_.Refuse(kBadArgument, "console read refused: null buffer");
    }
    // Set before reading, because the end of input is a success too: it returns 0 characters and
    // leaves the buffer untouched.
    block.result = 0;
    char c = 0;
    // get does not skip white space, so newlines reach the object as well.
    if (consoleIn_ == nullptr || !consoleIn_->get(c)) {
        return 0;
    }
    *character = c;
    return 1;
}

}  // namespace host
