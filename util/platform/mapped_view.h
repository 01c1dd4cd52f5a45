// A read-only view of part of a file mapped into memory, for a reader that goes through a long
// file in order: its bytes are read where the system keeps them, without a copy.
//
// A mapped page whose bytes the file no longer holds (the file was cut shorter, or the device
// failed) cannot be read: the system answers with a fault that would end the process. While a
// view is mapped, a guard installed once for the whole process answers such a fault inside the
// view by putting a page of zeros in its place and marking the view faulted; a fault anywhere
// else goes on to the handler the guard replaced. So a reader of a view that found it faulted
// knows that some of the bytes it was given were zeros, not the file's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/platform/file_system.h"

namespace WoxLib::Platform {

class MappedView {
public:
    MappedView() = default;
    ~MappedView() { Unmap(); }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    // The size views start at: a file offset given to Map is rounded down to a multiple of it.
    static uint64_t Granularity();
    // Views that start at a multiple of this file offset are read faster (the system may map
    // them in larger blocks).
    static uint64_t PreferredAlignment();

    // Maps length bytes of the file from offset (a multiple of Granularity), the pages read in
    // at once, in place of what the view held. False when the system cannot map them, or when
    // no more views can be guarded (the view is then empty).
    bool Map(FileHandle handle, uint64_t offset, size_t length);
    // Empties the view.
    void Unmap();

    bool IsMapped() const { return data_ != nullptr; }
    const uint8_t* Data() const { return data_; }
    uint64_t Offset() const { return offset_; }
    size_t Length() const { return length_; }
    // Whether a page of the view could not be read since it was mapped (its bytes read as zeros).
    bool Faulted() const;

private:
    const uint8_t* data_ = nullptr;
    uint64_t offset_ = 0;
    size_t length_ = 0;
    int slot_ = -1;
};

}  // namespace WoxLib::Platform
