// Linked into every program of the sanitizer build: libraries stay loaded until the process ends,
// so LeakSanitizer's report at exit can still name the library that allocated (the Mesa driver
// and Qt's platform plug-in are unloaded before it otherwise, and their frames become
// "<unknown module>", which no suppression can match).
#include <dlfcn.h>

extern "C" int dlclose(void*)
{
    return 0;
}
