// Read by the leak checker of sanitized builds: libvorbisfile drops its list of stream serial numbers when a
// header after the first one is damaged, which no call of ours can free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile\n";
}
