// The AMV parser describes nothing: every input is turned down, and the file goes on to the
// other parsers.
#include <gtest/gtest.h>

#include "parsers/containers/file_amv.h"
#include "tests/parsers/containers/small_test_support.h"

using namespace SmallTest;

TEST(AmvParser, EveryInputRejected) {
    Bytes riffAmv = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'M', 'V', ' ', 'L', 'I', 'S', 'T'};
    riffAmv.resize(4096, 0);
    const Bytes inputs[] = {riffAmv, Bytes(1, 0), Bytes(100000, 0xFF)};
    for (const Bytes& input : inputs) {
        auto run = AudioTest::ParseFile(new File_Amv(), input);
        EXPECT_FALSE(run->Accepted());
        EXPECT_TRUE(run->parser->StatusBits[IsFinished]);
        EXPECT_EQ(run->Count(Stream_General), 0u);
    }
}
