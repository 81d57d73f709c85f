// Captures the debugger output channel of the platform layer for one scope.
#pragma once

#include "platform/Platform.h"

#include <mutex>
#include <string>
#include <vector>

namespace orvane_test {

class DebugChannel {
public:
    DebugChannel()
    {
        previous = Orvane::Platform::SetDebugOutputListener(&DebugChannel::receive, this, &previousContext);
    }
    ~DebugChannel() { Orvane::Platform::SetDebugOutputListener(previous, previousContext); }
    DebugChannel(const DebugChannel&) = delete;
    DebugChannel& operator=(const DebugChannel&) = delete;

    std::vector<std::u16string> texts() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return received;
    }
    std::size_t count() const { return texts().size(); }
    void clear()
    {
        std::lock_guard<std::mutex> hold(lock);
        received.clear();
    }

private:
    static void receive(void* context, const char16_t* text)
    {
        auto* self = static_cast<DebugChannel*>(context);
        std::lock_guard<std::mutex> hold(self->lock);
        self->received.emplace_back(text);
    }
    mutable std::mutex lock;
    std::vector<std::u16string> received;
    Orvane::Platform::DebugOutputListener previous = nullptr;
    void* previousContext = nullptr;
};

// UTF-16 <-> UTF-8 for test assertions.
inline std::string utf8(const std::u16string& text)
{
    std::string out;
    if (text.empty())
        return out;
    int n = Orvane::Platform::WideCharToMultiByte(Orvane::Platform::CP_UTF8, 0, text.data(),
                                                  static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n));
    Orvane::Platform::WideCharToMultiByte(Orvane::Platform::CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace orvane_test
