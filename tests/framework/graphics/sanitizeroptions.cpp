// Read by the leak checker of sanitized builds. At exit the software rasteriser's threads are still alive
// (the test context lives until the process ends), and the checker's scan of their dynamic thread-local
// storage — the GL driver is a loaded library — crashes the checker itself. Without that scan, what the
// loader and SDL keep only in thread-local storage looks leaked, so those are suppressed.
extern "C" const char* __lsan_default_options()
{
    return "use_tls=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libSDL2\n"
           "leak:add_to_global_resize\n"
           "leak:_dl_map_object_deps\n";
}
