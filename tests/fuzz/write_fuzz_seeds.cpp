// Writes the seed corpus of every fuzz target: DIR/<target>/, one folder per registered
// writer (see fuzz_seeds.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"

namespace FuzzSeeds {

namespace {

// The list is built on the first call, so a Registration in another source file can add to it
// during static initialisation, whichever file comes first.
std::vector<std::pair<const char*, Writer>>& Writers() {
    static std::vector<std::pair<const char*, Writer>> writers;
    return writers;
}

bool MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

}  // namespace

// Only the pointer to the target's name is kept, so it must outlive main's loop, as a string
// literal does.
Registration::Registration(const char* target, Writer writer) { Writers().emplace_back(target, writer); }

// A failure is reported and counted, not thrown, so the remaining seeds are still written.
void SeedFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = path_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        ++failures_;
        return;
    }
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // can also report errors of buffered data.
    if (std::fclose(f) != 0 || !written) {
        std::perror(path.c_str());
        ++failures_;
    }
}

}  // namespace FuzzSeeds

int main(int argc, char** argv) {
    using namespace FuzzSeeds;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // mkdir creates one level only, so DIR must exist before its target folders.
    if (!MakeFolder(dir)) return 1;
    int failures = 0;
    for (const auto& [target, writer] : Writers()) {
        SeedFolder folder(dir + "/" + target);
        if (!MakeFolder(folder.Path())) {
            ++failures;
            continue;
        }
        writer(folder);
        failures += folder.Failures();
    }
    // The count is reduced to 0 or 1 because an exit status keeps only 8 bits: 256 failures would
    // read as success.
    return failures == 0 ? 0 : 1;
}
