// Read by the leak checker of sanitized builds. The GL and EGL drivers that SDL loads, and unloads again, keep
// allocations of their own that no call of ours can free.
// Allocation stacks are taken with the fast unwinder: the slow one deadlocks against the unwinder's own lock
// when the software rasteriser registers the code it compiles for a draw.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libSDL2\n";
}
