// The X display stays open for the whole run, as a desktop's does.
//
// An X server resets when its last client goes: the pointer goes back to the
// middle of the screen and the input focus back to following the pointer. The
// host tool's screenshot sessions run one after another, each its own client; if
// nothing else held the display, each would start on a freshly reset server, and
// only while no test of this process happens to keep a connection open (the
// framework keeps its own for good once a test has opened a window here). Held
// from the start, every session starts with the pointer and the focus where the
// previous one left them, in whatever order the tests run.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
class HeldDisplay : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (const char* name = std::getenv ("DISPLAY"); name != nullptr && *name != 0)
            display = XOpenDisplay (nullptr);
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
        display = nullptr;
    }

private:
    Display* display = nullptr;
};

[[maybe_unused]] auto* const heldDisplay = ::testing::AddGlobalTestEnvironment (new HeldDisplay());
} // namespace
