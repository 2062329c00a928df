#pragma once

#if defined(__linux__)
 #include <dlfcn.h>
#endif

// A plain top-level X window made by another client on its own connection to the
// X server, as a host makes the window it embeds a plug-in's view in: the view is
// added to the desktop with handle() as its parent. Through libX11 loaded at run
// time, so no X headers meet the framework's. Linux only; invalid elsewhere or
// without a display.
class ForeignX11Window
{
public:
    ForeignX11Window (int width, int height)
    {
#if defined(__linux__)
        library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (library == nullptr)
            return;
        load (openDisplay, "XOpenDisplay");
        load (closeDisplay, "XCloseDisplay");
        load (rootWindow, "XDefaultRootWindow");
        load (createWindow, "XCreateSimpleWindow");
        load (destroyWindow, "XDestroyWindow");
        load (mapWindow, "XMapWindow");
        load (unmapWindow, "XUnmapWindow");
        load (sync, "XSync");
        if (openDisplay == nullptr || closeDisplay == nullptr || rootWindow == nullptr || createWindow == nullptr
            || destroyWindow == nullptr || mapWindow == nullptr || unmapWindow == nullptr || sync == nullptr)
            return;
        display = openDisplay (nullptr);
        if (display == nullptr)
            return;
        window = createWindow (display, rootWindow (display), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
        sync (display, 0);
#else
        (void) width;
        (void) height;
#endif
    }

    ~ForeignX11Window()
    {
        if (display == nullptr)
            return;
        if (window != 0)
            destroyWindow (display, window);
        sync (display, 0);
        closeDisplay (display);
    }

    bool isValid() const
    {
        return window != 0;
    }

    // Maps or unmaps the window, and waits until the server has done it.
    void setShown (bool shown)
    {
        if (window == 0)
            return;
        (shown ? mapWindow : unmapWindow) (display, window);
        sync (display, 0);
    }

    void* handle() const
    {
        return reinterpret_cast<void*> (window);
    }

    ForeignX11Window (const ForeignX11Window&) = delete;
    ForeignX11Window& operator= (const ForeignX11Window&) = delete;

private:
    using Window = unsigned long;
    template <typename Function>
    void load (Function& f, const char* name)
    {
#if defined(__linux__)
        f = reinterpret_cast<Function> (dlsym (library, name));
#else
        (void) name;
        f = nullptr;
#endif
    }

    void* library = nullptr;
    void* display = nullptr;
    Window window = 0;
    void* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (void*) = nullptr;
    Window (*rootWindow) (void*) = nullptr;
    Window (*createWindow) (void*, Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                            unsigned long) = nullptr;
    int (*destroyWindow) (void*, Window) = nullptr;
    int (*mapWindow) (void*, Window) = nullptr;
    int (*unmapWindow) (void*, Window) = nullptr;
    int (*sync) (void*, int) = nullptr;
};
