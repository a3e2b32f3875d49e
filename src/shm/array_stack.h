// A fixed-capacity stack of values; the pool of region descriptors keeps its free slots in one.
#pragma once

#include <cstdint>
#include <new>

namespace array_stack_report {
void PopFailed();
void PushFailed();
void AllocationFailed();
}  // namespace array_stack_report

template <typename T>
class ArrayStack {
  public:
    // A negative capacity is taken as 0; a stack of capacity 0 needs no array.
    explicit ArrayStack(int n) : capacity_(n > 0 ? static_cast<uint32_t>(n) : 0) {
        if (capacity_ == 0) {
            return;
        }
        items_ = new (std::nothrow) T[capacity_];
        if (items_ == nullptr) {
            capacity_ = 0;
            array_stack_report::AllocationFailed();
        }
    }
    ~ArrayStack() { delete[] items_; }
    ArrayStack(const ArrayStack&) = delete;
    ArrayStack& operator=(const ArrayStack&) = delete;

    // A full stack reports and drops the item.
    void Push(const T& item) {
        if (count_ >= capacity_) {
            array_stack_report::PushFailed();
            return;
        }
        items_[count_++] = item;
    }

    // An empty stack reports and gives a zero value.
    T Pop() {
        if (count_ == 0) {
            array_stack_report::PopFailed();
            return T{};
        }
        return items_[--count_];
    }

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }

  private:
    uint32_t count_ = 0;
    uint32_t capacity_;
    T* items_ = nullptr;
};
