// The subject's token table driven by random hand-outs, returns and clean-ups, checked after every
// step against a plain map of (region, holder) → outstanding count and against the regions'
// reference counts.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>

#include "comm/token_table.h"
#include "shm/rc_region.h"

namespace {

// One model entry. The token stays the same for as long as the entry lives, and handOuts is at
// least 1 between steps, because the entry is erased as soon as its count falls to zero.
struct Outstanding {
    int32_t token;
    uint32_t handOuts;
};

// Each step makes one random operation on the table and the same change to the model, then
// compares the whole state. The seeds are fixed, so a step number in a failure message leads back
// to the same sequence.
TEST(TokenTableModelTest, RandomHandOutsAndReturnsMatchAMap) {
    constexpr uint32_t kCapacity = 6;
    for (const uint32_t seed : {1u, 2u, 3u}) {
        TokenTable table(kCapacity);
        // Each region starts with one reference, which the test keeps until the end. That is why
        // the expected counts below start from 1 and not from 0.
        RCRegion* regions[4];
        for (int32_t i = 0; i < 4; ++i) {
            regions[i] = new RCRegion(i + 1, 0, nullptr, 0);
        }
        // Only the addresses matter: each element's address stands for one holder, and the test
        // never reads the values.
        const int holders[3] = {};
        std::map<std::pair<int, int>, Outstanding> model;  // (region, holder) index pairs
        std::set<int32_t> retired;                         // tokens with nothing outstanding
        std::mt19937 random(seed);

        for (int step = 0; step < 2000; ++step) {
            const int r = static_cast<int>(random() % 4);
            const int h = static_cast<int>(random() % 3);
            // Two of the five values hand out, so the table tends to fill. There are 4 * 3 = 12
            // possible pairs for 6 places, which lets the full case come up too.
            switch (random() % 5) {
                case 0:
                case 1: {
                    const auto key = std::make_pair(r, h);
                    const bool known = model.count(key) != 0;
                    // Capacity counts distinct pairs, not hand-outs. With six pairs present
                    // CanHandOut(1) is false, yet a hand-out for one of those six still succeeds
                    // and only raises its count.
                    const bool room = model.size() < kCapacity;
                    ASSERT_EQ(table.CanHandOut(1), room) << step;
                    // A successful hand-out takes over this reference, and a later return or
                    // clean-up drops it. It must therefore be taken before the call, and given
                    // back below when the table refuses.
                    regions[r]->Retain();
                    const int32_t token = table.HandOut(regions[r], &holders[h]);
                    if (known) {
                        ASSERT_EQ(token, model[key].token)
                            << "same region and holder, step " << step;
                        ++model[key].handOuts;
                    } else if (room) {
                        ASSERT_NE(token, 0) << step;
                        for (const auto& [other, entry] : model) {
                            ASSERT_NE(token, entry.token) << "token reused while outstanding";
                        }
                        // A late duplicate return of a retired token must miss the new hand-out.
                        ASSERT_EQ(retired.count(token), 0u) << "retired token handed out again";
                        model[key] = {token, 1};
                    } else {
                        ASSERT_EQ(token, 0) << "full, step " << step;
                        regions[r]->Release();  // the reference stays the caller's
                    }
                    break;
                }
                case 2: {
                    if (model.empty()) {
                        break;
                    }
                    // The empty case has to be left first, since the modulo below would otherwise
                    // divide by zero.
                    auto it = model.begin();
                    std::advance(it, static_cast<long>(random() % model.size()));
                    ASSERT_TRUE(table.Return(it->second.token)) << step;
                    // A token must be returned as often as it was handed out. After three
                    // hand-outs the first two returns leave the entry in place, and the third
                    // retires the token.
                    if (--it->second.handOuts == 0) {
                        retired.insert(it->second.token);
                        model.erase(it);
                    }
                    break;
                }
                case 3: {
                    // Tokens never handed out, or with nothing outstanding any more, release
                    // nothing.
                    int32_t token = static_cast<int32_t>(random());
                    if (!retired.empty() && random() % 2 == 0) {
                        auto it = retired.begin();
                        std::advance(it, static_cast<long>(random() % retired.size()));
                        token = *it;
                    }
                    // A random number can happen to equal a live token, and returning that would
                    // change the table without the model knowing. Such a draw is skipped.
                    bool outstanding = false;
                    for (const auto& [key, entry] : model) {
                        outstanding = outstanding || entry.token == token;
                    }
                    if (!outstanding) {
                        ASSERT_FALSE(table.Return(token)) << "token " << token << ", step " << step;
                        ASSERT_EQ(table.HolderOf(token), nullptr);
                    }
                    break;
                }
                default:
                    // Drops everything this holder has at once, however many hand-outs each pair
                    // has, so the model erases whole entries instead of counting down.
                    table.ReleaseHeldBy(&holders[h]);
                    for (auto it = model.begin(); it != model.end();) {
                        if (it->first.second == h) {
                            retired.insert(it->second.token);
                            it = model.erase(it);
                        } else {
                            ++it;
                        }
                    }
                    break;
            }

            uint32_t total = 0;
            // Expected references are the test's own plus one for each hand-out. If region 2 went
            // twice to holder 0 and once to holder 1, its count must be 1 + 2 + 1 = 4.
            int32_t references[4] = {1, 1, 1, 1};
            for (const auto& [key, entry] : model) {
                total += entry.handOuts;
                references[key.first] += static_cast<int32_t>(entry.handOuts);
                ASSERT_EQ(table.HolderOf(entry.token), &holders[key.second]) << step;
            }
            ASSERT_EQ(table.Outstanding(), total) << step;
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(regions[i]->RefCount(), references[i])
                    << "region " << i << ", step " << step;
            }
        }
        // Whatever the last step left outstanding is given back here, so only the test's own
        // reference may remain on each region before it is released.
        table.ReleaseAll();
        for (RCRegion* region : regions) {
            EXPECT_EQ(region->RefCount(), 1);
            region->Release();
        }
    }
}

}  // namespace
