/*
 * Moves ids between a free and a used list. They leave from the front and return to the back, so
 * an id given back is reused only after those already free.
 */
#include "request_id_pool.h"

StaticInstance<RequestIDPool> requestIDPool;

RequestIDPool::RequestIDPool() {
    for (int32_t k = 0; k < kCapacity; ++k) {
        free_.PushBack(kFirstID + k);
    }
}

int32_t RequestIDPool::TakeID() {
    if (free_.Count() == 0) {
        return kNoID;
    }
    const int32_t id = *free_.Begin();
    free_.PopFront();
    used_.PushBack(id);
    return id;
}

int32_t RequestIDPool::GiveBackID(int32_t id) {
    // An id that was never taken, or is given back twice, is not found here and leaves both lists
    // unchanged.
    for (auto it = used_.Begin(); it != used_.End(); ++it) {
        if (*it == id) {
            used_.Erase(it.Index());
            free_.PushBack(id);
            return 0;
        }
    }
    return kNotInUse;
}

void ConstructRequestIDPool() {
    requestIDPool.Construct();
}
void DestroyRequestIDPool() {
    requestIDPool.Destroy();
}
