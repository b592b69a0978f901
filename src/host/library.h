// Shared libraries that a feature opens the first time it is used instead of the display's
// linking them: the remote view's HTTP server and the MQTT client. A linked library is loaded,
// relocated and searched at every start, and every library in the global scope makes each
// symbol lookup of every other library (SDL, X11) slower, while most machines run with neither
// feature. A library is opened by its soname through the system loader's usual search, as a
// linked one would be found (no option or variable of ours names a path), with every function
// bound at once (RTLD_NOW) and its symbols kept out of the global scope (RTLD_LOCAL); it stays
// open for the run.
//
// Each feature keeps the functions it calls in a table of its own, every entry typed with
// decltype(&::the_function) so that the compiler checks every call against the library's
// header, and fills the table with library_load, which binds each entry with library_take:
//
//   static host::Library lib;
//   return host::library_load(&lib, "--mqtt", "libmosquitto.so.1", &mosq,
//                             [](host::Library* l, Mosq* t) {
//                                 return host::library_take(l, "mosquitto_new", &t->mosquitto_new);
//                             });  // null, or "--mqtt needs libmosquitto.so.1: <why>"
#pragma once

namespace host {

struct Library {
    const char* feature = "";  // the option that needs the library, e.g. "--serve"
    const char* soname = "";   // e.g. "libmicrohttpd.so.12"
    void* handle = nullptr;    // open
    // After a failure, the one line that says it: "--serve needs libmicrohttpd.so.12: <why>".
    char why[400] = "";
};

// Opens lib->soname. False with lib->why.
bool library_open(Library* lib);
// The address of a function of the open library; null with lib->why when it has none of that
// name.
void* library_symbol(Library* lib, const char* name);
// Binds *fn to the function name of the open library (*fn is null when it has none).
template <typename F>
bool library_take(Library* lib, const char* name, F* fn) {
    void* p = library_symbol(lib, name);
    *fn = reinterpret_cast<F>(p);
    return p != nullptr;
}
// After a failure: closes the library (if it was open) and returns lib->why.
const char* library_refuse(Library* lib);

// Opens the library once for the feature and fills *table with take(lib, &a_table), which
// binds its functions with library_take: null on success (also when lib is open already), else
// lib->why with the library closed again and *table as it was. Called from the main thread
// before the feature's threads start, which then only read the table.
template <typename Table, typename Take>
const char* library_load(Library* lib, const char* feature, const char* soname, Table* table,
                         Take take) {
    if (lib->handle) return nullptr;
    *lib = Library{feature, soname};
    Table t;
    if (!library_open(lib) || !take(lib, &t)) return library_refuse(lib);
    *table = t;
    return nullptr;
}

}  // namespace host
