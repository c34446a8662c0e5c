#include <cstdio>

// The client's start-up (application task, work directory, init.lua) is built on
// the framework layers as they land; for now the program only names itself.
int main()
{
    std::printf("Wrenfield Client 12.0.4.3\n");
    return 0;
}
