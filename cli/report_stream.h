// ReportStream: where the report writers put their bytes. It gathers them in a
// small buffer and hands each full buffer on, so a report of any length is
// written as it is built and never held whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Quillon {

class ReportStream {
public:
    static constexpr size_t kBufferSize = 64 * 1024;

    ReportStream() { buffer_.reserve(kBufferSize + 256); }
    virtual ~ReportStream() = default;
    ReportStream(const ReportStream&) = delete;
    ReportStream& operator=(const ReportStream&) = delete;

    void append(std::string_view bytes) {
        buffer_.append(bytes);
        if (buffer_.size() >= kBufferSize) Flush();
    }
    void append(size_t count, char c) {
        buffer_.append(count, c);
        if (buffer_.size() >= kBufferSize) Flush();
    }
    void push_back(char c) {
        buffer_.push_back(c);
        if (buffer_.size() >= kBufferSize) Flush();
    }
    ReportStream& operator+=(std::string_view bytes) {
        append(bytes);
        return *this;
    }
    ReportStream& operator+=(char c) {
        push_back(c);
        return *this;
    }
    // Hands on what is buffered.
    void Flush() {
        if (buffer_.empty()) return;
        Emit(buffer_);
        buffer_.clear();
    }

protected:
    virtual void Emit(std::string_view bytes) = 0;

private:
    std::string buffer_;
};

// Collects the report into a text (tests, and callers that want the text).
class StringReportStream : public ReportStream {
public:
    std::string Text;
    // Everything written so far.
    const std::string& Result() {
        Flush();
        return Text;
    }

protected:
    void Emit(std::string_view bytes) override { Text.append(bytes); }
};

}  // namespace Quillon
