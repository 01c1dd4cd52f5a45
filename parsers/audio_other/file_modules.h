// Tracker modules: Impulse Tracker (IT), ProTracker-style modules (MOD), Scream Tracker 3 (S3M)
// and FastTracker 2 extended modules (XM), each described from its header alone.
#pragma once

#include "framework/file_analyze.h"

namespace LumoraLib {

class File_ImpulseTracker : public File__Analyze {
public:
    bool CheckLeadingSignature() override;
    void ParseBufferChunk() override;
};

class File_Module : public File__Analyze {
public:
    static constexpr uint64_t kIdOffset = 1080;
    bool CheckLeadingSignature() override;
    void ParseBufferChunk() override;
};

class File_ScreamTracker3 : public File__Analyze {
public:
    bool CheckLeadingSignature() override;
    void ParseBufferChunk() override;
};

class File_ExtendedModule : public File__Analyze {
public:
    bool CheckLeadingSignature() override;
    void ParseBufferChunk() override;
};

File__Analyze* CreateFileImpulseTracker();
File__Analyze* CreateFileModule();
File__Analyze* CreateFileScreamTracker3();
File__Analyze* CreateFileExtendedModule();

}  // namespace LumoraLib
