/*
 * Forwards both calls to a recursive mutex, which counts the entries.
 */
#include "util/section_lock.h"

namespace WoxLib {

void SectionLock::Enter() { mutex_.lock(); }

void SectionLock::Leave() { mutex_.unlock(); }

} // namespace WoxLib
