// Ids for the virtual robot's asynchronous requests: 32 of them, each either free or in use.
#pragma once

#include <cstdint>

#include "runtime/program.h"
#include "runtime/static_instance.h"
#include "vlist.h"

class RequestIDPool {
  public:
    static constexpr int32_t kCapacity = 32;
    static constexpr int32_t kNoID = -1;
    static constexpr int32_t kNotInUse = 4104;
    // Small values, so that every id fits a 32-bit word on any target; 0 and -1 are never ids.
    static constexpr int32_t kFirstID = 1;

    RequestIDPool();

    // The first free id, now in use; -1 when none is free.
    int32_t TakeID();
    // 0 when `id` was in use and is free again; 4104 otherwise.
    int32_t GiveBackID(int32_t id);

  private:
    VList<int, kCapacity> free_;
    VList<int, kCapacity> used_;
};

extern StaticInstance<RequestIDPool> requestIDPool;

void ConstructRequestIDPool();
void DestroyRequestIDPool();
inline constexpr StaticStage kRequestIDPoolStage{ConstructRequestIDPool, DestroyRequestIDPool};
