#include <cstdlib>

// Clients started inside the test program open the default sound device. No test here listens to it, and a real
// device's client library runs threads of its own that ThreadSanitizer cannot follow, so OpenAL Soft's null
// device stands in unless the environment names a device already.
namespace {
[[maybe_unused]] const bool nullSoundDevice = setenv("ALSOFT_DRIVERS", "null", 0) == 0;
}
