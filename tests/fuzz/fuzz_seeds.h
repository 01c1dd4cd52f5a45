// The seed corpora of the fuzz targets. Each target's seeds are written by its own
// `tests/fuzz/<target>_seeds.cpp` (compiled into write_fuzz_seeds by glob), which registers
// a writer under the target's name:
//
//     static const FuzzSeeds::Registration registration("dv_fuzz", WriteDvSeeds);
//
// write_fuzz_seeds DIR runs every writer; the seeds of target T land in DIR/T/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FuzzSeeds {

// The seed folder of one target.
class SeedFolder {
public:
    explicit SeedFolder(std::string path) : path_(std::move(path)) {}
    // Writes one seed file; a failure is reported and counted, the other seeds go on.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes);
    const std::string& Path() const { return path_; }
    int Failures() const { return failures_; }

private:
    std::string path_;
    int failures_ = 0;
};

using Writer = void (*)(SeedFolder& folder);

// Registers the seed writer of a target (a static object in the writer's file).
struct Registration {
    Registration(const char* target, Writer writer);
};

}  // namespace FuzzSeeds
