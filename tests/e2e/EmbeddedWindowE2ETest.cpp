// The plug-in's view embedded the way hosts such as Ardour embed it: the bundle is
// loaded straight through its VST3 interface, and IPlugView::attached gets a child
// of a plain X11 top-level window made here with Xlib, not with the framework. The
// host keeps the keyboard focus on its top-level window; pointer and keys come from
// XTest. Needs DISPLAY and the XTest extension (Xvfb has it).
//
// Every X request of the process is synchronous here, and every X error (but the
// missing window manager's atoms) is recorded and fails the test: a window the
// plug-in touches after it is gone shows up as the request that touched it.

#include "E2E.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

using namespace Steinberg;

namespace
{
//==============================================================================
// X errors of every connection in the process (the plug-in's included).
std::mutex errorLock;
std::vector<std::string> xErrors;

int recordXError (Display* d, XErrorEvent* e)
{
    // Without a window manager the server has none of its atoms, and the framework
    // asks for window properties by them: those answers are not faults.
    if (e->error_code == BadAtom)
        return 0;
    char text[128] = {};
    XGetErrorText (d, e->error_code, text, sizeof (text));
    const std::lock_guard<std::mutex> lock (errorLock);
    xErrors.push_back (std::string (text) + " (request " + std::to_string ((int) e->request_code) + "."
                       + std::to_string ((int) e->minor_code) + ", resource 0x"
                       + juce::String::toHexString ((juce::int64) e->resourceid).toStdString() + ")");
    return 0;
}

std::vector<std::string> takeXErrors()
{
    const std::lock_guard<std::mutex> lock (errorLock);
    return std::exchange (xErrors, {});
}

// Makes every display connection opened from now on synchronous (Xlib reads this
// flag in XOpenDisplay), so that an error is reported by the request that caused it.
void synchroniseNewConnections()
{
    if (auto* flag = static_cast<int*> (dlsym (RTLD_DEFAULT, "_Xdebug")))
        *flag = 1;
}

//==============================================================================
// How many open/close cycles the cycle tests run: a few here, any number for a
// longer run (BREVAKIN_WINDOW_CYCLES=300).
int cycleCount (int usual)
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("BREVAKIN_WINDOW_CYCLES", {});
    return text.isNotEmpty() ? juce::jmax (1, text.getIntValue()) : usual;
}

