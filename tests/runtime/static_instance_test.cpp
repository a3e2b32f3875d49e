// The singleton storage whose construction and destruction the prologue orders.
#include "runtime/static_instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Filled by the constructors and destructors below and not emptied on its own, so a test clears it
// before it compares the whole list.
std::vector<std::string> journal;

struct Tracked {
    explicit Tracked(int id) : id(id) { journal.push_back("construct " + std::to_string(id)); }
    ~Tracked() { journal.push_back("destroy " + std::to_string(id)); }
    int id;
};

TEST(StaticInstanceTest, RebuildingALiveInstanceDestroysTheOldOneFirst) {
    journal.clear();
    StaticInstance<Tracked> instance;
    EXPECT_FALSE(instance.IsLive());
    instance.Construct(1);
    // The instance is live here, so "destroy 1" must reach the journal before "construct 2": one
    // storage cannot hold both objects.
    instance.Construct(2);
    EXPECT_EQ(instance->id, 2);
    instance.Destroy();
    instance.Destroy();
    EXPECT_FALSE(instance.IsLive());
    EXPECT_EQ(journal,
              (std::vector<std::string>{"construct 1", "destroy 1", "construct 2", "destroy 2"}))
        << "a second Destroy finds nothing to destroy";
}

}  // namespace
