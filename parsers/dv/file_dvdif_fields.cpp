// File_DvDif: the stream description (fill) and the finish.
#include "engine/file_config.h"
#include "parsers/captions/file_eia608.h"
#include "parsers/dv/file_dvdif.h"

namespace LumoraLib {

namespace {

struct BitRateBand {
    double From, To;
    const char16_t* BitRate;
    const char16_t* BitRateEncoded;
};

// Bit rates a container may announce for DV25, DV50 and DV100 essence.
constexpr BitRateBand kContainerBands[] = {
    {28224000, 29376000, u"24441600", u"28800000"},
    {56448000, 58752000, u"48883200", u"57600000"},
    {112896000, 117504000, u"97766400", u"115200000"},
};

}  // namespace

void File_DvDif::CompleteStreamFields() {
    FillFieldByName(Stream_General, 0, "Format", u"DV", true);
    const uint64_t v = AddStream(Stream_Video);
    if (v == kNone) return;
    auto video = [this, v](const char* name, const WideText& value, bool replace = false) {
        FillFieldByName(Stream_Video, v, name, value, replace);
    };
    video("Format", u"DV");
    video("Codec", u"DV");
    video("Standard", VideoSystem50 ? u"PAL" : u"NTSC");
    video("BitDepth", u"8");

    switch (VideoSourceStype) {
        case 0:
        case 4:
            video("Width", u"720");
            video("Height", VideoSystem50 ? u"576" : u"480");
            break;
        case 20:
            video("Width", VideoSystem50 ? u"1440" : u"1280");
            video("Height", u"1080");
            break;
        case 21:
            video("Width", VideoSystem50 ? u"1440" : u"1280");
            video("Height", u"1035");
            break;
        case 24:
            video("Width", u"960");
            video("Height", u"720");
            break;
        default:
            break;
    }

    // 720-line streams carry one progressive picture per DIF frame at twice the frame rate
    // of the system.
    if (VideoSourceStype == 24) {
        video("FrameRate", VideoSystem50 ? u"50.000" : u"59.940");
    } else {
        video("FrameRate", VideoSystem50 ? u"25.000" : u"29.970");
    }
    video("FrameRate_Mode", u"CFR");

    if (VauxSourceControlSeen) {
        if (VideoSourceStype == 24) {
            // 720-line DVCPRO HD is progressive whatever the field flags of its packs say.
            video("ScanType", u"Progressive");
            video("Interlacement", u"Progressive");
        } else if (!(FscSeen && FspZeroSeen)) {
            if (!FrameChangeFlag) {
                video("ScanType", u"Progressive");
                video("Interlacement", u"PFF");
            } else {
                video("ScanType", u"Interlaced");
                video("Interlacement", u"Interlaced");
                const char16_t* order = FrameFieldFlag ? (FirstSecondFlag ? u"BFF" : u"TFF")
                                                       : (FirstSecondFlag ? u"Bottom field only" : u"Top field only");
                video("ScanOrder", order);
            }
        } else if (VideoSourceStype == 20 || VideoSourceStype == 21) {
            video("ScanType", u"Interlaced");
            video("Interlacement", u"Interlaced");
        }
        const WideText fourThree = WoxLib::FormatFloat64(4.0 / 3.0, 3);
        const WideText sixteenNine = WoxLib::FormatFloat64(16.0 / 9.0, 3);
        switch (Disp) {
            case 0:
            case 4:
                video("DisplayAspectRatio", fourThree, true);
                break;
            case 1:
            case 2:
                video("DisplayAspectRatio", sixteenNine, true);
                break;
            case 7:
                if (SubcodeApplicationId == 0) video("DisplayAspectRatio", sixteenNine, true);
                if (SubcodeApplicationId == 7) video("DisplayAspectRatio", fourThree, true);
                break;
            default:
                break;
        }
    }

    if (FscSeen) {
        video("Colorimetry", u"4:2:2");
    } else if (VideoSourceStype == 0) {
        video("Colorimetry", !VideoSystem50 ? u"4:1:1" : (Apt == 0 ? u"4:2:0" : u"4:1:1"));
    }

    // The stream's fixed rate: the bytes of one DIF frame (all its channels) per second. DVCPRO
    // HD runs at 115.2 Mbit/s (1000/1001 of it in 60 Hz systems): four channels per frame at
    // 1080 lines, two at 720 lines with twice the frames.
    if (FrameSizeTheory != 0) {
        double rate = static_cast<double>(FrameSizeTheory) * (Analysis.Dsf ? 25.0 : 29.97002997002997) * 8;
        if (FscSeen) rate *= FspZeroSeen ? 4 : 2;
        if (VideoSourceStype == 24) rate *= 2;
        if (rate != 0) {
            if (!IsNestedParser) {
                FillFieldByName(Stream_General, 0, "OverallBitRate", WoxLib::FormatFloat64(rate, 0));
            } else {
                video("BitRate_Encoded", WoxLib::FormatFloat64(rate, 0));
            }
            const WideText payload = WoxLib::FormatFloat64(rate * 134 / 150 * 76 / 80, 0);
            // DVCPRO HD runs at its fixed rate; other four-channel streams give their ceiling.
            video(FscSeen && FspZeroSeen && !IsHighDefinition() ? "BitRate_Maximum" : "BitRate", payload);
        }
    }

    const bool audioDisabled = PerFileConfig != nullptr && PerFileConfig->GetDvDifDisableAudioIfIsInContainer();
    if (!audioDisabled) {
        for (const AudioStreamFields& fields : AudioStreams) {
            const uint64_t a = AddStream(Stream_Audio);
            if (a == kNone) break;
            for (const auto& [name, value] : fields) FillFieldByName(Stream_Audio, a, name, value, true);
            FillFieldByName(Stream_Audio, a, "BitRate_Encoded", u"0");
        }
    }

    if (BitRateHint != 0 && GetFieldByName(Stream_Video, v, "BitRate").empty()) {
        for (const BitRateBand& band : kContainerBands) {
            if (BitRateHint >= band.From && BitRateHint <= band.To) {
                video("BitRate", band.BitRate);
                video("BitRate_Encoded", band.BitRateEncoded);
                break;
            }
        }
    }

    video("Encoded_Library_Settings", CameraSettingsText);

    if (FscSeen || IsHighDefinition()) {
        if (FspZeroSeen || IsHighDefinition()) {
            FillFieldByName(Stream_General, 0, "Format_Commercial_IfAny", u"DVCPRO HD");
            video("Format_Commercial_IfAny", u"DVCPRO HD");
            video("BitDepth", u"10", true);
        } else {
            FillFieldByName(Stream_General, 0, "Format_Commercial_IfAny", u"DVCPRO 50");
            video("Format_Commercial_IfAny", u"DVCPRO 50");
            video("BitRate_Mode", u"CBR");
        }
    } else {
        // The header's application ID says DVCPRO (1); consumer recorders write 0. The audio
        // LF bit cannot tell them apart: camcorders lock their audio too.
        const bool dvcpro = Apt == 1 || (Apt != kNoValue && Apt != 0 &&
                                         GetFieldByName(Stream_Video, v, "Standard") == u"PAL" &&
                                         GetFieldByName(Stream_Video, v, "Colorimetry") == u"4:1:1");
        if (dvcpro) {
            FillFieldByName(Stream_General, 0, "Format_Commercial_IfAny", u"DVCPRO");
            video("Format_Commercial_IfAny", u"DVCPRO");
        }
        video("BitRate_Mode", u"CBR");
    }

    if (TimeCodeFirstMs != kNoTimeCode) {
        const WideText delay = WoxLib::FormatUInt64(TimeCodeFirstMs);
        video("Delay", delay);
        video("Delay_Source", u"Stream");
        const uint64_t audioCount = CountStreamsOrFields(Stream_Audio, kNone);
        for (uint64_t a = 0; a < audioCount; ++a) {
            FillFieldByName(Stream_Audio, a, "Delay", delay);
            FillFieldByName(Stream_Audio, a, "Delay_Source", u"Stream");
        }
    }

    for (auto& decoder : CaptionParsers) {
        if (!decoder || !decoder->StatusBits[IsAccepted]) continue;
        FinishSubParserAtEnd(decoder.get());
        const uint64_t textCount = decoder->CountStreamsOrFields(Stream_Text, kNone);
        for (uint64_t t = 0; t < textCount; ++t) {
            const uint64_t pos = AddStream(Stream_Text);
            if (pos == kNone) break;
            MergeStream(decoder.get(), Stream_Text, t, pos, false);
            FillFieldByName(Stream_Text, pos, "ID", decoder->GetFieldByName(Stream_Text, t, "ID"), true);
        }
    }
}

void File_DvDif::WriteSummaryField(const WideText& name, const WideText& value) {
    const std::string key = name.EncodeUtf8();
    FillFieldByName(Stream_Video, 0, key.c_str(), value, true);
    // Summary values are for the program that asked for the analysis, not for the report.
    if (StreamExtras == nullptr || (*StreamExtras)[Stream_Video].empty()) return;
    StreamExtraFields& extras = (*StreamExtras)[Stream_Video][0];
    const size_t row = extras.FindRow(name, 0);
    if (row != StreamExtraFields::npos) {
        extras[row].AccessItem(static_cast<size_t>(FieldInfoKind::Options)) = u"N NT";
    }
}

void File_DvDif::FinalizeStreamFields() {
    // A container may finish its sub-parser again: the last frame and the summary are
    // produced once.
    if (FinishDone) return;
    FinishDone = true;

    if (!RecordedDateText.empty()) {
        WideText value = RecordedDateText;
        if (RecordedTimeText.size() > 4) {
            value += u' ';
            value += RecordedTimeText;
        }
        if (CountStreamsOrFields(Stream_General, kNone) == 0) AddStream(Stream_General);
        FillFieldByName(Stream_General, 0, "Recorded_Date", value, true);
    }

    if (!AnalysisOption()) return;
    StatusBits[IsFinished] = true;
    Analysis.AnalyseFrame(*PerFileConfig, true);
    const std::vector<DvSummaryField> fields = Analysis.FinalizeAnalysis(*PerFileConfig);
    if (fields.empty()) return;
    if (CountStreamsOrFields(Stream_Video, kNone) == 0) AddStream(Stream_Video);
    for (const DvSummaryField& field : fields) WriteSummaryField(field.first, field.second);
    // A raw stream analysed to its end has exactly the frames the analysis counted; an estimate
    // from the size and one frame's rate is wrong on a tape that joins 625/50 and 525/60 parts.
    // In a container its packets give the count.
    if (!IsNestedParser && InputSeenToEnd()) {
        for (const DvSummaryField& field : fields)
            if (field.first == u"FrameCount_Speed" && field.second != u"0")
                FillFieldByName(Stream_Video, 0, "FrameCount", field.second, true);
    }
}

}  // namespace LumoraLib
