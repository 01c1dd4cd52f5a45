// What the recogniser tests share: files made by Debian tools in a folder of the test's own,
// the name `file(1)` gives them, and the description the engine makes of them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/temp_folder.h"
#include "tests/parsers/containers/small_test_support.h"

namespace MiscTest {

using namespace SmallTest;
using QuillonFixtures::TempFolder;

// `file -b` of a file, empty when the tool is missing.
inline std::string FileSays(const std::string& path) {
    if (!HaveTool("file")) return "";
    return RunCommand("file -b '" + path + "'");
}

inline Bytes Text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// Bytes `b` laid at `offset` of a buffer of `size` bytes of `fill`.
inline Bytes At(size_t size, size_t offset, const Bytes& b, uint8_t fill = 0) {
    Bytes out(size, fill);
    for (size_t k = 0; k < b.size() && offset + k < size; ++k) out[offset + k] = b[k];
    return out;
}

}  // namespace MiscTest
