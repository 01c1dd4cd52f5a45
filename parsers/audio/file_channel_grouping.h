// File_ChannelGrouping: one channel of an AES3 pair that a container stores as separate mono
// tracks. One instance per track; the instances of a group share one state, each copies its
// track's bytes into its own channel buffer, and the sample words of all channels are
// interleaved, in channel order, into one stream fed to a shared File_Aes3. A compressed
// format found there describes the pair as one stream; plain PCM, or tracks that cannot be
// paired, leave each track described as PCM.
//
// The creator sets, before StartSubParser: SampleSize, ChannelPosition, ChannelTotal,
// SamplingRate (first instance), ByteOrder, and on every instance but the first Shared, copied
// from the first instance once it was started.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_Aes3;

struct ChannelBuffer {
    std::vector<uint8_t> Bytes;  // used size = Bytes.size()
    uint64_t ReadOffset = 0;
    uint64_t Unread() const { return Bytes.size() - ReadOffset; }
};

struct ChannelGroupingShared {
    ChannelGroupingShared();
    ~ChannelGroupingShared();
    std::vector<ChannelBuffer> Channels;
    ChannelBuffer Merged;
    uint64_t FirstAcceptedPosition = ~static_cast<uint64_t>(0);
    // Made when the first words of every channel are interleaved, not when the group opens:
    // a file of many mono tracks that never bring a word pair holds no parser per pair.
    // Until then, what the group's first instance would have started it with.
    std::unique_ptr<File_Aes3> Parser;
    File__Analyze::StreamIdPathRecord StarterPath;
    uint64_t StarterFileSize = 0;
    uint64_t SamplingRate = 0;
    uint64_t WordPairSize = 0;
    bool IsPlainPcm = false;
    bool IsGrouped = false;
    // Words of every channel were interleaved at least once (the merged buffer, compacted,
    // may be empty again).
    bool AnyInterleaved = false;
};

class File_ChannelGrouping : public File__Analyze {
public:
    // A channel whose bytes run this far ahead of the others ends the grouping: a track that
    // lags for ever must not make the other track's held bytes grow without bound.
    static constexpr uint64_t kMaxChannelLead = 4 * 1024 * 1024;
    static constexpr uint64_t kMaxChannels = 64;

    File_ChannelGrouping();
    ~File_ChannelGrouping() override;

    uint64_t SampleSize = 0;
    uint64_t SourceStreamId = kNone;
    // Shared by every instance of the group: the state lives as long as any of them.
    std::shared_ptr<ChannelGroupingShared> Shared;
    uint64_t ChannelPosition = 0;
    uint64_t ChannelTotal = 1;
    uint32_t SamplingRate = 0;
    char ByteOrder = 0;
    uint64_t CopiedBytes = 0;
    uint64_t BuffersBeforeDecision = 0;

    void PrepareInput() override;
    void ResetAfterSeek() override;
    void ParseBufferChunk() override;
    void CompleteStreamFields() override;
    void FinalizeStreamFields() override;

    // This instance takes no part in a group (a sample size of 0, a position outside the
    // group): its track is plain PCM.
    bool Refused() const { return Refused_; }
    // Finishing this instance now would describe one plain PCM stream of "Format" and
    // "Codec" PCM and "BitRate_Mode" CBR, and nothing else: no compressed pair was found,
    // no byte order is given, and nothing was filled yet.
    bool FinishesAsPlainPcm() const;

private:
    // The group's parser, made and started on first use.
    File_Aes3& SharedParser();
    bool Refused_ = false;
};

}  // namespace LumoraLib
