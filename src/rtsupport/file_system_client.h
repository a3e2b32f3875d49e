// The object's one client of "FileSystemManager": synchronous requests, with file data moving
// through a shared-memory transfer buffer that the client creates and lets the manager attach.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtsupport {

// What Stat reports of a path.
struct FileInfo {
    uint32_t size = 0;
    int32_t attributes = 0;
    uint8_t isDirectory = 0;
};

class FileSystemClient {
  public:
    static constexpr uint32_t kTransferBufferSize = 16384;
    static constexpr const char* kManagerName = "FileSystemManager";

    // Makes the transfer buffer `size` bytes (0 deletes it), clears it and shares it with the
    // manager, finding the manager first when its id is not known. 1 on success, 0 on failure.
    int32_t SetUpChannel(uint32_t size);

    // Each returns -1 on failure with LastError() telling why.
    int32_t Open(const char* path, int32_t flags);                 // the manager's handle
    int32_t Close(int32_t handle);                                 // 0
    int32_t Read(int32_t handle, void* buffer, int32_t n);         // bytes moved
    int32_t Write(int32_t handle, const void* buffer, int32_t n);  // bytes moved
    int32_t Seek(int32_t handle, int32_t offset, int32_t whence);  // resulting position
    int32_t Stat(const char* path, FileInfo* info);                // 0

    int32_t LastError() const { return lastError_; }

  private:
    bool ChannelReady();
    // Checks a path for Open and Stat and sets the channel up between the checks, in the order
    // the failures are reported in.
    bool AcceptPath(const char* path);
    // One Call to the manager; a failed Call drops the channel so the next request rebuilds it.
    bool Exchange(uint32_t code, const void* request, std::size_t requestSize, void* reply,
                  std::size_t replySize);
    template <typename Request, typename Reply>
    bool Exchange(uint32_t code, const Request& request, Reply& reply) {
        return Exchange(code, &request, sizeof request, &reply, sizeof reply);
    }
    // The chunked Read and Write loop; exactly one of `into` and `from` is set.
    int32_t Transfer(uint32_t code, int32_t handle, unsigned char* into, const unsigned char* from,
                     int32_t n);
    void ForgetBuffer();
    int32_t Fail(int32_t code) {
        lastError_ = code;
        return -1;
    }

    int32_t regionId_ = 0;
    unsigned char* buffer_ = nullptr;
    uint32_t bufferSize_ = 0;
    int32_t managerId_ = -1;
    int32_t lastError_ = 0;
    bool ready_ = false;
};

// The client, built on first use and gone at program end.
FileSystemClient& GetFileSystemClient();

}  // namespace rtsupport
