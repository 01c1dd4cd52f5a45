// File_ApeTag: an APE tag of version 1 or 2 (optional header, items, footer).
#pragma once

#include <string>

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_ApeTag : public File__Analyze {
public:
    File_ApeTag();
    // The tag's size in bytes, when the creator knows it; else the first buffer is the tag.
    uint64_t TagSize = kNone;

    void ParseTag(const uint8_t* data, uint64_t size);

protected:
    void ParseBufferChunk() override;

private:
    void ReadItem(const std::string& key, const WoxLib::WideText& value);
};

File__Analyze* CreateFileApeTag();

}  // namespace LumoraLib
