#pragma once

#include <chrono>
#include <map>
#include <string>

// Paint time per view, for the measuring tools: off unless a ledger is installed
// (one pointer test per paint). Message thread only.
struct PaintLedger
{
    struct Entry
    {
        double seconds = 0.0;
        long paints = 0;
    };
    std::map<std::string, Entry> entries;

    static PaintLedger*& installed() noexcept
    {
        static PaintLedger* ledger = nullptr;
        return ledger;
    }
};

// Adds the time from its construction to its end to `name` in the installed ledger.
class ScopedPaintTime
{
public:
    explicit ScopedPaintTime (const char* entryName) noexcept : name (entryName)
    {
        if (PaintLedger::installed() != nullptr)
            start = std::chrono::steady_clock::now();
    }

    ~ScopedPaintTime()
    {
        if (auto* ledger = PaintLedger::installed())
        {
            auto& entry = ledger->entries[name];
            entry.seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            ++entry.paints;
        }
    }

    ScopedPaintTime (const ScopedPaintTime&) = delete;
    ScopedPaintTime& operator= (const ScopedPaintTime&) = delete;

private:
    const char* name;
    std::chrono::steady_clock::time_point start {};
};
