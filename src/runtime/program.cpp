/*
 * Boots one program image and takes it down again. RunPrologue constructs the image's stages in
 * order, then registers the entry table; RunStaticTeardown undoes the stages and then the
 * first-use state, each in reverse. The running image and the two counts are shared by both paths.
 */
#include "program.h"

#include <cstring>

#include "kernel_services.h"

uint32_t minimumHeapRequest = kDefaultMinimumHeapRequest;

namespace {

const ProgramImage* runningProgram = nullptr;
std::size_t constructedStages = 0;

void (*programEndFunctions[kProgramEndCapacity])() = {};
std::size_t programEndCount = 0;

// With no program object the event is dropped, but ExitFromEntry is still called.
template <int32_t (VObject::*Handler)(const LifecycleEvent&)>
void LifecycleEntry(const void* message) {
    LifecycleEvent event(message);
    if (VObject* object = ProgramObject()) {
        (object->*Handler)(event);
    }
    kernel::ExitFromEntry();
}

}  // namespace

void RunPrologue(const ProgramImage& image, const void* startBlock) {
    // A boot over a running program first ends that one, so no singleton is built over a live one
    // and the teardown count never runs past the stages.
    RunStaticTeardown();
    // Set before the stages run, because sbrk reads it for any heap growth during construction.
    std::memcpy(&minimumHeapRequest, startBlock, sizeof minimumHeapRequest);

    // The runtime's own static object comes first, so RuntimeSetUp is the first gate call.
    kernel::RuntimeSetUp();
    // Only the address is kept, so the image must outlive the run.
    runningProgram = &image;
    for (const StaticStage& stage : image.stages) {
        stage.construct();
        ++constructedStages;
    }

    // Counted after the stages, since one of them fills the table.
    kernel::RegisterEntryTable(image.entryTable, CountEntries(image.entryTable));
    kernel::ExitFromPrologue();
}

void RunStaticTeardown() {
    if (runningProgram == nullptr) {
        return;
    }
    while (constructedStages > 0) {
        --constructedStages;
        runningProgram->stages[constructedStages].destroy();
    }
    while (programEndCount > 0) {
        // The count drops before the call, so state registered by a destroy function takes the
        // freed slot and is destroyed by this same loop.
        --programEndCount;
        programEndFunctions[programEndCount]();
    }
    // Cleared only after all destruction, so destroy functions can still reach the program's
    // object.
    runningProgram = nullptr;
    kernel::RuntimeTearDown();
}

bool AtProgramEnd(void (*destroy)()) {
    if (destroy == nullptr || programEndCount == kProgramEndCapacity) {
        return false;
    }
    programEndFunctions[programEndCount++] = destroy;
    return true;
}

VObject* ProgramObject() {
    return runningProgram == nullptr ? nullptr : runningProgram->programObject();
}

int32_t CountEntries(const EntryPair* table) {
    int32_t count = 0;
    while (table != nullptr && table[count].selector != kEntryTableEnd) {
        ++count;
    }
    return count;
}

EntryFunction FindEntry(int32_t selector) {
    if (runningProgram == nullptr || runningProgram->entryTable == nullptr) {
        return nullptr;
    }
    for (const EntryPair* pair = runningProgram->entryTable; pair->selector != kEntryTableEnd;
         ++pair) {
        if (pair->selector == selector) {
            return pair->entry;
        }
    }
    return nullptr;
}

void InitEntry(const void* message) {
    LifecycleEntry<&VObject::Init>(message);
}
void StartEntry(const void* message) {
    LifecycleEntry<&VObject::Start>(message);
}
void StopEntry(const void* message) {
    LifecycleEntry<&VObject::Stop>(message);
}
void DestroyEntry(const void* message) {
    LifecycleEntry<&VObject::Destroy>(message);
}