//==============================================================================
// A minimal VST3 host: application context, frame with a run loop, component handler.
bool sameIid (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

// queryInterface for the host's objects, which live as long as the test: pairs of
// an interface id and the pointer that answers it.
tresult answerQuery (const TUID, void** obj)
{
    *obj = nullptr;
    return kNoInterface;
}

template <typename Interface, typename... Rest>
tresult answerQuery (const TUID wanted, void** obj, const TUID iid, Interface* answer, Rest... rest)
{
    if (sameIid (wanted, iid))
    {
        *obj = answer;
        return kResultOk;
    }
    return answerQuery (wanted, obj, rest...);
}

class HostApplication : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "embedding test host";
        for (int i = 0; i < 128; ++i)
            if ((name[i] = (Vst::TChar) text[i]) == 0)
                break;
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        return answerQuery (wanted, obj, FUnknown::iid, this, Vst::IHostApplication::iid, this);
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

class ComponentHandler : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override
    {
        ++edits;
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        return answerQuery (wanted, obj, FUnknown::iid, this, Vst::IComponentHandler::iid, this);
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    int edits = 0;
};

// The frame around the view, and the host's run loop: the plug-in's file
// descriptors (its display connection, its message queue) are served from here,
// on the test's thread, as a host's GUI thread serves them.
class Frame
    : public IPlugFrame
    , public Linux::IRunLoop
{
public:
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* rect) override
    {
        if (view == nullptr || rect == nullptr)
            return kInvalidArgument;
        if (onResize)
            onResize (rect->getWidth(), rect->getHeight());
        return view->onSize (rect);
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (
            std::remove_if (handlers.begin(), handlers.end(), [&] (const auto& h) { return h.handler == handler; }),
            handlers.end());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        timers.push_back (
            { handler, std::max<Linux::TimerInterval> (1, ms), juce::Time::getMillisecondCounterHiRes() });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (
            std::remove_if (timers.begin(), timers.end(), [&] (const auto& t) { return t.handler == handler; }),
            timers.end());
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        return answerQuery (wanted, obj, FUnknown::iid, static_cast<IPlugFrame*> (this), IPlugFrame::iid,
                            static_cast<IPlugFrame*> (this), Linux::IRunLoop::iid,
                            static_cast<Linux::IRunLoop*> (this));
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Serves the plug-in's descriptors and timers once, waiting up to `waitMs`.
    void serve (int waitMs)
    {
        std::vector<pollfd> fds;
        for (const auto& h : handlers)
            fds.push_back ({ h.fd, POLLIN, 0 });
        poll (fds.data(), (nfds_t) fds.size(), waitMs);
        for (const auto& f : fds)
            if ((f.revents & POLLIN) != 0)
                for (const auto& h : std::vector<Handler> (handlers))
                    if (h.fd == f.fd && isRegistered (h.handler))
                        h.handler->onFDIsSet (h.fd);

        const auto now = juce::Time::getMillisecondCounterHiRes();
        for (auto& t : timers)
            if (now - t.last >= (double) t.interval)
            {
                t.last = now;
                t.handler->onTimer();
            }
    }

    std::function<void (int, int)> onResize;

private:
    struct Handler
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        Linux::TimerInterval interval;
        double last;
    };
    bool isRegistered (Linux::IEventHandler* h) const
    {
        return std::any_of (handlers.begin(), handlers.end(), [&] (const Handler& x) { return x.handler == h; });
    }

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

//==============================================================================
// The bundle's module, its component and its edit controller, connected.
class Plugin
{
public:
    bool load (juce::String& error)
    {
        const auto binary = brevhost::bundleBinary (e2e::bundle());
        module = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return fail (error, dlerror());
        if (auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (module, "ModuleEntry")))
            entered = entry (module);
        auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (module, "GetPluginFactory"));
        if (getFactory == nullptr || (factory = getFactory()) == nullptr)
            return fail (error, "no factory");

        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &component);
        }
        if (component == nullptr || component->initialize (&application) != kResultOk)
            return fail (error, "no component");

        TUID controllerId {};
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) != kResultOk
            || controller == nullptr || controller->initialize (&application) != kResultOk)
            return fail (error, "no edit controller");

        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return fail (error, "no connection points");
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        controller->setComponentHandler (&handler);
        return true;
    }

    ~Plugin()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (FUnknown* p : { (FUnknown*) componentPoint, (FUnknown*) controllerPoint })
            if (p != nullptr)
                p->release();
        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (module, "ModuleExit")))
                exit();
        if (module != nullptr)
            dlclose (module);
    }

    Vst::ParamID findParameter (const char* name) const
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (i, info);
            if (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.title)) == name)
                return info.id;
        }
        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }

    juce::String parameterText (Vst::ParamID id) const
    {
        Vst::String128 text {};
        controller->getParamStringByValue (id, controller->getParamNormalized (id), text);
        return juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) text));
    }

    HostApplication application;
    ComponentHandler handler;
    Vst::IEditController* controller = nullptr;

private:
    static bool fail (juce::String& error, const char* what)
    {
        error = what;
        return false;
    }

    void* module = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

//==============================================================================
// The host's window: a top-level with a strip of its own above the child window
// that holds the plug-in's view (as a DAW's plug-in window has its toolbar).
constexpr int stripHeight = 60;
constexpr int viewWidth = 900, viewHeight = 470;

