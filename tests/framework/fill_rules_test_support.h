// A bare accepted parser for the fill-time rule tests: fields filled and read by name.
#pragma once

#include <gtest/gtest.h>

#include "engine/library_config.h"
#include "framework/file_analyze.h"

namespace FillRulesTest {

using LumoraLib::StreamKind;
using WoxLib::WideText;

// Fills and reads fields with no input behind them: the constructor attaches a stream store with
// null arguments and marks the parser accepted, so a test can call Set at once. Set adds no stream
// itself, and by default asks for no replacement of a value already there.
class RulesParser : public LumoraLib::File__Analyze {
public:
    explicit RulesParser(bool nested = false) {
        // Set before the store is attached and the parser accepted, so both calls already see it.
        IsNestedParser = nested;
        AttachStreamStore(nullptr, nullptr, nullptr);
        MarkAccepted();
    }
    void Set(StreamKind kind, uint64_t pos, const char* name, const char16_t* value, bool replace = false) {
        FillFieldByName(kind, pos, name, WideText(value), replace);
    }
    WideText Get(StreamKind kind, uint64_t pos, const char* name) { return GetFieldByName(kind, pos, name); }
    uint64_t Row(StreamKind kind, const char16_t* name) {
        return LumoraLib::LibraryConfig::Instance().FindFieldIndex(kind, WideText(name));
    }
};

// English texts, "readbyhuman" on, for every test; restored afterwards.
class FillRulesFixture : public ::testing::Test {
protected:
    // The config is one shared instance, so both settings are made anew here.
    void SetUp() override {
        auto& config = LumoraLib::LibraryConfig::Instance();
        config.EnsureDefaults();
        config.SetReadByHuman(true);
        config.SetLanguage(WoxLib::WideTextTable());
    }
    // GoogleTest also runs this after a fatal assertion in the test body.
    void TearDown() override {
        auto& config = LumoraLib::LibraryConfig::Instance();
        config.SetReadByHuman(true);
        config.SetLanguage(WoxLib::WideTextTable());
    }
};

}  // namespace FillRulesTest
