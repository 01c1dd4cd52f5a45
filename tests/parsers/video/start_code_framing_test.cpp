// The search for the 00 00 01 prefix that the start-code video parsers share, against a plain
// byte-by-byte search, on bytes where zeros, ones and prefixes lie close together, from every
// start, with the 3- and 4-byte room a match needs, and the resume point it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "parsers/video/start_code_framing.h"

using namespace LumoraLib;

namespace {

constexpr uint64_t kNone = File__Base::kNone;

uint64_t PlainSearch(const std::vector<uint8_t>& b, uint64_t from, uint64_t last) {
    for (uint64_t p = from; p <= last && p + 2 < b.size(); ++p)
        if (b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1) return p;
    return kNone;
}

}  // namespace

TEST(StartCodeSearch, FindsThePrefixAPlainSearchFinds) {
    uint32_t state = 7;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int round = 0; round < 400; ++round) {
        // Mostly zeros and ones in some rounds (runs of zeros, 00 00 00 01), mostly other
        // bytes (0xFF filler among them) in others.
        std::vector<uint8_t> b(1 + next() % 200);
        const uint32_t mix = next() % 4;
        for (uint8_t& x : b) {
            const uint32_t r = next() % 8;
            x = mix == 0 ? static_cast<uint8_t>(r < 5 ? 0 : r < 7 ? 1 : 0xFF)
                         : static_cast<uint8_t>(r < 2 ? 0 : r < 3 ? 1 : mix == 1 ? 0xFF : next());
        }
        SCOPED_TRACE("round " + std::to_string(round));
        for (uint64_t from = 0; from <= b.size(); ++from) {
            for (uint64_t need : {3u, 4u}) {
                uint64_t resume = 12345;
                const uint64_t found = FindStartCodeFrom(b.data(), b.size(), from, need, resume);
                const uint64_t expected = b.size() - from < need ? kNone : PlainSearch(b, from, b.size() - need);
                ASSERT_EQ(found, expected) << "from " << from << " need " << need;
                if (found != kNone) {
                    EXPECT_EQ(resume, 0u);
                } else {
                    // A later search from the resume point misses no prefix the bytes so far may begin.
                    ASSERT_GE(resume, from);
                    ASSERT_LE(resume, b.size());
                    if (resume > from) {
                        EXPECT_EQ(PlainSearch(b, from, resume - 1), kNone);
                    }
                    // Nor does it pass over a place where a prefix with its room may still begin.
                    if (b.size() + 1 >= need) {
                        EXPECT_LE(resume, std::max<uint64_t>(from, b.size() + 1 - need));
                    }
                }
            }
        }
        if (b.size() >= 3) {
            EXPECT_EQ(FindStartCodeIn(b.data(), 0, b.size() - 3), PlainSearch(b, 0, b.size() - 3));
        }
    }
    uint64_t resume = 0;
    EXPECT_EQ(FindStartCodeFrom(nullptr, 10, 0, 3, resume), kNone);
    const std::vector<uint8_t> prefix = {0, 0, 1};
    EXPECT_EQ(FindStartCodeFrom(prefix.data(), 3, 0, 3, resume), 0u);
    EXPECT_EQ(FindStartCodeFrom(prefix.data(), 3, 0, 4, resume), kNone);
    EXPECT_EQ(resume, 0u);
    EXPECT_EQ(FindStartCodeFrom(prefix.data(), 3, 4, 3, resume), kNone);
}

namespace {

// The emulation-prevention bytes as a byte-by-byte pass counts them.
std::vector<uint64_t> PlainEscapes(const std::vector<uint8_t>& b, uint64_t from, uint64_t end) {
    std::vector<uint64_t> found;
    uint64_t zeros = 0;
    for (uint64_t k = from; k < end; ++k) {
        if (zeros >= 2 && b[k] == 3) {
            found.push_back(k);
            zeros = 0;
        } else if (b[k] == 0) {
            ++zeros;
        } else {
            zeros = 0;
        }
    }
    return found;
}

}  // namespace

TEST(EmulationPrevention, FindsTheBytesAPlainPassFinds) {
    const std::vector<std::vector<uint8_t>> tricky = {
        {},
        {3},
        {0, 0},
        {0, 0, 3},                      // at the very end
        {3, 0, 0, 3},                   // at both ends
        {0, 0, 3, 0, 0, 3},             // zeros counted again after an escape
        {0, 0, 3, 3},                   // the second 03 follows no zeros
        {0, 0, 3, 0, 3},                // one zero after an escape is not enough
        {0, 0, 0, 0, 0, 3, 0, 0, 0, 3}, // runs of zeros
        {0, 3, 0, 0, 3, 1, 0, 0, 3, 0, 0, 3, 0, 0},
        {0xFF, 0, 0, 3, 0xFF, 0, 0, 0, 3, 3, 3, 0, 0, 2, 0, 0, 3},
    };
    uint32_t state = 11;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    std::vector<std::vector<uint8_t>> inputs = tricky;
    for (int round = 0; round < 300; ++round) {
        // Dense in zeros and threes, or ordinary bytes with a few of them.
        std::vector<uint8_t> b(next() % 120);
        const bool dense = next() % 2 == 0;
        for (uint8_t& x : b) {
            const uint32_t r = next() % 8;
            x = dense ? static_cast<uint8_t>(r < 4 ? 0 : r < 7 ? 3 : 1)
                      : static_cast<uint8_t>(r < 2 ? 0 : r < 3 ? 3 : next());
        }
        inputs.push_back(b);
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::vector<uint8_t>& b = inputs[i];
        SCOPED_TRACE("input " + std::to_string(i));
        // Every span, so that escapes at its start and end and zeros before its start are met.
        for (uint64_t from = 0; from <= b.size(); ++from) {
            for (uint64_t end = from; end <= b.size(); ++end) {
                std::vector<uint64_t> found = {12345};  // appended to, not replaced
                FindEmulationPreventionBytes(b.data(), from, end, found);
                std::vector<uint64_t> expected = PlainEscapes(b, from, end);
                expected.insert(expected.begin(), 12345);
                ASSERT_EQ(found, expected) << "from " << from << " end " << end;
            }
        }
    }
    std::vector<uint64_t> none;
    FindEmulationPreventionBytes(nullptr, 0, 10, none);
    EXPECT_TRUE(none.empty());
}
