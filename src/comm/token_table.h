// The subject's table of region references handed to observers of the current level: each token
// names one region held for one observer and counts the hand-outs not yet returned. Tokens are
// never addresses, so they stay unique among outstanding hand-outs on every target, and a value
// that the table did not hand out finds nothing.
#pragma once

#include <cstdint>
#include <vector>

class RCRegion;

class TokenTable {
  public:
    static constexpr uint32_t kIndexBits = 20;
    static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
    static constexpr uint32_t kDefaultCapacity = (1u << kIndexBits) - 1;

    // At most `capacity` (region, holder) pairs outstanding at once, and never more than fit the
    // token's index bits.
    explicit TokenTable(uint32_t capacity = kDefaultCapacity);
    ~TokenTable();
    TokenTable(const TokenTable&) = delete;
    TokenTable& operator=(const TokenTable&) = delete;

    // How many more hand-outs are sure to get a token.
    uint32_t Room() const {
        return static_cast<uint32_t>(freeCount_ + (capacity_ - slots_.size()));
    }
    // Whether `count` more hand-outs are sure to get a token.
    bool CanHandOut(uint32_t count) const { return Room() >= count; }
    // Takes over one reference to `region` for `holder` and names it by a nonzero token; 0 when
    // the table is full (the reference is then not taken).
    int32_t HandOut(RCRegion* region, const void* holder);
    // Gives back (Release) one reference for a returned token; false when the token has no
    // outstanding hand-out.
    bool Return(int32_t token);
    // The same, only when `accepts` the token's holder (never asked with a null one); false, and
    // nothing changes, otherwise. The token is looked up once for both.
    template <typename Accepts>
    bool ReturnIf(int32_t token, Accepts accepts) {
        const uint32_t index = IndexOf(token);
        if (index >= slots_.size() || slots_[index].holder == nullptr ||
            !accepts(slots_[index].holder)) {
            return false;
        }
        ReturnAt(index);
        return true;
    }
    // Whom an outstanding token was handed out for; null when it has no outstanding hand-out.
    const void* HolderOf(int32_t token) const;
    // Releases every reference held for `holder` (an observer that goes away).
    void ReleaseHeldBy(const void* holder);
    void ReleaseAll();

    // Hand-outs not yet returned, over all tokens.
    uint32_t Outstanding() const;

  private:
    struct Slot {
        RCRegion* region = nullptr;
        const void* holder = nullptr;
        uint32_t handOuts = 0;    // 0: the slot is free
        uint32_t generation = 1;  // changes each time the slot is freed, so old tokens miss
        // The next slot of its bucket's chain while outstanding, of the free slots while free.
        uint32_t next = kNoSlot;
        uint32_t bucket = 0;  // while outstanding: the bucket whose chain holds it
    };
    static constexpr uint32_t kNoSlot = UINT32_MAX;

    static int32_t TokenOf(uint32_t index, const Slot& slot) {
        // Index + 1 keeps every token nonzero.
        return static_cast<int32_t>((slot.generation << kIndexBits) | (index + 1));
    }
    // The slot of an outstanding token; `slots_.size()` when there is none.
    uint32_t IndexOf(int32_t token) const {
        // Index bits of 0 wrap to an index beyond every slot.
        const uint32_t index = (static_cast<uint32_t>(token) & kIndexMask) - 1;
        if (index >= slots_.size()) {
            return static_cast<uint32_t>(slots_.size());
        }
        const Slot& slot = slots_[index];
        return slot.handOuts > 0 && TokenOf(index, slot) == token
                   ? index
                   : static_cast<uint32_t>(slots_.size());
    }
    // Gives back one hand-out of the outstanding slot `index`.
    void ReturnAt(uint32_t index);
    void Free(uint32_t index);
    // Outstanding slots are found by (region, holder) through hash buckets of slot chains, so a
    // hand-out takes constant time however many slots there are.
    uint32_t BucketOf(const RCRegion* region, const void* holder) const;
    // Puts outstanding slot `index` at the head of the chain of `bucket`, its (region, holder)'s.
    void Link(uint32_t index, uint32_t bucket) {
        Slot& slot = slots_[index];
        slot.bucket = bucket;
        slot.next = buckets_[bucket];
        buckets_[bucket] = index;
    }
    void Rehash(std::size_t buckets);
    // Frees an outstanding slot and releases every hand-out it counted.
    void ReleaseSlot(uint32_t index);

    uint32_t capacity_;
    std::vector<Slot> slots_;
    // Free slots, the last freed first: a list threaded through the slots, so freeing one
    // allocates nothing.
    uint32_t freeHead_ = kNoSlot;
    uint32_t freeCount_ = 0;
    std::vector<uint32_t> buckets_;  // a power of two in size, at least the slots in use
};
