// The rows of the parser registry: the one place where a parser class joins the engine.
// The factory by name, the probe order and the candidate list of the trial of every
// parser at once are all read from this table.
//
// One row per line, sorted by probe position; rows that are not probed come last, by
// trial position. A parser that is not built yet keeps its row as a comment line with
// both of its positions, so adding a parser is turning its line into code (with the
// read size it wants) and adding its header below. Positions never move: a row
// without a position in an order (0) is simply not part of it.
//
// Columns: factory name (null: reached by no name), probe position, trial position,
// constructor (which applies the row's settings), bytes per read (0: the default).
#include "engine/parser_factory.h"

#include "framework/file_unknown.h"
#include "parsers/audio/file_aac.h"
#include "parsers/audio/file_ac3.h"
#include "parsers/audio/file_adpcm.h"
#include "parsers/audio/file_amr.h"
#include "parsers/audio/file_aes3.h"
#include "parsers/audio/file_dolbye.h"
#include "parsers/audio/file_dts.h"
#include "parsers/audio/file_mpega.h"
#include "parsers/audio/file_pcm.h"
#include "parsers/audio_other/file_ape.h"
#include "parsers/audio_other/file_au.h"
#include "parsers/audio_other/file_flac.h"
#include "parsers/audio_other/file_lossless_headers.h"
#include "parsers/audio_other/file_modules.h"
#include "parsers/audio_other/file_mpc.h"
#include "parsers/audio_other/file_speex.h"
#include "parsers/audio_other/file_tak.h"
#include "parsers/audio_other/file_twinvq.h"
#include "parsers/audio_other/file_vorbis.h"
#include "parsers/audio_other/file_wvpk.h"
#include "parsers/captions/file_ancillary.h"
#include "parsers/captions/file_cdp.h"
#include "parsers/captions/file_dtvcc_transport.h"
#include "parsers/captions/file_dvb_subtitle.h"
#include "parsers/captions/file_eia608.h"
#include "parsers/captions/file_cmml.h"
#include "parsers/captions/file_eia708.h"
#include "parsers/captions/file_kate.h"
#include "parsers/captions/file_n19.h"
#include "parsers/captions/file_other_text.h"
#include "parsers/captions/file_pgs.h"
#include "parsers/captions/file_rle.h"
#include "parsers/captions/file_scc.h"
#include "parsers/captions/file_scte20.h"
#include "parsers/captions/file_teletext.h"
#include "parsers/containers/file_amv.h"
#include "parsers/containers/file_cdxa.h"
#include "parsers/containers/file_dpg.h"
#include "parsers/containers/file_flv.h"
#include "parsers/containers/file_ivf.h"
#include "parsers/containers/file_mk.h"
#include "parsers/containers/file_nut.h"
#include "parsers/containers/file_ogg.h"
#include "parsers/containers/file_riff.h"
#include "parsers/containers/file_rm.h"
#include "parsers/containers/file_skm.h"
#include "parsers/containers/file_swf.h"
#include "parsers/containers/file_wm.h"
#include "parsers/dv/file_dvdif.h"
#include "parsers/misc/file_bmp.h"
#include "parsers/misc/file_dpx.h"
#include "parsers/misc/file_exr.h"
#include "parsers/misc/file_gif.h"
#include "parsers/misc/file_ico.h"
#include "parsers/misc/file_jpeg.h"
#include "parsers/misc/file_png.h"
#include "parsers/misc/file_tga.h"
#include "parsers/misc/file_tiff.h"
#include "parsers/video/file_avc.h"
#include "parsers/video/file_avsv.h"
#include "parsers/video/file_dirac.h"
#include "parsers/video/file_h263.h"
#include "parsers/video/file_mpeg4v.h"
#include "parsers/mpeg4/file_mpeg4.h"
#include "parsers/packages/file_bdmv.h"
#include "parsers/packages/file_package_xml.h"
#include "parsers/mpegsys/file_mpegps.h"
#include "parsers/packages/file_dvdv.h"
#include "parsers/mpegsys/file_mpegts.h"
#include "parsers/mxf/file_mxf.h"
#include "parsers/mxf/file_gxf.h"
#include "parsers/mxf/file_lxf.h"
#include "parsers/misc/file_archives.h"
#include "parsers/misc/file_executables.h"
#include "parsers/misc/file_iso9660.h"
#include "parsers/misc/file_other.h"
#include "parsers/misc/file_zip.h"
#include "parsers/tags/file_apetag.h"
#include "parsers/tags/file_id3.h"
#include "parsers/tags/file_id3v2.h"
#include "parsers/tags/file_lyrics3.h"
#include "parsers/tags/file_vorbiscom.h"
#include "parsers/video/file_flic.h"
#include "parsers/video/file_fraps.h"
#include "parsers/video/file_mpegv.h"
#include "parsers/video/file_theora.h"
#include "parsers/video/file_vc1.h"
#include "parsers/video/file_vc3.h"
#include "parsers/video/file_vp8.h"
#include "parsers/video/file_y4m.h"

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
// A raw DIF stream is scanned as it is read: 144,000 bytes (12 whole DIF sequences, one 625/50
// frame) stay in the processor's second-level cache between the copy and the scan.
constexpr uint64_t kDifRead = 144000;
// MXF elements are waited for whole: large reads keep the held tail a small part of each.
constexpr uint64_t kMxfRead = 1048576;

}  // namespace

