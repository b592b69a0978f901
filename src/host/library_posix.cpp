// Shared libraries opened when a feature is first used (library.h), through dlopen.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "host/library.h"

namespace host {

namespace {

// The loader's reason after the feature and the soname. dlerror names the soname itself at the
// front when the library cannot be found ("libx.so.1: cannot open shared object file: ..."),
// which the line says once.
void say_why(Library* lib) {
    const char* why = dlerror();
    if (why == nullptr) why = "unknown error of the loader";
    const size_t n = std::strlen(lib->soname);
    if (std::strncmp(why, lib->soname, n) == 0 && std::strncmp(why + n, ": ", 2) == 0) why += n + 2;
    std::snprintf(lib->why, sizeof lib->why, "%s needs %s: %s", lib->feature, lib->soname, why);
}

}  // namespace

bool library_open(Library* lib) {
    lib->handle = dlopen(lib->soname, RTLD_NOW | RTLD_LOCAL);
    if (lib->handle == nullptr) say_why(lib);
    return lib->handle != nullptr;
}

void* library_symbol(Library* lib, const char* name) {
    // A null handle would mean the global scope to dlsym: never looked up there.
    if (lib->handle == nullptr) return nullptr;
    dlerror();  // the reason said is this lookup's
    void* p = dlsym(lib->handle, name);
    if (p == nullptr) say_why(lib);
    return p;
}

const char* library_refuse(Library* lib) {
    if (lib->handle) dlclose(lib->handle);
    lib->handle = nullptr;
    return lib->why;
}

}  // namespace host
