// General tag unification: tag formats name the same thing differently (the title of a
// film, the name of a song, a generic title); the General stream ends up with both the
// generic and the specific form, and a numeric ID3 genre with the genre's name.
#include "engine/library_config.h"
#include "framework/file_analyze.h"

namespace LumoraLib {

using WoxLib::WideText;

void File__Analyze::UnifyGeneralTags() {
    if (StreamValues == nullptr || StreamCountOf(Stream_General) == 0)
        return;
    const StreamKind G = Stream_General;
    const bool hasVideo = StreamCountOf(Stream_Video) != 0;
    auto empty = [&](const char* name) { return GetFieldByName(G, 0, name).empty(); };
    auto copy = [&](const char* from, const char* to) { FillFieldByName(G, 0, to, GetFieldByName(G, 0, from)); };

    // A generic title is the film's name in a file with video, the song's otherwise.
    struct Group {
        const char* Generic;
        const char* Movie;
        const char* Track;
    };
    static const Group kGroups[] = {
        {"Title", "Movie", "Track"},
        {"Title/More", "Movie/More", "Track/More"},
        {"Title/Url", "Movie/Url", "Track/Url"},
    };
    for (const Group& group : kGroups) {
        if (!empty(group.Generic) && empty(group.Movie) && empty(group.Track))
            copy(group.Generic, hasVideo ? group.Movie : group.Track);
    }
    // A specific name is also the generic title; the film's name first.
    for (const Group& group : kGroups) {
        if (empty(group.Generic) && !empty(group.Movie))
            copy(group.Movie, group.Generic);
        if (empty(group.Generic) && !empty(group.Track))
            copy(group.Track, group.Generic);
    }

    // ID3v1 genres are stored as their number, 0 to 147 (only the first character is
    // checked, as tags write such numbers in several ways).
    const WideText genre = GetFieldByName(G, 0, "Genre");
    if (genre.size() >= 1 && genre.size() <= 3 && genre[0] >= u'0' && genre[0] <= u'9') {
        WideText key(u"Genre_");
        key.append(3 - genre.size(), u'0');
        key += genre;
        FillFieldByName(G, 0, "Genre", TranslateTerm(key), true);
    }
}

}  // namespace LumoraLib
