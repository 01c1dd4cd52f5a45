// File__MultipleParsing: the candidate list and the chunk trial.
#include "engine/multiple_parsing.h"

#include "engine/parser_factory.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/mpegsys/file_mpegts.h"

namespace LumoraLib {

namespace {

constexpr uint64_t kAll = ~static_cast<uint64_t>(0);

uint64_t SatAdd(uint64_t a, uint64_t b) { return a > kAll - b ? kAll : a + b; }

// The candidates in trial order. A class that is not built yet keeps its place as a
// comment line, so that adding one is adding its line here (and its header above).
// Settings a candidate needs beyond its default construction are made by its own
// constructor function (packet layouts of the transport stream, the AAC input modes).
const ParserConstructor kCandidates[] = {
    CreateFileMpegTsBdav,        // 1  MpegTs, 4 bytes before each 188-byte packet
    //                              2  Cdxa
    //                              3  Dcp
    //                              4  Dpg
    CreateFileDvDif,             // 5  DvDif
    //                              6  Dvdv
    //                              7  Dxw
    //                              8  Flv
    //                              9  Gxf
    //                              10 Ism
    //                              11 Ivf
    //                              12 Lxf
    //                              13 Mk
    //                              14 Mpeg4
    //                              15 MpegPs
    CreateFileMpegTs,            // 16 MpegTs
    CreateFileMpegTs188Plus16,   // 17 MpegTs, 16 bytes after each 188-byte packet
    //                              18 Mxf, 19 Nut, 20 Ogg, 21 P2_Clip, 22 Riff, 23 Rm,
    //                              24 SequenceInfo, 25 Skm, 26 Swf, 27 Wm, 28 Xdcam_Clip,
    //                              29 Avc, 30 AvsV, 31 Dirac, 32 Flic, 33 H263, 34 Mpeg4v,
    //                              35 Mpegv, 36 Vc1, 37 Y4m, 38 Aac (ADIF, mode 3),
    //                              39 Aac (ADTS, mode 4), 40 Ac3, 41 Aes3, 42 Als, 43 Amr,
    //                              44 Amv, 45 Ape, 46 Au, 47 Dts, 48 Flac, 49 ImpulseTracker,
    //                              50 La, 51 Midi, 52 Module, 53 Mpc, 54 MpcSv8, 55 Mpega,
    //                              56 Rkau, 57 ScreamTracker3, 58 Tak, 59 Tta, 60 TwinVQ,
    //                              61 Wvpk, 62 ExtendedModule, 63 N19, 64 OtherText, 65 Bmp,
    //                              66 Gif, 67 Ico, 68 Jpeg, 69 Png, 70 Tiff, 71 Tga, 72 7z,
    //                              73 Ace, 74 Bzip2, 75 Elf, 76 Gzip, 77 Iso9660, 78 Mz,
    //                              79 Rar, 80 Tar, 81 Zip, 82 Other
};

}  // namespace

File__MultipleParsing::File__MultipleParsing() {
    Candidates.reserve(sizeof(kCandidates) / sizeof(kCandidates[0]));
    for (ParserConstructor create : kCandidates) Candidates.emplace_back(create());
}

File__MultipleParsing::~File__MultipleParsing() {
    for (std::unique_ptr<File__Analyze>& candidate : Candidates) candidate.reset();
    Candidates.clear();
}

std::unique_ptr<File__Analyze> File__MultipleParsing::TakeSoleCandidate() {
    if (Candidates.size() != 1) return nullptr;
    std::unique_ptr<File__Analyze> sole = std::move(Candidates.front());
    Candidates.clear();
    return sole;
}

void File__MultipleParsing::PrepareInput() {
    for (std::unique_ptr<File__Analyze>& candidate : Candidates) {
        // The tables are lent, not handed over: every candidate writes into the same
        // description, the one this parser was given.
        candidate->AttachStreamStore(PerFileConfig, StreamValues, StreamExtras);
        candidate->InputFileName = InputFileName;
        candidate->StartInput(TotalFileSize);
    }
}

void File__MultipleParsing::ResetAfterSeek() {
    for (std::unique_ptr<File__Analyze>& candidate : Candidates) candidate->DropSyncAfterSeek();
}

void File__MultipleParsing::FinalizeStreamFields() {
    // A candidate that was finished already (at the end of the input) has said all it
    // had to say; finishing it twice would announce the end of its parse twice.
    if (Candidates.size() == 1 && !Candidates.front()->StatusBits[IsFinished])
        Candidates.front()->FinalizeInput();
}

void File__MultipleParsing::DropCandidate(size_t index) {
    Candidates[index].reset();
    Candidates.erase(Candidates.begin() + static_cast<std::ptrdiff_t>(index));
}

void File__MultipleParsing::AlignCandidate(File__Analyze& candidate, uint64_t chunkOffset) {
    // After sequential chunks a candidate's next byte is where this chunk starts. When
    // the input jumped (the per-file object repositions only this parser), what the
    // candidate holds belongs to another place and the chunk to a new one.
    if (SatAdd(candidate.BufferFileOffset, candidate.HeldBytes) == chunkOffset) return;
    if (candidate.HeldBytes != 0) candidate.ReleaseBuffer();
    candidate.BufferFileOffset = chunkOffset;
}

void File__MultipleParsing::TakeOverSoleStatus() {
    const File__Analyze& sole = *Candidates.front();
    for (ParserStatusBit bit : {IsAccepted, IsFilled, IsUpdated, IsFinished}) {
        if (sole.StatusBits[bit] && !StatusBits[bit]) StatusBits[bit] = true;
    }
    if (sole.SeekTarget != kNone) SeekTarget = sole.SeekTarget;
}

void File__MultipleParsing::ParseBufferChunk() {
    const uint8_t* chunk = BufferData != nullptr ? BufferData + BufferCursor : nullptr;
    const uint64_t length = chunk != nullptr ? ElementLength : 0;
    const uint64_t chunkOffset = SatAdd(BufferFileOffset, BufferCursor);
    // More bytes than announced end the input too, or the candidates would never be
    // finished while this parser is.
    const bool reachesEnd = TotalFileSize != kNone && SatAdd(BufferFileOffset, BufferLength) >= TotalFileSize;

    size_t i = 0;
    while (i < Candidates.size()) {
        File__Analyze* candidate = Candidates[i].get();
        AlignCandidate(*candidate, chunkOffset);
        candidate->FeedBuffer(chunk, length);
        if (reachesEnd) candidate->FinalizeInput();

        if (candidate->StatusBits[IsFinished] && !candidate->StatusBits[IsAccepted]) {
            DropCandidate(i);
            if (Candidates.empty()) {
                // Nobody knows this input: the fallback takes the place, prepared as
                // the others were, and sees the same chunk.
                Candidates.emplace_back(CreateFileUnknown());
                PrepareInput();
            }
            continue;
        }

        if (Candidates.size() > 1 && candidate->StatusBits[IsAccepted]) {
            std::unique_ptr<File__Analyze> winner = std::move(Candidates[i]);
            for (std::unique_ptr<File__Analyze>& other : Candidates) other.reset();
            Candidates.clear();
            Candidates.push_back(std::move(winner));
            i = 0;
        }
        if (Candidates.size() == 1) TakeOverSoleStatus();
        ++i;
    }

    // The chunk is the candidates' now; nothing of it stays here.
    ElementCursor = ElementLength;
}

}  // namespace LumoraLib
