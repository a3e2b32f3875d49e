/*
 * Maps each outstanding (region, holder) pair to a slot and names it by a token built from the
 * slot's index and generation. HandOut finds the pair through its hash chain or takes a free or
 * new slot; Return decodes the token, drops one hand-out and releases one reference. A slot's
 * `next` serves either its bucket chain or the free list, so a slot must be unlinked from one
 * before it joins the other.
 */
#include "token_table.h"

#include <algorithm>

#include "shm/rc_region.h"

namespace {

constexpr uint32_t kGenerationLimit = 1u << (32 - TokenTable::kIndexBits);
constexpr uint32_t kReservedSlots = 32;

}  // namespace

// Capping at 2^20 - 1 slots lets index + 1 fit the 20 index bits. The bucket count starts at 32
// and only doubles, since BucketOf masks with size - 1.
TokenTable::TokenTable(uint32_t capacity) : capacity_(std::min(capacity, kDefaultCapacity)) {
    slots_.reserve(std::min(capacity_, kReservedSlots));
    buckets_.assign(kReservedSlots, kNoSlot);
}

TokenTable::~TokenTable() {
    ReleaseAll();
}

uint32_t TokenTable::BucketOf(const RCRegion* region, const void* holder) const {
    const auto a = reinterpret_cast<std::uintptr_t>(region);
    const auto b = reinterpret_cast<std::uintptr_t>(holder);
    const uint64_t hash =
        (uint64_t{a} * 0x9e3779b97f4a7c15ull) ^ (uint64_t{b} * 0xc2b2ae3d27d4eb4full);
    return static_cast<uint32_t>((hash >> 32) & (buckets_.size() - 1));
}

void TokenTable::Rehash(std::size_t buckets) {
    buckets_.assign(buckets, kNoSlot);
    for (uint32_t i = 0; i < slots_.size(); ++i) {
        // Free slots are skipped because their `next` threads the free list, which Link would
        // overwrite.
        if (slots_[i].handOuts > 0) {
            Link(i, BucketOf(slots_[i].region, slots_[i].holder));
        }
    }
}

int32_t TokenTable::HandOut(RCRegion* region, const void* holder) {
    uint32_t bucket = BucketOf(region, holder);
    for (uint32_t i = buckets_[bucket]; i != kNoSlot; i = slots_[i].next) {
        Slot& slot = slots_[i];
        if (slot.region == region && slot.holder == holder) {
            // A repeated pair gets the same token again: two hand-outs need two returns.
            ++slot.handOuts;
            return TokenOf(i, slot);
        }
    }
    uint32_t index;
    if (freeHead_ != kNoSlot) {
        index = freeHead_;
        freeHead_ = slots_[index].next;
        --freeCount_;
    } else if (slots_.size() < capacity_) {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
        // Only a slot added can outgrow the buckets.
        if (slots_.size() > buckets_.size()) {
            // The new slot still has 0 hand-outs, so Rehash leaves it out and it is linked just
            // once, below. The bucket is computed again because the mask has grown.
            Rehash(buckets_.size() * 2);
            bucket = BucketOf(region, holder);
        }
    } else {
        return 0;
    }
    Slot& slot = slots_[index];
    slot.region = region;
    slot.holder = holder;
    slot.handOuts = 1;
    Link(index, bucket);
    return TokenOf(index, slot);
}

const void* TokenTable::HolderOf(int32_t token) const {
    const uint32_t index = IndexOf(token);
    return index < slots_.size() ? slots_[index].holder : nullptr;
}

bool TokenTable::Return(int32_t token) {
    const uint32_t index = IndexOf(token);
    if (index >= slots_.size()) {
        return false;
    }
    ReturnAt(index);
    return true;
}

void TokenTable::ReturnAt(uint32_t index) {
    Slot& slot = slots_[index];
    RCRegion* region = slot.region;
    // `region` is read beforehand because Free clears the slot; Release comes last, when the table
    // is consistent again.
    if (--slot.handOuts == 0) {
        Free(index);
    }
    region->Release();
}

void TokenTable::Free(uint32_t index) {
    Slot& slot = slots_[index];
    // Walking by pointer to the link treats the chain's head and middle alike. The slot must be in
    // its chain, or the walk would not find it.
    uint32_t* link = &buckets_[slot.bucket];
    while (*link != index) {
        link = &slots_[*link].next;
    }
    *link = slot.next;
    slot.region = nullptr;
    slot.holder = nullptr;
    slot.handOuts = 0;
    // Generations run from 1 to 4095 and then restart at 1. Slot 0 first gives token 1048577 (1 <<
    // 20 | 1); after a free it gives 2097153, so the old token no longer matches.
    slot.generation = slot.generation + 1 == kGenerationLimit ? 1 : slot.generation + 1;
    slot.next = freeHead_;
    freeHead_ = index;
    ++freeCount_;
}

void TokenTable::ReleaseSlot(uint32_t index) {
    RCRegion* region = slots_[index].region;
    const uint32_t references = slots_[index].handOuts;
    Free(index);
    for (uint32_t n = 0; n < references; ++n) {
        region->Release();
    }
}

void TokenTable::ReleaseHeldBy(const void* holder) {
    // Freeing during the loop is fine, as Free never shrinks or moves `slots_`.
    for (uint32_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].handOuts > 0 && slots_[i].holder == holder) {
            ReleaseSlot(i);
        }
    }
}

void TokenTable::ReleaseAll() {
    for (uint32_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].handOuts > 0) {
            ReleaseSlot(i);
        }
    }
}

uint32_t TokenTable::Outstanding() const {
    uint32_t total = 0;
    for (const Slot& slot : slots_) {
        total += slot.handOuts;
    }
    return total;
}
