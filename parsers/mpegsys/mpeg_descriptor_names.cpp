// Name tables of the MPEG system parsers.
#include "parsers/mpegsys/mpeg_descriptor_names.h"

#include <array>
#include <string>

namespace LumoraLib {

namespace {

// Turns numeric codes from broadcast streams into fixed texts, and registration identifiers also
// into a stream kind. Codes are looked up in constant tables of inclusive ranges or in lists
// indexed by the code itself. Names that carry a running number are built once, on first use, into
// static string arrays. The lookup functions at the end hand out pointers into this static
// storage, so callers neither free nor copy them. An unmatched genre or service type gives the
// reserved text, while the other name lookups give an empty string, so no lookup returns null.
constexpr const char* kReserved = "reserved for future use";

// Genres by level 1 (0x1 to 0xB), each list indexed by level 2.
struct GenreGroup {
    // Points at one of the constant lists below; the group owns nothing.
    const char* const* Names;
    // Bounds the index into Names. The lists differ in length, so it must be compared before each
    // access.
    uint8_t Count;
};

// The position is the level 2 value, so entries cannot be reordered or dropped without renaming
// the ones after them. Entry 0 names the genre as a whole.
constexpr const char* kMovie[] = {"movie/drama", "detective/thriller", "adventure/western/war",
                                  "science fiction/fantasy/horror", "comedy", "soap/melodrama/folkloric",
                                  "romance", "serious/classical/religious/historical movie/drama",
                                  "adult movie/drama"};
constexpr const char* kNews[] = {"news/current affairs", "news/weather report", "news magazine", "documentary",
                                 "discussion/interview/debate"};
constexpr const char* kShow[] = {"show/game show", "game show/quiz/contest", "variety show", "talk show"};
constexpr const char* kSports[] = {"sports", "special events", "sports magazines", "football/soccer",
                                   "tennis/squash", "team sports (excluding football)", "athletics",
                                   "motor sport", "water sport", "winter sports", "equestrian", "martial sports"};
constexpr const char* kChildren[] = {"children's/youth programmes", "pre-school children's programmes",
                                     "entertainment programmes for 6 to 14", "entertainment programmes for 10 to 16",
                                     "informational/educational/school programmes", "cartoons/puppets"};
constexpr const char* kMusic[] = {"music/ballet/dance", "rock/pop", "serious music/classical music",
                                  "folk/traditional music", "jazz", "musical/opera", "ballet"};
constexpr const char* kArts[] = {"arts/culture (without music)", "performing arts", "fine arts", "religion",
                                 "popular culture/traditional arts", "literature", "film/cinema",
                                 "experimental film/video", "broadcasting/press", "new media",
                                 "arts/culture magazines", "fashion"};
constexpr const char* kSocial[] = {"social/political issues/economics", "magazines/reports/documentary",
                                   "economics/social advisory", "remarkable people"};
constexpr const char* kEducation[] = {"education/science/factual topics", "nature/animals/environment",
                                      "technology/natural sciences", "medicine/physiology/psychology",
                                      "foreign countries/expeditions", "social/spiritual sciences",
                                      "further education", "languages"};
constexpr const char* kLeisure[] = {"leisure hobbies", "tourism/travel", "handicraft", "motoring",
                                    "fitness and health", "cooking", "advertisement/shopping", "gardening"};
constexpr const char* kSpecial[] = {"original language", "black and white", "unpublished", "live broadcast"};

// Takes the list by reference to array, so the compiler deduces N and the count follows when an
// entry is added or removed.
template <size_t N>
constexpr GenreGroup Group(const char* const (&names)[N]) {
    // The cast fits because level 2 is a nibble, so a useful list has far fewer than 256 entries.
    return {names, static_cast<uint8_t>(N)};
}

// Order is part of the data: entry 0 belongs to level 1 value 0x1 and entry 10 to 0xB. A new group
// has to go at its own position, and the range checks in NameDvbContent have to match the length.
constexpr GenreGroup kGenres[] = {Group(kMovie),  Group(kNews),      Group(kShow),    Group(kSports),
                                  Group(kChildren), Group(kMusic),   Group(kArts),    Group(kSocial),
                                  Group(kEducation), Group(kLeisure), Group(kSpecial)};

// One name for a run of codes, both ends included; a single code has First equal to Last.
struct CodeName {
    uint16_t First;
    uint16_t Last;
    const char* Name;
};

// The gaps, such as 0x07 to 0x09 or 0x12 to 0x15, are left out on purpose of the table:
// NameDvbServiceType answers them with the reserved text. 0xFF lies outside the user defined row
// and is reserved too.
constexpr CodeName kServiceTypes[] = {
    {0x01, 0x01, "digital television"},
    {0x02, 0x02, "digital radio"},
    {0x03, 0x03, "teletext"},
    {0x04, 0x04, "NVOD reference"},
    {0x05, 0x05, "NVOD time-shifted"},
    {0x06, 0x06, "Mosaic"},
    {0x0A, 0x0A, "advanced codec digital radio sound"},
    {0x0B, 0x0B, "advanced codec mosaic service"},
    {0x0C, 0x0C, "data broadcast"},
    {0x0D, 0x0D, "reserved for Common Interface Usage"},
    {0x0E, 0x0E, "RCS Map"},
    {0x0F, 0x0F, "RCS FLS"},
    {0x10, 0x10, "DVB MHP"},
    {0x11, 0x11, "MPEG-2 HD digital television"},
    {0x16, 0x16, "advanced codec SD digital television"},
    {0x17, 0x17, "advanced codec SD NVOD time-shifted"},
    {0x18, 0x18, "advanced codec SD NVOD reference"},
    {0x19, 0x19, "advanced codec HD digital television"},
    {0x1A, 0x1A, "advanced codec HD NVOD time-shifted"},
    {0x1B, 0x1B, "advanced codec HD NVOD reference"},
    {0x80, 0xFE, "user defined"},
};

// Original network names; the numbered ranges (Astra, Hispasat) are computed below.
constexpr CodeName kNetworks[] = {
    {0x0001, 0x0001, "Astra Satellite Network 19,2'E"},
    {0x0002, 0x0002, "Astra Satellite Network 28,2'E"},
    {0x0020, 0x0020, "ASTRA"},
    {0x0027, 0x0027, "Hispasat 30'W (FSS)"},
    {0x0028, 0x0028, "Hispasat 30'W (DBS)"},
    {0x0029, 0x0029, "Hispasat 30'W (America)"},
    {0x0030, 0x0030, "Canal+ Satellite Network"},
    {0x0031, 0x0031, "Hispasat \xE2\x80\x93 VIA DIGITAL"},
    {0x0035, 0x0035, "Nethold Main Mux System"},
    {0x0037, 0x0037, "STENTOR"},
    {0x0040, 0x0040, "HPT \xE2\x80\x93 Croatian Post and Telecommunications"},
    {0x0041, 0x0041, "Mindport"},
    {0x0046, 0x0047, "1 degree W (Telenor)"},
    {0x0050, 0x0050, "HRT \xE2\x80\x93 Croatian Radio and Television"},
    {0x0051, 0x0051, "Havas"},
    {0x0052, 0x0052, "Osaka Yusen Satellite"},
    {0x0055, 0x0055, "Sirius Satellite System"},
    {0x0058, 0x0058, "Thiacom 1 & 2 co-located 78.5'E (UBC Thailand)"},
    {0x005E, 0x005E, "Sirius Satellite System (Nordic Coverage)"},
    {0x005F, 0x005F, "Sirius Satellite System (FSS)"},
    {0x0060, 0x0060, "Deutsche Telekom"},
    {0x0069, 0x0069, "Optus B3 156'E"},
    {0x0070, 0x0070, "BONUM1 36 Degrees East (NTV+)"},
    {0x0073, 0x0073, "PanAmSat 4 68.5'E"},
    {0x007E, 0x007E, "Eutelsat Satellite System at 7'E"},
    {0x0085, 0x0085, "BetaTechnik"},
    {0x0090, 0x0090, "TDF"},
    {0x00A0, 0x00A5, "News Datacom"},
    {0x00A6, 0x00A6, "ART"},
    {0x00A7, 0x00A7, "Globecast"},
    {0x00A8, 0x00A8, "Foxtel"},
    {0x00A9, 0x00A9, "Sky New Zealand"},
    {0x00B0, 0x00B3, "TPS"},
    {0x00B4, 0x00B4, "Telesat 107.3'W"},
    {0x00B5, 0x00B5, "Telesat 111.1'W"},
    {0x00BA, 0x00BA, "Satellite Express \xE2\x80\x93 6 (80'E)"},
    {0x00C0, 0x00CD, "Canal+"},
    {0x0100, 0x0100, "ExpressVu Express"},
    {0x010E, 0x010E, "Eutelsat Satellite System at 10'E"},
    {0x0110, 0x0110, "Mediaset"},
    {0x013E, 0x013E, "Eutelsat Satellite System at 13'E"},
    {0x016E, 0x016E, "Eutelsat Satellite System at 16'E"},
    {0x029E, 0x029E, "Eutelsat Satellite System at 29'E"},
    {0x02BE, 0x02BE, "Arabsat Arabsat (Scientific Atlanta, Eutelsat)"},
    {0x036E, 0x036E, "Eutelsat Satellite System at 36'E"},
    {0x03E8, 0x03E8, "Telia"},
    {0x048E, 0x048E, "Eutelsat Satellite System at 48'E"},
    {0x0800, 0x0801, "Nilesat 101"},
    {0x0880, 0x0880, "MEASAT 1, 91.5'E"},
    {0x0882, 0x0882, "MEASAT 2, 91.5'E"},
    {0x0883, 0x0883, "MEASAT 2, 148.0'E"},
    {0x088F, 0x088F, "MEASAT 3"},
    {0x1000, 0x1000, "Optus B3 156'E Optus Communications"},
    {0x1001, 0x1001, "DISH Network Echostar Communications"},
    {0x1002, 0x1002, "Dish Network 61.5 W Echostar Communications"},
    {0x1003, 0x1003, "Dish Network 83 W Echostar Communications"},
    {0x1004, 0x1004, "Dish Network 119 W Echostar Communications"},
    {0x1005, 0x1005, "Dish Network 121 W Echostar Communications"},
    {0x1006, 0x1006, "Dish Network 148 W Echostar Communications"},
    {0x1007, 0x1007, "Dish Network 175 W Echostar Communications"},
    {0x1008, 0x1008, "Dish Network W Echostar Communications"},
    {0x1009, 0x1009, "Dish Network X Echostar Communications"},
    {0x100A, 0x100A, "Dish Network Y Echostar Communications"},
    {0x100B, 0x100B, "Dish Network Z Echostar Communications"},
    {0x2000, 0x2000, "Thiacom 1 & 2 co-located 78.5'E"},
    {0x2024, 0x2024, "Australian Digital Terrestrial Television"},
    {0x2114, 0x2114, "German Digital Terrestrial Television"},
    {0x22D4, 0x22D4, "Spanish Digital Terrestrial Television"},
    {0x22F1, 0x22F1, "Swedish Digital Terrestrial Television"},
    {0x233A, 0x233A, "UK Digital Terrestrial Television"},
    {0x3000, 0x3000, "PanAmSat 4 68.5'E"},
    {0x5000, 0x5000, "Irdeto Mux System"},
    {0xF000, 0xF000, "Small Cable networks"},
    {0xF001, 0xF001, "Deutsche Telekom"},
    {0xF010, 0xF010, "Telefonica Cable"},
    {0xF020, 0xF020, "Cable and Wireless Communication"},
    {0xFBFC, 0xFBFC, "MATAV"},
    {0xFBFD, 0xFBFD, "Telia Kabel-TV"},
    {0xFBFE, 0xFBFE, "TPS"},
    {0xFBFF, 0xFBFF, "Stream"},
    {0xFC00, 0xFC00, "France Telecom Cable"},
    {0xFC10, 0xFC10, "Rhone Vision Cable"},
    {0xFD00, 0xFD00, "Lyonnaise Communications"},
    {0xFE00, 0xFE00, "TeleDenmark Cable TV"},
};

// Scans from the top and returns the first row that contains the code, so if ranges ever overlap
// the earlier row wins. The rows need no sorting. Null means no match, and each caller replaces it
// with its own fallback text.
template <size_t N>
const char* FindName(const CodeName (&rows)[N], uint16_t code) {
    for (const CodeName& row : rows) {
        if (code >= row.First && code <= row.Last) return row.Name;
    }
    return nullptr;
}

// Same range scheme as CodeName, but with 32-bit identifiers and the stream kind next to the name,
// so that both answers come from one row.
struct Registration {
    // Four ASCII letters with the first in the highest byte: 0x41 0x43 0x2D 0x33 spells "AC-3". A
    // range therefore varies the last letter, as in the DTS row, which accepts 0x44545331 to
    // 0x44545333, "DTS1" to "DTS3".
    uint32_t First;
    uint32_t Last;
    const char* Name;
    // Stream_None marks a registration that is known by name but does not settle what the stream
    // carries.
    StreamKind Kind;
};

constexpr Registration kRegistrations[] = {
    {0x41432D33, 0x41432D33, "AC-3", Stream_Audio},
    {0x42535344, 0x42535344, "PCM", Stream_Audio},
    {0x43554549, 0x43554549, "SCTE 35 2003 - Digital Program Insertion Cueing Message for Cable", Stream_None},
    {0x44545331, 0x44545333, "DTS", Stream_Audio},
    {0x47413934, 0x47413934, "ATSC - Terrestrial", Stream_None},
    {0x48444D56, 0x48444D56, "Blu-ray", Stream_None},
    {0x4B4C5641, 0x4B4C5641, "KLV", Stream_None},
    {0x4D414E5A, 0x4D414E5A, "Manzanita Systems", Stream_None},
    {0x53313441, 0x53313441, "ATSC - Satellite", Stream_None},
    {0x53435445, 0x53435445, "SCTE 54 2003 - DV Service Multiplex and Transport System for Cable Television",
     Stream_None},
    {0x54534856, 0x54534856, "DV", Stream_None},
    {0x56432D31, 0x56432D31, "VC-1", Stream_Video},
};

// Shared by the name and the kind lookup. The returned row is in static storage, so the pointer
// stays valid; null means the identifier is not listed.
const Registration* FindRegistration(uint32_t identifier) {
    for (const Registration& row : kRegistrations) {
        if (identifier >= row.First && identifier <= row.Last) return &row;
    }
    return nullptr;
}

// MPEG-4 audio profiles: each owns a run of values, the level counted from the run's start.
struct ProfileRun {
    // First + Count - 1 must stay at or below 0xFF, since the sum indexes an array of 256 texts.
    uint8_t First;
    uint8_t Count;
    // Level given to the value First; most runs start at 1, the two HE-AAC runs at 2.
    uint8_t FirstLevel;
    const char* Name;  // "%" stands for the level, wherever it appears
};

// Values between the runs, such as 0x14 to 0x17, have no text and come out as "". Runs must not
// overlap, because a later one would overwrite the texts of an earlier one.
constexpr ProfileRun kProfileRuns[] = {
    {0x10, 4, 1, "Main@L%"},
    {0x18, 4, 1, "Scalable@L%"},
    {0x20, 2, 1, "Speech@L%"},
    {0x28, 3, 1, "Synthesis@L%"},
    {0x30, 8, 1, "High quality audio@L%"},
    {0x38, 8, 1, "Low delay audio@L%"},
    {0x40, 4, 1, "Natural audio@L%"},
    {0x48, 6, 1, "Mobile audio internetworking@L%"},
    {0x50, 4, 1, "LC@L%"},
    {0x58, 4, 2, "HE-AAC@L% / LC@L%"},
    {0x60, 4, 2, "HE-AACv2@L% / HE-AAC@L% / LC@L%"},
};

// Expands the runs into one text per possible byte value. The array is a function-local static,
// built on the first call and constant afterwards, which is why pointers taken from its strings
// can be handed out.
const std::array<std::string, 256>& ProfileLevelTexts() {
    static const std::array<std::string, 256> texts = [] {
        std::array<std::string, 256> out;
        for (const ProfileRun& run : kProfileRuns) {
            for (uint8_t k = 0; k < run.Count; ++k) {
                std::string text;
                for (const char* p = run.Name; *p != '\0'; ++p) {
                    if (*p == '%') {
                        // Replaces each "%" separately, so a name with several of them repeats the
                        // level: 0x5A is k = 2 in the run from 0x58 with first level 2, giving
                        // "HE-AAC@L4 / LC@L4".
                        text += std::to_string(run.FirstLevel + k);
                    } else {
                        text += *p;
                    }
                }
                out[run.First + k] = text;
            }
        }
        return out;
    }();
    return texts;
}

// The numbered network names: the texts are kept alive for the life of the program.
const std::array<std::string, 0x35>& NumberedNetworkTexts() {
    // The size 0x35 is one past the last numbered id, 0x34. Ids not filled below stay empty, which
    // tells NameDvbOriginalNetwork to look in kNetworks instead.
    static const std::array<std::string, 0x35> texts = [] {
        std::array<std::string, 0x35> out;
        // 0x03 becomes "Astra 1" and 0x19, which is 25, becomes "Astra 23".
        for (uint16_t id = 0x03; id <= 0x19; ++id) out[id] = "Astra " + std::to_string(id - 2);
        // The Hispasat numbers run over two separate id ranges: 0x21 to 0x26 give 1 to 6.
        for (uint16_t id = 0x21; id <= 0x26; ++id) out[id] = "Hispasat Network " + std::to_string(id - 0x20);
        // Continues the count after the gap: 0x32 gives 7 and 0x34 gives 9.
        for (uint16_t id = 0x32; id <= 0x34; ++id) out[id] = "Hispasat Network " + std::to_string(id - 0x32 + 7);
        return out;
    }();
    return texts;
}

}  // namespace

// The order of the tests matters: the special level 1 values are settled first, so that the table
// is indexed only with 0x1 to 0xB. Level 1 4 with level 2 3 reads the fourth sports entry,
// "football/soccer".
const char* NameDvbContent(uint8_t level1, uint8_t level2) {
    // Only the low nibble counts; higher bits left over from unpacking a byte are ignored.
    level1 &= 0x0F;
    level2 &= 0x0F;
    if (level1 == 0x0) return "undefined";
    if (level1 == 0xF) return "user defined";
    // Covers 0xC to 0xE, as 0xF has already returned.
    if (level1 >= 0xC) return kReserved;
    // Must come before the length check, which would otherwise report 0xF as reserved in every
    // genre.
    if (level2 == 0xF) return "user defined";
    const GenreGroup& group = kGenres[level1 - 1];
    // The movie list has 9 entries, so level 2 values 0 to 8 are named and 9 to 0xE are reserved.
    return level2 < group.Count ? group.Names[level2] : kReserved;
}

const char* NameDvbServiceType(uint8_t serviceType) {
    const char* name = FindName(kServiceTypes, serviceType);
    return name != nullptr ? name : kReserved;
}

const char* NameRegistrationFormat(uint32_t formatIdentifier) {
    const Registration* row = FindRegistration(formatIdentifier);
    return row != nullptr ? row->Name : "";
}

// An unknown identifier and a known one without a kind both give Stream_None; only
// NameRegistrationFormat tells them apart.
StreamKind StreamKindOfRegistration(uint32_t formatIdentifier) {
    const Registration* row = FindRegistration(formatIdentifier);
    return row != nullptr ? row->Kind : Stream_None;
}

// Needs no bounds check, as a uint8_t cannot exceed the 256 entries.
const char* NameMpeg4AudioProfileLevel(uint8_t value) { return ProfileLevelTexts()[value].c_str(); }

const char* NameDvbOriginalNetwork(uint16_t originalNetworkId) {
    const auto& numbered = NumberedNetworkTexts();
    // The size test has to come first, since most ids lie beyond the array. An empty entry is no
    // final answer: 0x0020 falls inside the array but gets its name, "ASTRA", from kNetworks.
    if (originalNetworkId < numbered.size() && !numbered[originalNetworkId].empty()) {
        return numbered[originalNetworkId].c_str();
    }
    const char* name = FindName(kNetworks, originalNetworkId);
    return name != nullptr ? name : "";
}

}  // namespace LumoraLib
