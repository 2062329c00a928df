#pragma once

#if defined(__linux__)
 #include <dlfcn.h>
#endif

// Without a window manager (Xvfb) the X server answers some of the framework's
// window requests with errors, and Xlib's default handler would end the process.
// Installs a handler that ignores them. Harmless when there is no X library.
inline void installQuietXErrorHandler()
{
#if defined(__linux__)
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { return 0; });
    }
#endif
}