const std::vector<ParserRegistryRow>& ParserRegistry::BuiltInRows() {
    static const std::vector<ParserRegistryRow> rows = {
      // name            probe trial constructor              read size
        {u"Bdav",         1,   1,   CreateFileMpegTsBdav,       kTransportRead192}, // 4 bytes before each 188-byte packet
        {u"Bdmv",         2,   0,   CreateFileBdmv,             0},
        {u"Cdxa",         3,   2,   CreateFileCdxa,             0},
        {u"Dcp",          4,   3,   CreateFileDcp,              0},
        {u"DvDif",        5,   5,   CreateFileDvDif,            kDifRead},
        {u"Dvdv",         6,   6,   CreateFileDvdv,             0},
        {u"Dxw",          7,   7,   CreateFileDxw,              0},
        {u"Flv",          8,   8,   CreateFileFlv,              0},
        {u"Gxf",          9,   9,   CreateFileGxf,              0},
        {u"Ism",          10,  10,  CreateFileIsm,              0},
        {u"Ivf",          11,  11,  CreateFileIvf,              0},
        {u"Lxf",          12,  12,  CreateFileLxf,              0},
        {u"Mk",           13,  13,  CreateFileMk,               0},
        {u"Mpeg4",        14,  14,  CreateFileMpeg4,            kDvRead},           // whole DV frames per read
        {u"MpegPs",       15,  15,  CreateFileMpegPs,           0},
        {u"MpegTs",       16,  16,  CreateFileMpegTs,           kTransportRead188},
        {u"Mxf",          17,  18,  CreateFileMxf,              kMxfRead},
        {u"Nut",          18,  19,  CreateFileNut,              0},
        {u"Ogg",          19,  20,  CreateFileOgg,              0},
        {u"P2_Clip",      20,  21,  CreateFileP2_Clip,          0},
        {u"Riff",         21,  22,  CreateFileRiff,             0},
        {u"Rm",           22,  23,  CreateFileRm,               0},
        {u"SequenceInfo", 23,  24,  CreateFileSequenceInfo,     0},
        {u"Skm",          24,  25,  CreateFileSkm,              0},
        {u"Swf",          25,  26,  CreateFileSwf,              0},
        {nullptr,         26,  17,  CreateFileMpegTs188Plus16,  kTransportRead204}, // 16 bytes after each 188-byte packet
        {u"Wm",           27,  27,  CreateFileWm,               0},
        {u"Xdcam_Clip",   28,  28,  CreateFileXdcam_Clip,       0},
        {u"Dpg",          29,  4,   CreateFileDpg,              0},
        {u"Avc",          30,  29,  CreateFileAvc,              0},
        {u"AvsV",         31,  30,  CreateFileAvsV,             0},
        {u"Dirac",        32,  31,  CreateFileDirac,            0},
        {u"Flic",         33,  32,  CreateFileFlic,             0},
        {u"H263",         34,  33,  CreateFileH263,             0},
        {u"Mpeg4v",       35,  34,  CreateFileMpeg4v,           0},
        {u"Mpegv",        36,  35,  CreateFileMpegv,            0},
        {u"Vc1",          37,  36,  CreateFileVc1,              0},
        {u"Vc3",          38,  0,   CreateFileVc3,              0},
        {u"Y4m",          39,  37,  CreateFileY4m,              0},
        {nullptr,         40,  0,   CreateFileAac,              0},                 // its own mode, which finds the stream form
        {u"Ac3",          41,  40,  CreateFileAc3,              0},
        {u"Aes3",         42,  41,  CreateFileAes3,             0},
        {u"Als",          43,  42,  CreateFileAls,              0},
        {u"Amr",          44,  43,  CreateFileAmr,              0},
        {u"Amv",          45,  44,  CreateFileAmv,              0},
        {u"Ape",          46,  45,  CreateFileApe,              0},
        {u"Au",           47,  46,  CreateFileAu,               0},
        {u"Dts",          48,  47,  CreateFileDts,              0},
        {u"DolbyE",       49,  0,   CreateFileDolbyE,           0},
        {u"Flac",         50,  48,  CreateFileFlac,             0},
        {u"It",           51,  49,  CreateFileImpulseTracker,   0},
        {u"La",           52,  50,  CreateFileLa,               0},
      //{u"Midi",         53,  51,  CreateFileMidi,             0},
        {u"Mod",          54,  52,  CreateFileModule,           0},
        {u"Mpc",          55,  53,  CreateFileMpc,              0},
        {nullptr,         56,  54,  CreateFileMpcSv8,           0},
        {u"Mpega",        57,  55,  CreateFileMpega,            0},
        {u"Rkau",         58,  56,  CreateFileRkau,             0},
        {u"Tak",          59,  58,  CreateFileTak,              0},
        {u"S3m",          60,  57,  CreateFileScreamTracker3,   0},
        {u"Tta",          61,  59,  CreateFileTta,              0},
        {u"TwinVQ",       62,  60,  CreateFileTwinVQ,           0},
        {u"Wvpk",         63,  61,  CreateFileWvpk,             0},
        {u"Xm",           64,  62,  CreateFileExtendedModule,   0},
        {u"N19",          65,  63,  CreateFileN19,              0},
        {u"SCC",          66,  0,   CreateFileScc,              0},
        {u"OtherText",    67,  64,  CreateFileOtherText,        0},
        {u"Bmp",          68,  65,  CreateFileBmp,              0},
        {u"Dpx",          69,  0,   CreateFileDpx,              0},
        {u"Gif",          70,  66,  CreateFileGif,              0},
        {u"Ico",          71,  67,  CreateFileIco,              0},
        {u"Jpeg",         72,  68,  CreateFileJpeg,             0},
        {u"Png",          73,  69,  CreateFilePng,              0},
        {u"Tiff",         74,  70,  CreateFileTiff,             0},
        {u"Tga",          75,  71,  CreateFileTga,              0},
        {u"Ace",          76,  73,  CreateFileAce,              0},
        {u"7z",           77,  72,  CreateFile7z,               0},
        {u"Bzip2",        78,  74,  CreateFileBzip2,            0},
        {u"Elf",          79,  75,  CreateFileElf,              0},
        {u"Gzip",         80,  76,  CreateFileGzip,             0},
        {u"Iso9660",      81,  77,  CreateFileIso9660,          0},
        {u"Mz",           82,  78,  CreateFileMz,               0},
        {u"Rar",          83,  79,  CreateFileRar,              0},
        {u"Tar",          84,  80,  CreateFileTar,              0},
        {u"Zip",          85,  81,  CreateFileZip,              0},
        {u"Other",        86,  82,  CreateFileOther,            0},
        {nullptr,         87,  0,   CreateFileUnknown,          0},                 // accepts whatever can be read
        // Not probed: candidates of the trial, or reached by name only.
        {u"Aac",          0,   38,  CreateFileAacAdif,          0},                 // ADIF mode (3)
        {nullptr,         0,   39,  CreateFileAacAdts,          0},                 // ADTS mode (4)
        {u"CEA-608",      0,   0,   CreateFileEia608,           0},
        {u"EIA-608",      0,   0,   CreateFileEia608,           0},
        {u"EIA-708",      0,   0,   CreateFileEia708,           0},                 // for caption carriers
        {u"Ancillary",    0,   0,   CreateFileAncillary,        0},                 // for containers with ancillary data
        {u"Cdp",          0,   0,   CreateFileCdp,              0},                 // for containers with caption packets
        {u"DtvccTransport", 0, 0,   CreateFileDtvccTransport,   0},                 // for video parsers with cc_data
        {u"Scte20",       0,   0,   CreateFileScte20,           0},                 // for video parsers with SCTE 20 data
        {u"Kate",         0,   0,   CreateFileKate,             0},                 // for Ogg
        {u"Cmml",         0,   0,   CreateFileCmml,             0},                 // for Ogg
        {u"DvbSubtitle",  0,   0,   CreateFileDvbSubtitle,      0},                 // for program streams
        {u"Pgs",          0,   0,   CreateFilePgs,              0},                 // for program streams
        {u"Rle",          0,   0,   CreateFileRle,              0},                 // for program streams
        {u"Teletext",     0,   0,   CreateFileTeletext,         0},                 // for program streams
        {u"Exr",          0,   0,   CreateFileExr,              0},
        {u"Pcm",          0,   0,   CreateFilePcm,              0},                 // for containers that know the codec
        {u"Adpcm",        0,   0,   CreateFileAdpcm,            0},                 // for containers that know the codec
        {u"Ps2Audio",     0,   0,   CreateFilePs2Audio,         0},                 // for program streams
        {u"Vorbis",       0,   0,   CreateFileVorbis,           0},                 // for Ogg streams
        {u"Speex",        0,   0,   CreateFileSpeex,            0},                 // for Ogg streams
        {u"Celt",         0,   0,   CreateFileCelt,             0},                 // for Ogg streams
        {u"Id3v2",        0,   0,   CreateFileId3v2,            0},                 // for containers with ID3 chunks
        {u"Id3",          0,   0,   CreateFileId3,              0},                 // for containers with ID3v1 tags
        {u"ApeTag",       0,   0,   CreateFileApeTag,           0},                 // for the tag helper
        {u"Lyrics3",      0,   0,   CreateFileLyrics3,          0},                 // for the tag helper
        {u"Lyrics3v2",    0,   0,   CreateFileLyrics3v2,        0},                 // for the tag helper
        {u"VorbisCom",    0,   0,   CreateFileVorbisCom,        0},                 // for FLAC, Ogg and Matroska
        {u"Vp8",          0,   0,   CreateFileVp8,              0},                 // for Matroska
        {u"Fraps",        0,   0,   CreateFileFraps,            0},                 // for AVI
        {u"Lagarith",     0,   0,   CreateFileLagarith,         0},                 // for AVI
        {u"Theora",       0,   0,   CreateFileTheora,           0},                 // for Ogg
    };
    return rows;
}

}  // namespace LumoraLib
