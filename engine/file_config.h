// FileConfig: the options and the shared state of one analysed input.
//
// One per per-file object; every parser working for that input reaches it.
// Every member is read and written under FileConfig::Lock (re-entrant). The
// getters and setters take the lock themselves; code that reads a member in
// place takes it around the read.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/events.h"
#include "util/section_lock.h"
#include "util/wide_text.h"
#include "util/wide_text_list.h"

namespace LumoraLib {

struct ReferenceReach;

class FileConfig {
public:
    FileConfig() = default;
    ~FileConfig() = default;
    FileConfig(const FileConfig&) = delete;
    FileConfig& operator=(const FileConfig&) = delete;

    // Option entry for the "file_" options given as text (command line, option
    // files, the list object's replay). Answers an empty text for a set, the
    // value for a "_get" read, "Option not known" for a name of no option.
    // Options whose values would be addresses inside this process are refused
    // here: the program registers those through the typed entries below.
    WoxLib::WideText SetOption(const WoxLib::WideText& name, const WoxLib::WideText& value);

    // Getters and setters; each takes the lock around its one member.
    bool GetIsSeekable();
    bool GetIsSub();
    bool GetIsReferenced();
    bool GetKeepInfo();
    bool GetStopAfterFilled();
    bool GetStopSubStreamAfterFilled();
    bool GetAudioMergeMonoStreams();
    bool GetIdOnlyRoot();
    WoxLib::WideText GetFileName();
    WoxLib::WideText GetFileNameFormat();
    double GetTimeToLive();
    void SetPartialBegin(const WoxLib::WideText& value);
    WoxLib::WideText GetPartialBegin();
    void SetPartialEnd(const WoxLib::WideText& value);
    WoxLib::WideText GetPartialEnd();
    void SetForceParser(const WoxLib::WideText& value);
    WoxLib::WideText GetForceParser();
    // Program code only: the counter the file reader owns for this input.
    void SetBufferSizeHintPointer(uint64_t* pointer);
    uint64_t* GetBufferSizeHintPointer();
    void SetSubFileStreamId(uint64_t id);
    void SetParseUndecodableFrames(bool value);
    bool GetParseUndecodableFrames();
    void SetMpegTsForceMenu(bool value);
    bool GetMpegTsForceMenu();
    void SetMpegTsStreamTypeTrust(bool value);
    bool GetMpegTsStreamTypeTrust();
    void SetMpegTsAtscTransportStreamIdTrust(bool value);
    bool GetMpegTsAtscTransportStreamIdTrust();
    void SetBdmvParseTargetedFile(bool value);
    bool GetBdmvParseTargetedFile();
    void SetDvDifDisableAudioIfIsInContainer(bool value);
    bool GetDvDifDisableAudioIfIsInContainer();
    void SetDvDifIgnoreTransmittingFlags(bool value);
    bool GetDvDifIgnoreTransmittingFlags();
    void SetDvDifAnalysis(bool value);
    bool GetDvDifAnalysis();
    void SetMacroblocksParse(bool value);
    bool GetMacroblocksParse();
    void SetGrowingFileDelay(double value);
    double GetGrowingFileDelay();
    void SetEia608DisplayEmptyStream(bool value);
    bool GetEia608DisplayEmptyStream();
    void SetEia708DisplayEmptyStream(bool value);
    bool GetEia708DisplayEmptyStream();

    // Stream-identifier filter: an empty filter keeps every stream.
    void AddFilterId(uint16_t id);
    bool IsStreamIdWanted(uint16_t id);

    // Duplicate requests: ";"-separated items "memory:..." / "file:..." to
    // register, "-" in front to remove. Answers the items' target indexes
    // joined by ";" (a removal's index is all bits set). Any request turns
    // seeking off. This entry takes memory targets, so it is for program code;
    // option text goes through SetOption, which refuses them.
    WoxLib::WideText AddDuplicateRequest(const WoxLib::WideText& value);
    // Program code only: registers the memory area as a duplicate target.
    WoxLib::WideText AddDuplicateMemoryTarget(uint8_t* area, uint64_t size);
    // A copy of request N, or an empty text when there is none.
    WoxLib::WideText GetDuplicateRequest(uint64_t index);
    // Index of the first target equal to the text, -1 when none.
    int64_t FindDuplicateTarget(const WoxLib::WideText& target);

