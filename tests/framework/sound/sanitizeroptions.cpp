// Read by the leak checker of sanitized builds: libvorbisfile drops its list of stream serial numbers when a
// header after the first one is damaged, which no call of ours can free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile\n";
}

// Read by ThreadSanitizer. OpenAL Soft's mixer thread is not instrumented and is ordered with the calls into the
// library by locks and atomics of the library's own, which the sanitizer cannot see: it reports the mixer reading
// memory that the library allocated during one of our calls (a source update or the context's processing). Both
// accesses are the library's; our code touches none of that memory and never runs on the mixer thread.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libopenal.so\n";
}
