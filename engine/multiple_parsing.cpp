// File__MultipleParsing: the candidate list and the chunk trial.
#include "engine/multiple_parsing.h"

#include "engine/parser_factory.h"
#include "util/saturating.h"

namespace LumoraLib {

namespace {


using WoxLib::SatAdd;

}  // namespace

File__MultipleParsing::File__MultipleParsing() {
    // The registry's rows with a trial position, each built with its row's settings.
    const std::vector<ParserRegistryRow> rows = ParserRegistry::TrialOrder();
    Candidates.reserve(rows.size());
    for (const ParserRegistryRow& row : rows) Candidates.emplace_back(row.Create());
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
        candidate->GivenFileName = GivenFileName;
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
