// The probe loop.
#include "engine/probe_order.h"

#include "engine/lumora_internal.h"
#include "engine/parser_factory.h"
#include "engine/reader_file.h"

namespace LumoraLib {

int RunProbeOrder(Lumora_Internal& file, Reader_File& reader, const WoxLib::WideText& name) {
    const std::vector<ParserRegistryRow> order = ParserRegistry::ProbeOrder();
    for (size_t i = 0; i < order.size(); ++i) {
        // A fresh candidate and a description written by it alone.
        file.InstallParser(order[i]);
        if (reader.OpenAndRead(file, name) != 0) return 1;
        if (file.GetState() == WoxLib::ThreadState::StopRequested) return 0;
        if (reader.OpenFailed) {
            // No candidate can read a file that does not open: leave the last one in
            // place, as the end of a full probe would.
            if (i + 1 < order.size()) file.InstallParser(order.back());
            return 0;
        }
    }
    return 0;
}

int Lumora_Internal::ProbeParsersInOrder(const WoxLib::WideText& fileName) {
    return RunProbeOrder(*this, EnsureReader(), fileName);
}

}  // namespace LumoraLib
