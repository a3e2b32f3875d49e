// A pool of N objects of one type. The slots are built with T() at construction and handed out
// last-to-first at start, then most recently freed first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>

#include "array_stack.h"

template <typename T, int N>
class StackAllocator {
    static_assert(N > 0);

  public:
    StackAllocator() : freeSlots_(N), storage_(new Storage) {
        for (int i = 0; i < N; ++i) {
            freeSlots_.Push(::new (SlotAddress(i)) T());
        }
    }

    // Destroys the objects that still live in the pool: those handed out and not given back, and
    // the default objects of slots never handed out. A slot given back holds nothing.
    virtual ~StackAllocator() {
        for (int i = 0; i < N; ++i) {
            if (state_[i] != SlotState::GivenBack) {
                std::launder(reinterpret_cast<T*>(SlotAddress(i)))->~T();
            }
        }
        delete storage_;
    }

    StackAllocator(const StackAllocator&) = delete;
    StackAllocator& operator=(const StackAllocator&) = delete;

    bool HasFreeSlot() const { return freeSlots_.Count() != 0; }

    // The caller constructs its object in the slot; null (with the stack's report) when none is
    // free.
    T* TakeSlot() {
        T* slot = freeSlots_.Pop();
        if (slot != nullptr) {
            state_[IndexOf(slot)] = SlotState::Taken;
        }
        return slot;
    }

    bool OwnsSlot(const void* address) const {
        // Compared as integers: the address may belong to any other object.
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        const auto start = reinterpret_cast<std::uintptr_t>(storage_->data());
        return at >= start && at < start + sizeof(Storage);
    }

    // The caller has destroyed its object. Addresses that are not a slot handed out are ignored,
    // so that a stray or repeated give-back can never hand one slot out twice.
    void GiveSlot(T* address) {
        if (!OwnsSlot(address)) {
            return;
        }
        const std::size_t index = IndexOf(address);
        if (SlotAddress(index) != static_cast<void*>(address) ||
            state_[index] != SlotState::Taken) {
            return;
        }
        state_[index] = SlotState::GivenBack;
        freeSlots_.Push(address);
    }

  private:
    enum class SlotState : uint8_t { Placeholder, Taken, GivenBack };
    struct alignas(T) SlotBytes {
        unsigned char bytes[sizeof(T)];
    };
    using Storage = std::array<SlotBytes, N>;

    unsigned char* SlotAddress(std::size_t index) const { return (*storage_)[index].bytes; }
    std::size_t IndexOf(const void* slot) const {
        return static_cast<std::size_t>(static_cast<const unsigned char*>(slot) - SlotAddress(0)) /
               sizeof(T);
    }

    ArrayStack<T*> freeSlots_;
    Storage* storage_;
    std::array<SlotState, N> state_{};
};
