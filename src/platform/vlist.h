// A doubly linked list inside one fixed block: element slots linked by index, free slots kept on
// a free chain. It never allocates.
#pragma once

#include <cstdint>
#include <cstdio>

template <typename T, int32_t MaxSize>
class VList {
    static_assert(MaxSize > 0);

  public:
    static constexpr int kOk = 0;
    static constexpr int kFull = 1;
    static constexpr int kEmpty = 2;
    static constexpr int kNoElement = 3;

    class Iterator {
      public:
        Iterator() = default;

        T& operator*() const {
            if (list_ == nullptr) {
                return UninitialisedElement();
            }
            if (index_ == -1) {
                list_->end_ = T{};
                return list_->end_;
            }
            return list_->data_[index_];
        }

        Iterator& operator++() {
            if (list_ != nullptr && index_ != -1) {
                index_ = list_->next_[index_];
            } else if (list_ == nullptr) {
                index_ = -1;
            }
            return *this;
        }

        int32_t Index() const { return index_; }
        friend bool operator==(const Iterator&, const Iterator&) = default;

      private:
        friend class VList;
        // Only the list makes positions, so an index is always -1 or one of its slots.
        Iterator(VList* list, int32_t index) : list_(list), index_(index) {}

        // There is no element to yield; a fresh zero value keeps the caller away from stray memory.
        static T& UninitialisedElement() {
            std::printf("### FATAL ERROR ### %s\n", "VList<T,MaxSize>::Iterator::operator*()");
            std::printf("### FATAL ERROR ### %s\n", "UNINITIALIZED ITERATOR IS REFERRED.");
            std::printf("### FATAL ERROR ### EXCEPTION ...\n");
            static T none{};
            none = T{};
            return none;
        }

        VList* list_ = nullptr;
        int32_t index_ = -1;
    };

    // Every link starts defined, free or not: a later read of one never sees stray memory.
    VList() {
        for (int32_t k = 0; k < MaxSize - 1; ++k) {
            next_[k] = k + 1;
            prev_[k] = -1;
        }
        prev_[MaxSize - 1] = -1;
        next_[MaxSize - 1] = -1;
    }

    int PushBack(const T& value) {
        if (count_ == MaxSize) {
            return kFull;
        }
        const int32_t slot = freeHead_;
        freeHead_ = next_[slot];
        data_[slot] = value;
        next_[slot] = -1;
        if (count_ == 0) {
            head_ = slot;
            prev_[slot] = -1;
        } else {
            next_[tail_] = slot;
            prev_[slot] = tail_;
        }
        tail_ = slot;
        ++count_;
        return kOk;
    }

    int PopFront() {
        if (count_ == 0) {
            return kEmpty;
        }
        const int32_t slot = head_;
        const int32_t after = next_[slot];
        Free(slot);
        head_ = after;
        if (after != -1) {
            prev_[after] = -1;
        }
        if (count_ == 0) {
            head_ = tail_ = -1;
        }
        return kOk;
    }

    int PopBack() {
        if (count_ == 0) {
            return kEmpty;
        }
        const int32_t slot = tail_;
        const int32_t before = prev_[slot];
        if (before != -1) {
            next_[before] = -1;
        }
        Free(slot);
        tail_ = before;
        if (count_ == 0) {
            head_ = tail_ = -1;
        }
        return kOk;
    }

    // A slot outside the list's storage or one that holds no element is refused like -1: unlinking
    // it would corrupt the chains.
    int Erase(int32_t index) {
        if (count_ == 0) {
            return kEmpty;
        }
        if (!HoldsElement(index)) {
            return kNoElement;
        }
        if (index == head_) {
            return PopFront();
        }
        if (index == tail_) {
            return PopBack();
        }
        next_[prev_[index]] = next_[index];
        prev_[next_[index]] = prev_[index];
        Free(index);
        return kOk;
    }

    Iterator Begin() { return Iterator(this, head_); }
    Iterator End() { return Iterator(this, -1); }
    int32_t Count() const { return count_; }

  private:
    void Free(int32_t slot) {
        --count_;
        next_[slot] = freeHead_;
        freeHead_ = slot;
    }

    bool HoldsElement(int32_t index) const {
        if (index < 0 || index >= MaxSize) {
            return false;
        }
        // Every link is -1 or a slot; the bound keeps GCC's -O3 range analysis from seeing -1 used.
        for (int32_t slot = freeHead_; slot >= 0 && slot < MaxSize; slot = next_[slot]) {
            if (slot == index) {
                return false;
            }
        }
        return true;
    }

    T data_[MaxSize];
    int32_t prev_[MaxSize];
    int32_t next_[MaxSize];
    int32_t count_ = 0;
    int32_t head_ = -1;
    int32_t tail_ = -1;
    int32_t freeHead_ = 0;
    T end_{};
};
