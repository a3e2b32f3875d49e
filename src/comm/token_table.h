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
    static constexpr uint32_t kDefaultCapacity = (1u << kIndexBits) - 1;

    // At most `capacity` (region, holder) pairs outstanding at once, and never more than fit the
    // token's index bits.
    explicit TokenTable(uint32_t capacity = kDefaultCapacity);
    ~TokenTable();
    TokenTable(const TokenTable&) = delete;
    TokenTable& operator=(const TokenTable&) = delete;

    // Whether `count` more hand-outs are sure to get a token.
    bool CanHandOut(uint32_t count) const;
    // Takes over one reference to `region` for `holder` and names it by a nonzero token; 0 when
    // the table is full (the reference is then not taken).
    int32_t HandOut(RCRegion* region, const void* holder);
    // Gives back (Release) one reference for a returned token; false when the token has no
    // outstanding hand-out.
    bool Return(int32_t token);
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
        uint32_t nextInBucket = kNoSlot;
    };
    static constexpr uint32_t kNoSlot = UINT32_MAX;

    static int32_t TokenOf(uint32_t index, const Slot& slot);
    // The slot of an outstanding token; `slots_.size()` when there is none.
    uint32_t IndexOf(int32_t token) const;
    void Free(uint32_t index);
    // Outstanding slots are found by (region, holder) through hash buckets of slot chains, so a
    // hand-out takes constant time however many slots there are.
    uint32_t& BucketOf(const RCRegion* region, const void* holder);
    void Rehash(std::size_t buckets);
    // Frees an outstanding slot and releases every hand-out it counted.
    void ReleaseSlot(uint32_t index);

    uint32_t capacity_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> freeSlots_;
    std::vector<uint32_t> buckets_;  // a power of two in size, at least the slots in use
};