    // Event receiver. SetEventCallback is the program's registration (null
    // clears it); the text forms carry addresses and serve program code that
    // hands its registration on to a nested per-file object.
    void SetEventCallback(EventCallback receiver, uint64_t userHandle);
    EventCallback GetEventCallback();
    uint64_t GetEventUserHandle();
    WoxLib::WideText ParseEventCallbackText(const WoxLib::WideText& value);
    WoxLib::WideText GetEventCallbackText();
    // Hands the record to the receiver under the lock; nothing without one.
    void DeliverEvent(const void* record, uint64_t size);

    // Members, in the order of the data model. All guarded by Lock.
    WoxLib::WideTextList FileNames;
    uint64_t FileNamesPos = 0;
    uint64_t BufferCapacity = 0;
    uint64_t BufferSizeWish = 0x10000;
    uint64_t BufferFilled = 0;
    std::unique_ptr<uint8_t[]> Buffer;
    bool IsGrowing = false;
    bool SizeCheckRequested = false;
    uint64_t FileSize = ~static_cast<uint64_t>(0);
    bool IsSeekable = true;
    bool IsSub = false;
    bool IsReferenced = false;
    bool KeepInfo = false;
    bool StopAfterFilled = false;
    bool StopSubStreamAfterFilled = false;
    bool AudioMergeMonoStreams = false;
    bool DemuxInterleave = false;
    bool IdOnlyRoot = false;
    WoxLib::WideText FileName;
    WoxLib::WideText FileNameFormat;
    double TimeToLive = 0.0;
    WoxLib::WideText PartialBegin;
    WoxLib::WideText PartialEnd;
    WoxLib::WideText ForceParser;
    uint64_t* BufferSizeHintPointer = nullptr;
    // Set with every SetBufferSizeHintPointer, from a counter of the whole process (never 0, never
    // given twice): a parser that keeps the pointer at hand knows it is still the one in force by
    // this value alone, read without the lock, at every frame.
    std::atomic<uint64_t> BufferSizeHintStamp{0};
    // Set by the parser that owns the reads once its essence is read frame by frame with the
    // bytes between the frames (another track's chunks) not wanted: a jump ahead, however
    // short, is then served by seeking, not by reading the bytes up to it, as the reads are
    // sized to hold the frames alone. Written and read without the lock (a plain choice of
    // how to reach the same bytes; the reader takes it at each jump).
    std::atomic<bool> SeekShortJumps{false};
    std::set<uint16_t> FilterIds;
    bool FilterChanged = false;
    std::vector<WoxLib::WideText> DuplicateRequests;
    WoxLib::WideTextList DuplicateTargets;
    EventCallback EventCallbackFn = nullptr;
    uint64_t EventUserHandle = 0;
    uint64_t SubFileStreamId = ~static_cast<uint64_t>(0);
    bool ParseUndecodableFrames = false;
    bool MpegTsForceMenu = false;
    bool MpegTsStreamTypeTrust = true;
    bool MpegTsAtscTransportStreamIdTrust = true;
    bool BdmvParseTargetedFile = true;
    bool DvDifDisableAudioIfIsInContainer = false;
    bool DvDifIgnoreTransmittingFlags = false;
    bool DvDifAnalysis = false;
    bool MacroblocksParse = false;
    double GrowingFileDelay = 10.0;
    bool Eia608DisplayEmptyStream = false;
    bool Eia708DisplayEmptyStream = false;
    // Share of the input read so far: the DV analysis sets it for every buffer it scans, without
    // the lock.
    std::atomic<float> Progress{0.0f};
    // The files that reference this one, outermost first (resolved paths), set by the
    // program on the nested object of a referenced file: loops and depth are cut on it.
    std::vector<std::string> ReferenceChain;
    // Shared by every object that one top-level open starts through references (made by
    // the first of them): the count of files they have tried, bounded.
    std::shared_ptr<ReferenceReach> Reach;
    // The files below this one (real path and size) whose bytes its description counts,
    // each once: set by the package or container that reached them, read by its owner.
    std::map<std::string, uint64_t> CoveredFiles;

    // The growing-file state under the names container parsers use: the same
    // flag as IsGrowing, and the mark a parser sets once it has seen the
    // growth end. Written by the parsing thread.
    bool& FileIsGrowing = IsGrowing;
    bool FileStoppedGrowing = false;

    WoxLib::SectionLock Lock;
};

}  // namespace LumoraLib
