// The rows of the parser registry: the one place where a parser class joins the engine.
//
// Rows are listed in probe order; rows reached only by name come last. A parser that is
// not built yet has no row (its place is kept by the comment line), and the probe
// positions of the others stay as they are, so adding a parser is adding its line and
// its header here.
#include "engine/parser_factory.h"

#include "framework/file_unknown.h"
#include "parsers/audio/file_pcm.h"
#include "parsers/captions/file_eia608.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/mpegsys/file_mpegts.h"

namespace LumoraLib {

File__Analyze* CreateFileUnknown() { return new File_Unknown(); }

namespace {

// Reads of whole packets or frames, so that no read ends inside one.
constexpr uint64_t kTransportRead188 = 188 * 1024;
constexpr uint64_t kTransportRead192 = 192 * 1024;
constexpr uint64_t kTransportRead204 = 204 * 1024;
// 1,440,000 bytes hold a whole number of DIF blocks (80 bytes) and of frames of every
// DV25 and DV50 system (120,000 / 144,000 / 240,000 / 288,000 bytes).
constexpr uint64_t kDvRead = 1440000;

}  // namespace

const std::vector<ParserRegistryRow>& ParserRegistry::BuiltInRows() {
    static const std::vector<ParserRegistryRow> rows = {
        // name             probe  constructor                 read size
        {u"Bdav",           1,     CreateFileMpegTsBdav,       kTransportRead192},
        //                  2      Bdmv
        //                  3      Cdxa
        //                  4      Dcp
        {u"DvDif",          5,     CreateFileDvDif,            kDvRead},
        //                  6      Dvdv
        //                  7      Dxw
        //                  8      Flv
        //                  9      Gxf
        //                  10     Ism
        //                  11     Ivf
        //                  12     Lxf
        //                  13     Mk
        //                  14     Mpeg4
        //                  15     MpegPs
        {u"MpegTs",         16,    CreateFileMpegTs,           kTransportRead188},
        //                  17     Mxf
        //                  18     Nut
        //                  19     Ogg
        //                  20     P2_Clip
        //                  21     Riff
        //                  22     Rm
        //                  23     SequenceInfo
        //                  24     Skm
        //                  25     Swf
        {nullptr,           26,    CreateFileMpegTs188Plus16,  kTransportRead204},
        //                  27 Wm, 28 Xdcam_Clip, 29 Dpg, 30 Avc, 31 AvsV, 32 Dirac,
        //                  33 Flic, 34 H263, 35 Mpeg4v, 36 Mpegv, 37 Vc1, 38 Vc3, 39 Y4m,
        //                  40 Aac (default mode; the name "Aac" selects ADIF), 41 Ac3,
        //                  42 Aes3, 43 Als, 44 Amr, 45 Amv, 46 Ape, 47 Au, 48 Dts,
        //                  49 DolbyE, 50 Flac, 51 It, 52 La, 53 Midi, 54 Mod, 55 Mpc,
        //                  56 MpcSv8 (no name), 57 Mpega, 58 Rkau, 59 Tak, 60 S3m,
        //                  61 Tta, 62 TwinVQ, 63 Wvpk, 64 Xm, 65 N19, 66 SCC,
        //                  67 OtherText, 68 Bmp, 69 Dpx, 70 Gif, 71 Ico, 72 Jpeg,
        //                  73 Png, 74 Tiff, 75 Tga, 76 Ace, 77 7z, 78 Bzip2, 79 Elf,
        //                  80 Gzip, 81 Iso9660, 82 Mz, 83 Rar, 84 Tar, 85 Zip, 86 Other
        {nullptr,           87,    CreateFileUnknown,          0},
        // Reached by name only (also Exr).
        {u"CEA-608",        0,     CreateFileEia608,           0},
        {u"EIA-608",        0,     CreateFileEia608,           0},
        {u"Pcm",            0,     CreateFilePcm,              0},
    };
    return rows;
}

}  // namespace LumoraLib
