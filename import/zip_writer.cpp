/*
 * Collects entries as bytes and lets libzip write them into a growing memory buffer, which is then
 * read back as the finished file. Nothing reaches libzip before finish, which adds the entries in
 * the order they were given, closes the archive so that the buffer is written, and only then reads
 * it. The entries stay as they are, so finish can be called again.
 */
#include "import/zip_writer.h"

#include "import/zip_library.h"

void ZipWriter::add(std::string name, QByteArray bytes, bool compress) {
    entries_.push_back({std::move(name), std::move(bytes), compress});
}

std::optional<QByteArray> ZipWriter::finish(std::string& error) const {
    const ZipLibrary* z = TheZipLibrary();
    if (!z) {
        error = "libzip, which writes zip files, could not be loaded";
        return std::nullopt;
    }
    zip_error_t zerror;
    z->error_init(&zerror);
    // An empty buffer source that receives the file; kept past zip_close.
    zip_source_t* target = z->source_buffer_create(nullptr, 0, 0, &zerror);
    if (!target) {
        error = "cannot make a zip file in memory";
        z->error_fini(&zerror);
        return std::nullopt;
    }
    // The archive takes over one reference to the buffer and drops it in zip_close or zip_discard.
    // This second one keeps the buffer readable after the close.
    z->source_keep(target);
    zip_t* zip = z->open_from_source(target, ZIP_TRUNCATE, &zerror);
    z->error_fini(&zerror);
    if (!zip) {
        z->source_free(target);
        error = "cannot make a zip file in memory";
        return std::nullopt;
    }
    // For failures while the archive is open. The message is copied first, because it belongs to
    // the archive that discard frees; after that the kept reference goes too.
    auto fail = [&](zip_t* open) {
        error = std::string("zip: ") + z->strerror(open);
        z->discard(open);
        z->source_free(target);
        return std::nullopt;
    };
    for (const Entry& e : entries_) {
        z->error_init(&zerror);
        // The bytes stay alive in entries_ until zip_close has read them.
        zip_source_t* source = z->source_buffer_create(e.bytes.constData(), static_cast<zip_uint64_t>(e.bytes.size()),
                                                       0, &zerror);
        z->error_fini(&zerror);
        if (!source) return fail(zip);
        // A later entry of the same name replaces the earlier one. Once added, the source belongs
        // to the archive; only when adding fails is it still ours to free.
        const zip_int64_t index = z->file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            z->source_free(source);
            return fail(zip);
        }
        if (z->set_file_compression(zip, static_cast<zip_uint64_t>(index), e.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                    e.compress ? 6 : 0) < 0)
            return fail(zip);
    }
    // Here the entries are really read and compressed. A failed close leaves the archive open, so
    // fail can still ask it for its message and discard it.
    if (z->close(zip) < 0) return fail(zip);

    QByteArray bytes;
    zip_stat_t st;
    z->stat_init(&st);
    if (z->source_stat(target, &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || z->source_open(target) < 0) {
        z->source_free(target);
        error = "cannot read the zip file made in memory";
        return std::nullopt;
    }
    bytes.resize(static_cast<qsizetype>(st.size));
    const zip_int64_t read = z->source_read(target, bytes.data(), st.size);
    z->source_close(target);
    z->source_free(target);
    // A short read counts as a failure too: the tail of the array would hold bytes that are not
    // the file's.
    if (read < 0 || static_cast<zip_uint64_t>(read) != st.size) {
        error = "cannot read the zip file made in memory";
        return std::nullopt;
    }
    return bytes;
}
