// Throughput of the element loop: 80-byte elements (the size of a DIF block) pushed
// through a minimal sync parser in 64 KiB chunks, as a file reader would. Prints
// elements and megabytes per second.
//
// Usage: element_loop_bench [elements]   (default 16000000, about 1.3 GB of input)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/library_config.h"
#include "framework/file_analyze.h"

using namespace LumoraLib;

namespace {

constexpr uint64_t kElement = 80;
constexpr uint64_t kChunk = 65536;

// Sync byte 1F at every element start; the body reads one byte, as a block-type check.
class BlockParser : public File__Analyze {
public:
    uint64_t Elements = 0;
    uint64_t Sum = 0;

    BlockParser() { NeedsSync = true; }

    bool FindSync() override {
        while (BufferCursor < BufferLength && BufferData[BufferCursor] != 0x1F) ++BufferCursor;
        if (BufferCursor >= BufferLength) return false;
        SyncFound = true;
        return true;
    }
    bool ConfirmSync() override {
        if (BufferCursor >= BufferLength) return false;
        if (BufferData[BufferCursor] != 0x1F) SyncFound = false;
        return true;
    }
    void ReadElementHeader() override {
        if (ElementLength < 2) {
            DistrustElement();
            return;
        }
        ElementStack[ElementDepth - 1].Code = BufferData[BufferCursor + 1];
        ElementCursor = 2;
        SetElementLength(kElement);
    }
    void ReadElementBody() override {
        ++Elements;
        Sum += CurrentElementCode + BufferData[BufferCursor];
        if (Elements == 16) MarkAccepted();
    }
};

}  // namespace

int main(int argc, char** argv) {
    uint64_t elements = 16000000;
    if (argc > 1) elements = std::strtoull(argv[1], nullptr, 10);
    if (elements == 0) elements = 1;

    LibraryConfig::Instance().SetParseSpeed(1.0f);

    // 80 chunks hold a whole number of elements, so chunk k of the stream is the
    // (k mod 80)-th chunk of this pattern and every chunk boundary cuts an element
    // somewhere else.
    std::vector<uint8_t> pattern(kElement * kChunk);
    for (uint64_t i = 0; i < pattern.size(); ++i) {
        const uint64_t at = i % kElement;
        pattern[i] = at == 0 ? 0x1F : static_cast<uint8_t>((i / kElement) * 7 + at);
        if (at != 0 && pattern[i] == 0x1F) pattern[i] = 0x20;
    }

    const uint64_t total = elements * kElement;
    BlockParser parser;
    parser.AttachStreamStore(nullptr, nullptr, nullptr);
    parser.StartInput(total);

    const auto start = std::chrono::steady_clock::now();
    uint64_t fed = 0;
    for (uint64_t k = 0; fed < total && !parser.StatusBits[IsFinished]; ++k) {
        const uint64_t n = total - fed < kChunk ? total - fed : kChunk;
        parser.FeedBuffer(pattern.data() + (k % kElement) * kChunk, n);
        fed += n;
    }
    parser.FinalizeInput();
    const auto stop = std::chrono::steady_clock::now();

    const double seconds = std::chrono::duration<double>(stop - start).count();
    std::printf("elements: %llu of %llu (check %llu)\n", static_cast<unsigned long long>(parser.Elements),
                static_cast<unsigned long long>(elements), static_cast<unsigned long long>(parser.Sum % 1000));
    std::printf("time: %.3f s\n", seconds);
    std::printf("elements per second: %.0f\n", seconds > 0 ? static_cast<double>(parser.Elements) / seconds : 0.0);
    std::printf("MB per second: %.1f\n", seconds > 0 ? static_cast<double>(fed) / seconds / 1e6 : 0.0);
    return parser.Elements == elements ? 0 : 1;
}
