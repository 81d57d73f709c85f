// Captures the debugger output channel (OutputDebugStringW) for one scope,
// from every thread of the process.
//
// In the stand-in of platform/posix the channel goes to a listener, which this
// class installs. On Windows OutputDebugStringW raises a debug-print exception
// for the debugger; a vectored exception handler takes it in-process and lets
// the program continue. Windows 10 and later raise DBG_PRINTEXCEPTION_WIDE_C
// with the wide string first (taken as it is); wine raises DBG_PRINTEXCEPTION_C
// with the string converted to the ANSI code page, which is converted back here.
// The innermost live channel receives the strings. (GoogleTest on Windows
// writes each failure message to this channel as well.)
#pragma once

#include <orvane/platform/Platform.h>
#include "support/WideText.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace orvane_test {

class DebugChannel {
public:
    DebugChannel() { install(); }
    ~DebugChannel() { uninstall(); }
    DebugChannel(const DebugChannel&) = delete;
    DebugChannel& operator=(const DebugChannel&) = delete;

    std::vector<WideText> texts() const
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
    void add(WideText text)
    {
        std::lock_guard<std::mutex> hold(lock);
        received.push_back(std::move(text));
    }

#if defined(_WIN32)
    static constexpr DWORD printException = 0x40010006;     // DBG_PRINTEXCEPTION_C: ANSI string
    static constexpr DWORD widePrintException = 0x4001000A; // DBG_PRINTEXCEPTION_WIDE_C: wide string

    // The live channels, innermost last.
    struct Registry {
        std::mutex lock;
        std::vector<DebugChannel*> channels;
    };
    static Registry& registry()
    {
        static Registry instance;
        return instance;
    }

    void install()
    {
        {
            std::lock_guard<std::mutex> hold(registry().lock);
            registry().channels.push_back(this);
        }
        handler = AddVectoredExceptionHandler(1, &DebugChannel::onException);
    }
    void uninstall()
    {
        if (handler != nullptr)
            RemoveVectoredExceptionHandler(handler);
        std::lock_guard<std::mutex> hold(registry().lock);
        auto& channels = registry().channels;
        channels.erase(std::remove(channels.begin(), channels.end(), this), channels.end());
    }

    // The string an exception record carries: [0] its length with the NUL, [1] the string.
    static WideText textOf(const EXCEPTION_RECORD& record)
    {
        const auto length = static_cast<std::size_t>(record.ExceptionInformation[0]);
        if (record.ExceptionCode == widePrintException) {
            const auto* text = reinterpret_cast<const wchar_t*>(record.ExceptionInformation[1]);
            WideText out(text, length > 0 ? length - 1 : 0);
            return out.substr(0, out.find(L'\0'));
        }
        const auto* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
        std::string narrow(text, length > 0 ? length - 1 : 0);
        narrow = narrow.substr(0, narrow.find('\0'));
        if (narrow.empty())
            return WideText();
        const int size = static_cast<int>(narrow.size());
        int n = MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, nullptr, 0);
        WideText out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
        if (n > 0)
            MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, out.data(), n);
        return out;
    }

    static LONG CALLBACK onException(EXCEPTION_POINTERS* pointers)
    {
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        if ((record.ExceptionCode != printException && record.ExceptionCode != widePrintException) ||
            record.NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        std::lock_guard<std::mutex> hold(registry().lock);
        if (registry().channels.empty())
            return EXCEPTION_CONTINUE_SEARCH;
        registry().channels.back()->add(textOf(record));
        // Handled: OutputDebugStringW returns without raising the ANSI form as well.
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    void* handler = nullptr;
#else
    void install()
    {
        previous = Orvane::Platform::SetDebugOutputListener(&DebugChannel::receive, this, &previousContext);
    }
    void uninstall() { Orvane::Platform::SetDebugOutputListener(previous, previousContext); }

    static void receive(void* context, const char16_t* text) { static_cast<DebugChannel*>(context)->add(text); }

    Orvane::Platform::DebugOutputListener previous = nullptr;
    void* previousContext = nullptr;
#endif

    mutable std::mutex lock;
    std::vector<WideText> received;
};

} // namespace orvane_test