class EmbeddedWindowE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no X display";
        synchroniseNewConnections();
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (! XTestQueryExtension (display, &event, &error, &major, &minor))
            GTEST_SKIP() << "no XTest extension";
        previousHandler = XSetErrorHandler (&recordXError);
        takeXErrors();

        const auto root = DefaultRootWindow (display);
        topLevel = XCreateSimpleWindow (display, root, 0, 0, viewWidth, viewHeight + stripHeight, 0, 0, 0x202020);
        XSelectInput (display, topLevel, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
        XStoreName (display, topLevel, "embedding host");
        container = XCreateSimpleWindow (display, topLevel, 0, stripHeight, viewWidth, viewHeight, 0, 0, 0);
        XMapWindow (display, container);
        show();

        juce::String error2;
        ASSERT_TRUE (plugin.load (error2)) << error2.toStdString();
        frame.onResize = [this] (int w, int h) { XResizeWindow (display, container, (unsigned) w, (unsigned) h); };
    }

    void TearDown() override
    {
        if (display == nullptr)
            return;
        closeView();
        // The display is shared with the tests after this one: its input focus goes
        // back to following the pointer, as the server starts.
        XSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XDestroyWindow (display, topLevel);
        XSync (display, False);
        XSetErrorHandler (previousHandler);
        XCloseDisplay (display);
    }

    // Runs the host's loop: the plug-in's descriptors, and the top-level's events.
    void pump (int ms)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        do
        {
            frame.serve (5);
            while (XPending (display) > 0)
            {
                XEvent e;
                XNextEvent (display, &e);
                if (e.type == KeyPress && e.xkey.window == topLevel)
                    hostKeys.push_back ((int) XLookupKeysym (&e.xkey, 0));
                if (e.type == MapNotify && e.xmap.window == topLevel)
                    mapped = true;
                if (e.type == UnmapNotify && e.xunmap.window == topLevel)
                    mapped = false;
            }
        } while (juce::Time::getMillisecondCounterHiRes() < end);
    }

    // The host shows its window and keeps the keyboard focus on it, as a DAW does
    // when it presents a plug-in window.
    void show()
    {
        XMapRaised (display, topLevel);
        XSync (display, False);
        for (int i = 0; i < 200 && ! mapped; ++i)
            pump (5);
        XSetInputFocus (display, topLevel, RevertToParent, CurrentTime);
        pump (100);
    }

    void hide()
    {
        XUnmapWindow (display, topLevel);
        XSync (display, False);
        for (int i = 0; i < 200 && mapped; ++i)
            pump (5);
        pump (100);
    }

    void openView()
    {
        ASSERT_EQ (view, nullptr);
        view = plugin.controller->createView (Vst::ViewType::kEditor);
        ASSERT_NE (view, nullptr);
        ASSERT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
        view->setFrame (&frame);
        ASSERT_EQ (view->attached ((void*) container, kPlatformTypeX11EmbedWindowID), kResultOk);
        ViewRect size {};
        view->getSize (&size);
        EXPECT_EQ (size.getWidth(), viewWidth);
        pump (250);
        // The plug-in's own error handler replaces the one of the process once its
        // display is open: errors go on being recorded here.
        XSetErrorHandler (&recordXError);
        XSetInputFocus (display, topLevel, RevertToParent, CurrentTime);
        pump (50);
    }

    void closeView()
    {
        if (view == nullptr)
            return;
        view->removed();
        view->setFrame (nullptr);
        view->release();
        view = nullptr;
        pump (100);
    }

    void moveTo (int x, int y) // window coordinates of the top-level
    {
        int rx = 0, ry = 0;
        ::Window child;
        XTranslateCoordinates (display, topLevel, DefaultRootWindow (display), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent (display, DefaultScreen (display), rx, ry, CurrentTime);
        XFlush (display);
        pump (60);
    }

    void click (int x, int y) // plug-in view coordinates
    {
        moveTo (x, y + stripHeight);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XFlush (display);
        pump (60);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        pump (300);
    }

    void key (const char* name)
    {
        const auto code = XKeysymToKeycode (display, XStringToKeysym (name));
        ASSERT_NE (code, 0) << name;
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XFlush (display);
        pump (80);
    }

    // The pointer away from the view, over the host's strip: keys then go where
    // the keyboard focus is, whatever lies under the pointer.
    void pointerOnHostStrip() { moveTo (viewWidth - 20, stripHeight / 2); }

    // True when a space pressed now reaches the host's top-level window.
    bool hostGetsKey()
    {
        pump (150);
        hostKeys.clear();
        key ("space");
        pump (150);
        return std::find (hostKeys.begin(), hostKeys.end(), (int) XK_space) != hostKeys.end();
    }

    ::Window focusWindow()
    {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus (display, &focus, &revert);
        return focus;
    }

    void expectNoXErrors()
    {
        for (const auto& e : takeXErrors())
            ADD_FAILURE() << "X error: " << e;
    }

    Display* display = nullptr;
    ::Window topLevel = 0, container = 0;
    bool mapped = false;
    std::vector<int> hostKeys;
    XErrorHandler previousHandler = nullptr;

    Frame frame;
    Plugin plugin;
    IPlugView* view = nullptr;
};

