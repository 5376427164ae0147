// libzip, opened the first time a Word document is read or written rather
// than linked:
// it brings OpenSSL's libcrypto along, whose loading and relocation every
// start of the editor would otherwise pay (a millisecond and about 1.4 MB
// resident) for an import that is used now and then.
#pragma once

#include <zip.h>

// The libzip functions the Word reader and writer use.
struct ZipLibrary {
    decltype(&::zip_error_init) error_init;
    decltype(&::zip_error_fini) error_fini;
    decltype(&::zip_error_code_zip) error_code_zip;
    decltype(&::zip_get_error) get_error;
    decltype(&::zip_source_buffer_create) source_buffer_create;
    decltype(&::zip_source_free) source_free;
    decltype(&::zip_open_from_source) open_from_source;
    decltype(&::zip_discard) discard;
    decltype(&::zip_stat_init) stat_init;
    decltype(&::zip_stat) stat;
    decltype(&::zip_fopen) fopen;
    decltype(&::zip_fread) fread;
    decltype(&::zip_fclose) fclose;
    // Writing a zip file in memory.
    decltype(&::zip_source_keep) source_keep;
    decltype(&::zip_file_add) file_add;
    decltype(&::zip_set_file_compression) set_file_compression;
    decltype(&::zip_close) close;
    decltype(&::zip_strerror) strerror;
    decltype(&::zip_source_open) source_open;
    decltype(&::zip_source_read) source_read;
    decltype(&::zip_source_close) source_close;
    decltype(&::zip_source_stat) source_stat;
};

// The library, opened at the first call; nullptr when it (or one of its
// functions) can't be found, also at every later call.
const ZipLibrary* TheZipLibrary();
