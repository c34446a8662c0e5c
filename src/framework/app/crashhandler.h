#pragma once

// Installs the fault signal handlers (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and the terminate handler.
// Both append a report to "crashreport.log", opened now in the current directory: call again after the
// current directory changes to move it there (a repeated call only reopens the file). The handlers run on
// an alternate stack on the installing thread only, so a stack overflow is reported from that thread.
void installCrashHandler();
// Restores the previous signal dispositions, alternate stack and terminate handler, and closes the file.
void uninstallCrashHandler();
