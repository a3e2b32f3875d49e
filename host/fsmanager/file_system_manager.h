// The system object "FileSystemManager": files under one sandbox directory for the objects'
// runtime libraries. Requests 1 to 6 arrive as Calls at the selectors of their codes; file data
// moves through the caller's transfer buffer, which the manager attaches in its own view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kernel/builtin_object.h"
#include "sandbox.h"
#include "wire/fs_records.h"
#include "wire/system_entries.h"

namespace host {

class Kernel;

class FileSystemManager : public BuiltinObject {
  public:
    static constexpr std::string_view kName = wire::kFileSystemManager;

    // Adds itself to `kernel` under kName; the kernel must outlive the manager's use. The sandbox
    // directory is created when it is missing.
    FileSystemManager(Kernel& kernel, const std::filesystem::path& sandbox,
                      fs::Resolution resolution = fs::Resolution::kKernel);
    ~FileSystemManager() override;
    FileSystemManager(const FileSystemManager&) = delete;
    FileSystemManager& operator=(const FileSystemManager&) = delete;

    ObjectId Id() const { return self_; }
    std::size_t OpenCount() const;

    bool HasEntry(uint32_t selector) const override;
    void Receive(const Delivery& delivery) override;

  private:
    struct OpenFile {
        int fd;
        ObjectId owner;
        int32_t regionId;  // the owner's transfer buffer, attached in the manager's view
        uint32_t bufferSize;
    };

    fs::OpenReply Open(const Delivery& delivery);
    fs::CloseReply Close(const Delivery& delivery);
    fs::TransferReply Transfer(const Delivery& delivery);
    fs::StatReply Stat(const Delivery& delivery);
    fs::SeekReply Seek(const Delivery& delivery);

    // The open file a request names, if the caller owns it.
    OpenFile* FileOf(ObjectId caller, int32_t handle);
    // The manager's view of a file's transfer buffer, checked to hold `count` bytes.
    unsigned char* BufferOf(const OpenFile& file, uint32_t count);
    int32_t AttachBuffer(ObjectId caller, int32_t regionId, uint32_t size);
    void Release(std::size_t handle);
    // An object that is gone can close nothing: its files and buffer views go when a slot is
    // looked for.
    void ReleaseFilesOfGoneOwners();
    int32_t Refuse(int32_t status, const Delivery& delivery, const std::string& why) const;

    Kernel& kernel_;
    fs::Sandbox sandbox_;
    ObjectId self_;
    std::array<std::optional<OpenFile>, fs::kMaxHandles> files_;
};

}  // namespace host