// The "Index" knob's value box on the OSC page, in view coordinates at 900 x 470.
constexpr int indexBoxX = 501, indexBoxY = 243;
} // namespace

TEST_F (EmbeddedWindowE2E, TypedKeysReachAnOpenValueBoxAndOtherwiseTheHost)
{
    const auto index = plugin.findParameter ("FM Index");
    openView();
    pump (300);

    // Before anything is opened, the host has its keys, with the pointer over the
    // view as well as away from it.
    moveTo (200, stripHeight + 120);
    EXPECT_TRUE (hostGetsKey()) << "pointer over the view, nothing open";

    auto typeInto = [&] (const char* digit, const char* what)
    {
        SCOPED_TRACE (what);
        click (indexBoxX, indexBoxY);
        pointerOnHostStrip();
        key (digit);
        key ("Return");
        pump (200);
        EXPECT_EQ (plugin.parameterText (index), juce::String (digit) + ".00");
    };
    auto hostHasItsKeys = [&] (const char* what)
    {
        SCOPED_TRACE (what);
        pointerOnHostStrip();
        EXPECT_TRUE (hostGetsKey()) << "pointer on the host's strip";
        moveTo (200, stripHeight + 120);
        EXPECT_TRUE (hostGetsKey()) << "pointer over the view";
    };

    typeInto ("4", "first box");
    hostHasItsKeys ("after the first box");

    // A click on a knob (a drag, no box) leaves the keys to the host too.
    click (indexBoxX, 208);
    hostHasItsKeys ("after a click on a knob");

    // Hidden and shown with nothing open, then a box.
    hide();
    show();
    typeInto ("2", "after hiding and showing");
    hostHasItsKeys ("after the box shown again");

    // The host takes the focus back to its top-level while the box is open (as
    // it does when it activates its window): the box still takes the keys.
    click (indexBoxX, indexBoxY);
    XSetInputFocus (display, topLevel, RevertToParent, CurrentTime);
    pointerOnHostStrip();
    pump (300);
    key ("6");
    key ("Return");
    pump (200);
    EXPECT_EQ (plugin.parameterText (index), "6.00") << "box open while the host took the focus";
    hostHasItsKeys ("after the box the host took the focus from");

    // Hidden while the box is open: the box ends with what was typed (as when the
    // user goes elsewhere); shown again, the host has its keys and a new box works.
    click (indexBoxX, indexBoxY);
    pointerOnHostStrip();
    key ("7");
    hide();
    show();
    EXPECT_EQ (plugin.parameterText (index), "7.00") << "box open while the window was hidden";
    hostHasItsKeys ("after the box open across hiding");
    typeInto ("8", "after the box open across hiding");

    // The about panel takes Escape from the keyboard (it would keep the keys if
    // it stayed open); the preset menu, closed with Escape, leaves them too.
    for (const auto& [what, x, y] : { std::tuple { "about panel", 877, 21 }, std::tuple { "preset menu", 400, 22 } })
    {
        SCOPED_TRACE (what);
        click (x, y);
        pointerOnHostStrip();
        pump (200);
        key ("Escape");
        pump (300);
        hostHasItsKeys ("closed with Escape");
    }

    // Closed and opened again, then shown again: the same, every time.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("reopened " + std::to_string (round + 1));
        closeView();
        hide();
        show();
        openView();
        pump (200);
        EXPECT_TRUE (hostGetsKey()) << "reopened, nothing open";
        typeInto (round == 1 ? "3" : "5", "reopened");
        hostHasItsKeys ("reopened, box closed");
    }

    EXPECT_GT (plugin.handler.edits, 0) << "the host was told of the typed values";
    expectNoXErrors();
}

