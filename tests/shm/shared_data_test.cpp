// Another object maps a unit's region in its own view and finds the data at its own base plus the
// data offset, as a notification names it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "booted_shm.h"
#include "runtime/kernel_services.h"
#include "shm/vshm_ptr.h"

namespace {

using SharedDataTest = BootedShm;

TEST_F(SharedDataTest, APeerReadsTheUnitThroughItsOwnMapping) {
    void* peerBase = nullptr;
    std::string received;
    peerObject_.SetEntry(1, [&](const host::Delivery& delivery) {
        uint32_t words[3];
        std::memcpy(words, delivery.bytes.data(), sizeof words);
        ASSERT_EQ(Kernel().AttachMemoryRegion(peer_, static_cast<int32_t>(words[0]), &peerBase), 0);
        received.assign(static_cast<const char*>(peerBase) + words[1], words[2]);
    });

    VShmPtr<char> first;
    first.Allocate(100);
    VShmPtr<char> data;
    data.Allocate(11);
    std::memcpy(data.Data(), "stance data", 11);
    const RCRegion* region = data.Region();
    const uint32_t named[3] = {static_cast<uint32_t>(region->RegionID()), region->DataOffset(),
                               region->DataSize()};
    EXPECT_EQ(named[1], 120u + 16u);
    ASSERT_EQ(kernel::Send(peer_, 1, named, sizeof named), 0);
    Kernel().Run();

    EXPECT_EQ(received, "stance data");
    EXPECT_NE(peerBase, nullptr);
    EXPECT_NE(static_cast<const char*>(peerBase) + named[1], data.Data())
        << "the peer sees the region at an address of its own";
}

}  // namespace
