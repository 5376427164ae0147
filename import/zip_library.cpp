/*
 * Loads libzip with dlopen and fills one table of function pointers, through which the zip code
 * makes its calls. The table is handed out only when every function was found; otherwise the
 * library is closed again and callers get nullptr, which they must check before the first call.
 */
#include "import/zip_library.h"

#include <dlfcn.h>

namespace {

template <typename F>
bool Find(void* handle, const char* name, F& function) {
    // F is the type of the table's field, taken from libzip's own declaration, so the cast can't
    // drift from the header.
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

const ZipLibrary* Open() {
    // The library's own name (its SONAME), as the build found it.
    void* handle = dlopen(TIKU_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static ZipLibrary z;
    // The chain stops at the first name not found and leaves the later pointers null, which is why
    // a partly filled table is never returned.
    const bool all = Find(handle, "zip_error_init", z.error_init) && Find(handle, "zip_error_fini", z.error_fini) &&
                     Find(handle, "zip_error_code_zip", z.error_code_zip) &&
                     Find(handle, "zip_get_error", z.get_error) &&
                     Find(handle, "zip_source_buffer_create", z.source_buffer_create) &&
                     Find(handle, "zip_source_free", z.source_free) &&
                     Find(handle, "zip_open_from_source", z.open_from_source) &&
                     Find(handle, "zip_discard", z.discard) && Find(handle, "zip_stat_init", z.stat_init) &&
                     Find(handle, "zip_stat", z.stat) && Find(handle, "zip_fopen", z.fopen) &&
                     Find(handle, "zip_fread", z.fread) && Find(handle, "zip_fclose", z.fclose) &&
                     Find(handle, "zip_source_keep", z.source_keep) && Find(handle, "zip_file_add", z.file_add) &&
                     Find(handle, "zip_set_file_compression", z.set_file_compression) &&
                     Find(handle, "zip_close", z.close) && Find(handle, "zip_strerror", z.strerror) &&
                     Find(handle, "zip_source_open", z.source_open) &&
                     Find(handle, "zip_source_read", z.source_read) &&
                     Find(handle, "zip_source_close", z.source_close) &&
                     Find(handle, "zip_source_stat", z.source_stat);
    if (!all) {
        dlclose(handle);
        return nullptr;
    }
    return &z;  // kept open for the rest of the process
}

}  // namespace

const ZipLibrary* TheZipLibrary() {
    // A function's static is initialized once even when several threads arrive together, so Open
    // runs a single time.
    static const ZipLibrary* const library = Open();
    return library;
}
