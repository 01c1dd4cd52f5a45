// File__MultipleParsing: finds the parser of an input that arrives in chunks and cannot
// be read again, by feeding every chunk to one instance of most parser classes at once.
//
// Candidates that reject the input are destroyed at once; the first candidate found
// accepted right after it was fed wins and every other candidate is destroyed in the same
// call. When every candidate has rejected, a File_Unknown takes the empty place. All
// candidates write into the multi-parser's own stream tables (the per-file object's
// description), so the winner's streams need no copying when it is handed over.
//
// The per-file object that made it feeds it chunk by chunk; after each chunk, once
// IsAccepted is set here, it takes the winner with TakeSoleCandidate and destroys this
// object.
#pragma once

#include <memory>
#include <vector>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File__MultipleParsing : public File__Analyze {
public:
    // Builds the candidate list (none of them prepared yet).
    File__MultipleParsing();
    // Destroys every candidate still held, in order.
    ~File__MultipleParsing() override;

    // When exactly one candidate is left: hands it over (the list becomes empty).
    // Otherwise nothing changes and the result is empty.
    std::unique_ptr<File__Analyze> TakeSoleCandidate();

    // The candidates in trial order, owned here until handed over.
    std::vector<std::unique_ptr<File__Analyze>> Candidates;

    // Prepares every candidate on this parser's configuration, stream tables, file name
    // and size.
    void PrepareInput() override;
    // Every candidate drops its sync as after a jump.
    void ResetAfterSeek() override;
    // Hands the chunk to the candidates and settles who stays.
    void ParseBufferChunk() override;
    // Finishes the sole candidate, if there is one.
    void FinalizeStreamFields() override;

private:
    // Destroys candidate `index` and closes the gap.
    void DropCandidate(size_t index);
    // Puts the candidate in this parser's frame of reference before it is fed
    // `chunkOffset`: bytes it holds from before a jump are dropped.
    void AlignCandidate(File__Analyze& candidate, uint64_t chunkOffset);
    // Copies the sole candidate's status bits (set only) and seek target.
    void TakeOverSoleStatus();
};

}  // namespace LumoraLib
