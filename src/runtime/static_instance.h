// Storage for a process-wide singleton whose construction and destruction the prologue orders
// explicitly, instead of leaving it to the order in which the linker placed the constructors.
#pragma once

#include <new>
#include <utility>

template <typename T>
class StaticInstance {
  public:
    StaticInstance() = default;
    StaticInstance(const StaticInstance&) = delete;
    StaticInstance& operator=(const StaticInstance&) = delete;

    template <typename... Args>
    T& Construct(Args&&... args) {
        Destroy();
        object_ = new (storage_) T(std::forward<Args>(args)...);
        return *object_;
    }

    void Destroy() {
        if (object_ != nullptr) {
            T* object = object_;
            object_ = nullptr;
            object->~T();
        }
    }

    bool IsLive() const { return object_ != nullptr; }
    T* Get() const { return object_; }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
    T* object_ = nullptr;
};