TEST_F (EmbeddedWindowE2E, OpeningClosingHidingAndShowingTouchesNoWindowThatIsGone)
{
    // Open, hide, show, a click and a box, close, in the orders a host may use,
    // some without waiting in between. Every X request is synchronous; any error fails.
    const auto index = plugin.findParameter ("FM Index");
    const int cycles = cycleCount (8);
    for (int i = 0; i < cycles; ++i)
    {
        SCOPED_TRACE ("cycle " + std::to_string (i));
        openView();
        if (i % 3 == 0)
        {
            click (indexBoxX, indexBoxY); // a box left open when the window goes
            key ("1");
        }
        else if (i % 3 == 1)
        {
            click (indexBoxX, 208);
        }
        if (i % 2 == 0)
        {
            hide();
            show();
        }
        if (i % 4 == 1)
        {
            hide(); // closed while hidden
            closeView();
            show();
        }
        else
        {
            closeView(); // closed while showing, then hidden and shown empty
            hide();
            show();
        }
        const auto errors = takeXErrors();
        for (const auto& e : errors)
            ADD_FAILURE() << "X error: " << e;
        if (! errors.empty())
            break;
    }
    pump (2500); // anything the plug-in does late (timers, queued messages) happens now
    EXPECT_NE (plugin.parameterText (index), "");
    expectNoXErrors();
}

TEST_F (EmbeddedWindowE2E, TheOfflineHostsWindowOpensClosesHidesAndShowsWithoutErrors)
{
    // The same through the framework's own VST3 hosting, in a window of its own.
    auto session = e2e::load();
    ASSERT_NE (session, nullptr);
    const int cycles = cycleCount (12);
    for (int i = 0; i < cycles; ++i)
    {
        SCOPED_TRACE ("cycle " + std::to_string (i));
        std::unique_ptr<juce::AudioProcessorEditor> editor (session->plugin().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto window = std::make_unique<juce::Component>();
        window->addAndMakeVisible (editor.get());
        window->setSize (editor->getWidth(), editor->getHeight());
        window->addToDesktop (0);
        window->setVisible (true);
        // The framework's error handler replaces the process's one with its display.
        XSetErrorHandler (&recordXError);
        brevhost::HostSession::pumpMessages (i % 3 == 0 ? 150 : 10);

        for (int k = 0; k < 1 + i % 2; ++k)
        {
            window->setVisible (false);
            brevhost::HostSession::pumpMessages (i % 2 == 0 ? 20 : 0);
            window->setVisible (true);
            brevhost::HostSession::pumpMessages (i % 2 == 0 ? 20 : 0);
        }
        if (i % 4 == 1)
            window->setVisible (false); // closed while hidden
        session->plugin().editorBeingDeleted (editor.get());
        editor.reset();
        window.reset();
        brevhost::HostSession::pumpMessages (i % 3 == 2 ? 0 : 30);

        const auto errors = takeXErrors();
        for (const auto& e : errors)
            ADD_FAILURE() << "X error: " << e;
        if (! errors.empty())
            break;
    }
    brevhost::HostSession::pumpMessages (2500); // anything the plug-in does late happens now
    expectNoXErrors();
}
