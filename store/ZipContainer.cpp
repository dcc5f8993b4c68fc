/*
 * Builds and reads zip archives entirely in memory through libzip, which is loaded at run time,
 * and provides the file helpers that save and load them. Writing follows a fixed order: Create
 * opens an archive over an empty growing buffer, AddMember and AddDeflatedMember register members
 * that libzip reads only when the archive closes, and Finish closes it and copies the buffer out.
 * Members are AES-128 encrypted when a password is set. Reading uses Open, which wraps the
 * caller's bytes, and Extract, which inflates deflated members itself with size and CRC checks.
 * DeflateDevice produces raw deflate data with a running CRC for AddDeflatedMember.
 * WriteFileAtomically, RemoveStaleSaveTemporaries and ReadWholeFile handle the disk.
 */
#include "store/ZipContainer.h"
#include "foundation/Errors.h"
#include "foundation/SystemHelpers.h"
#include "platform/DynamicLibrary.h"
#include "platform/LibrarySonames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

namespace {

// libzip, opened when the first container is read or written
// (platform/DynamicLibrary.h), by whichever thread that is (at start the
// read-ahead or the loader thread), not mapped before main().
struct ZipApi {
    decltype(&zip_close) close;
    decltype(&zip_discard) discard;
    decltype(&zip_error_fini) error_fini;
    decltype(&zip_error_init) error_init;
    decltype(&zip_error_set) error_set;
    decltype(&zip_error_strerror) error_strerror;
    decltype(&zip_error_to_data) error_to_data;
    decltype(&zip_fclose) fclose;
    decltype(&zip_file_add) file_add;
    decltype(&zip_file_set_encryption) file_set_encryption;
    decltype(&zip_file_set_external_attributes) file_set_external_attributes;
    decltype(&zip_file_strerror) file_strerror;
    decltype(&zip_fopen_encrypted) fopen_encrypted;
    decltype(&zip_fopen_index_encrypted) fopen_index_encrypted;
    decltype(&zip_fread) fread;
    decltype(&zip_get_archive_comment) get_archive_comment;
    decltype(&zip_get_name) get_name;
    decltype(&zip_get_num_entries) get_num_entries;
    decltype(&zip_name_locate) name_locate;
    decltype(&zip_open_from_source) open_from_source;
    decltype(&zip_set_archive_comment) set_archive_comment;
    decltype(&zip_set_file_compression) set_file_compression;
    decltype(&zip_source_buffer) source_buffer;
    decltype(&zip_source_buffer_create) source_buffer_create;
    decltype(&zip_source_close) source_close;
    decltype(&zip_source_free) source_free;
    decltype(&zip_source_function) source_function;
    decltype(&zip_source_keep) source_keep;
    decltype(&zip_source_make_command_bitmap) source_make_command_bitmap;
    decltype(&zip_source_open) source_open;
    decltype(&zip_source_read) source_read;
    decltype(&zip_source_stat) source_stat;
    decltype(&zip_stat_index) stat_index;
    decltype(&zip_stat_init) stat_init;
    decltype(&zip_strerror) strerror;
};

// The function-local static is initialised once, and that initialisation is thread-safe. Every
// call shares one table, so the library is loaded only by the first caller.
const ZipApi& zipLib()
{
    static platform::LibraryTable<ZipApi> table(QStringLiteral("libzip"), KESTROVA_SONAME_ZIP, [](ZipApi& a) {
        return platform::Symbols{
            {"zip_close", a.close},
            {"zip_discard", a.discard},
            {"zip_error_fini", a.error_fini},
            {"zip_error_init", a.error_init},
            {"zip_error_set", a.error_set},
            {"zip_error_strerror", a.error_strerror},
            {"zip_error_to_data", a.error_to_data},
            {"zip_fclose", a.fclose},
            {"zip_file_add", a.file_add},
            {"zip_file_set_encryption", a.file_set_encryption},
            {"zip_file_set_external_attributes", a.file_set_external_attributes},
            {"zip_file_strerror", a.file_strerror},
            {"zip_fopen_encrypted", a.fopen_encrypted},
            {"zip_fopen_index_encrypted", a.fopen_index_encrypted},
            {"zip_fread", a.fread},
            {"zip_get_archive_comment", a.get_archive_comment},
            {"zip_get_name", a.get_name},
            {"zip_get_num_entries", a.get_num_entries},
            {"zip_name_locate", a.name_locate},
            {"zip_open_from_source", a.open_from_source},
            {"zip_set_archive_comment", a.set_archive_comment},
            {"zip_set_file_compression", a.set_file_compression},
            {"zip_source_buffer", a.source_buffer},
            {"zip_source_buffer_create", a.source_buffer_create},
            {"zip_source_close", a.source_close},
            {"zip_source_free", a.source_free},
            {"zip_source_function", a.source_function},
            {"zip_source_keep", a.source_keep},
            {"zip_source_make_command_bitmap", a.source_make_command_bitmap},
            {"zip_source_open", a.source_open},
            {"zip_source_read", a.source_read},
            {"zip_source_stat", a.source_stat},
            {"zip_stat_index", a.stat_index},
            {"zip_stat_init", a.stat_init},
            {"zip_strerror", a.strerror}};
    });
    return table.require<FileException>();
}

QString zipErrorText(zip_error_t* err)
{
    return QString::fromUtf8(zipLib().error_strerror(err));
}

QByteArray nameBytes(const QString& name)
{
    return name.toUtf8();
}

// A member the reader would refuse is never written.
void checkWrittenMember(qint64 size, const QString& name)
{
    if (size > fileformat::kMaxMemberSize)
        throw FileException(QStringLiteral("Member %1 would be larger than %2 bytes, more than a read takes")
                                .arg(name)
                                .arg(fileformat::kMaxMemberSize));
}

} // namespace

// discard drops the archive without writing it. fSource is set only by Create and is freed
// separately, because Create keeps an extra reference to it; an archive from Open owns its source.
ZipContainer::~ZipContainer()
{
    if (fZip) zipLib().discard(fZip);
    if (fSource) zipLib().source_free(static_cast<zip_source_t*>(fSource));
}

std::unique_ptr<ZipContainer> ZipContainer::Create(const QString& password)
{
    // The constructor is private, so instances are built only through Create and Open.
    std::unique_ptr<ZipContainer> a(new ZipContainer);
    zip_error_t err;
    zipLib().error_init(&err);
    // An empty buffer source: the archive starts with no members, and the bytes written at close
    // stay inside this source.
    zip_source_t* src = zipLib().source_buffer_create(nullptr, 0, 0, &err);
    if (!src) {
        QString m = zipErrorText(&err);
        zipLib().error_fini(&err);
        throw FileException(m);
    }
    // The extra reference keeps the buffer alive after zip_close, so Finish can read the finished
    // archive back out of it.
    zipLib().source_keep(src);
    zip_t* z = zipLib().open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) {
        QString m = zipErrorText(&err);
        zipLib().error_fini(&err);
        zipLib().source_free(src);
        zipLib().source_free(src);
        throw FileException(m);
    }
    zipLib().error_fini(&err);
    a->fZip = z;
    a->fSource = src;
    // An empty password means members are stored unencrypted.
    a->fPassword = password.toUtf8();
    a->fWriting = true;
    return a;
}

std::unique_ptr<ZipContainer> ZipContainer::Open(const QByteArray& bytes, const QString& password)
{
    if (!IsZipData(bytes)) throw FileException(QStringLiteral("Not a zip archive"));
    std::unique_ptr<ZipContainer> a(new ZipContainer);
    // The buffer source reads these bytes in place without freeing them, so the container keeps
    // its own reference for as long as the archive is open.
    a->fBytes = bytes;
    zip_error_t err;
    zipLib().error_init(&err);
    zip_source_t* src = zipLib().source_buffer_create(a->fBytes.constData(),
                                                 static_cast<zip_uint64_t>(a->fBytes.size()), 0, &err);
    if (!src) {
        QString m = zipErrorText(&err);
        zipLib().error_fini(&err);
        throw FileException(m);
    }
    // The first try checks consistency, and the relaxed one below accepts archives that fail that
    // check.
    zip_t* z = zipLib().open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) {
        // A relaxed second try: some writers leave small inconsistencies.
        zipLib().error_fini(&err);
        zipLib().error_init(&err);
        z = zipLib().open_from_source(src, ZIP_RDONLY, &err);
    }
    if (!z) {
        QString m = zipErrorText(&err);
        zipLib().error_fini(&err);
        zipLib().source_free(src);
        throw FileException(m);
    }
    zipLib().error_fini(&err);
    a->fZip = z; // the archive owns the source now
    a->fPassword = password.toUtf8();
    return a;
}

void ZipContainer::SetComment(const QByteArray& comment)
{
    // Comment, member and finish calls are allowed only between Create and Finish.
    if (!fZip || !fWriting) throw FileException(QStringLiteral("Archive is not open for writing"));
    if (zipLib().set_archive_comment(fZip, comment.constData(), static_cast<zip_uint16_t>(comment.size())) < 0)
        throw FileException(QString::fromUtf8(zipLib().strerror(fZip)));
}

// libzip reads member sources only when the archive closes, which is why each buffer is kept in
// fMembers until Finish.
void ZipContainer::AddMember(const QString& name, const QByteArray& data)
{
    if (!fZip || !fWriting) throw FileException(QStringLiteral("Archive is not open for writing"));
    checkWrittenMember(data.size(), name);
    // The source reads the caller's bytes in place: the archive keeps a shared
    // reference (callers that change their buffer detach from it), so the
    // member is not copied before it is compressed.
    fMembers.push_back(data);
    const QByteArray& kept = fMembers.back();
    zip_source_t* s = zipLib().source_buffer(fZip, kept.constData(), static_cast<zip_uint64_t>(kept.size()), 0);
    if (!s) {
        fMembers.pop_back();
        throw FileException(QString::fromUtf8(zipLib().strerror(fZip)));
    }
    const QByteArray n = nameBytes(name);
    // ZIP_FL_OVERWRITE replaces an earlier member of the same name instead of adding a second one.
    const zip_int64_t idx = zipLib().file_add(fZip, n.constData(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        zipLib().source_free(s);
        throw FileException(QString::fromUtf8(zipLib().strerror(fZip)));
    }
    const auto i = static_cast<zip_uint64_t>(idx);
    // Members are deflated at the file format's level. Encryption is requested only when a
    // password was given.
    if (zipLib().set_file_compression(fZip, i, ZIP_CM_DEFLATE, fileformat::kDeflateLevel) < 0 ||
        (!fPassword.isEmpty() && zipLib().file_set_encryption(fZip, i, ZIP_EM_AES_128, fPassword.constData()) < 0))
        throw FileException(QString::fromUtf8(zipLib().strerror(fZip)));
    // Archive attribute of the DOS attribute byte.
    zipLib().file_set_external_attributes(fZip, i, 0, ZIP_OPSYS_DOS, 0x20);
}

namespace {

// A member whose data is already deflated: libzip sees a deflated source
// with known CRC and sizes and only encrypts it.
struct DeflatedSource {
    QByteArray data;
    quint32 crc = 0;
    qint64 plainSize = 0;
    qsizetype pos = 0;
    time_t mtime = 0;
    zip_error_t error;
};

// The callback libzip uses for an AddDeflatedMember source. It serves the stored bytes from pos
// and reports the sizes and CRC the DeflateDevice computed.
zip_int64_t deflatedSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<DeflatedSource*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Gives at most what is left: with 10 bytes, pos 8 and len 64, it copies 2; once pos
        // reaches the end it returns 0, which ends the data.
        const qsizetype n = static_cast<qsizetype>(std::min<zip_uint64_t>(len, static_cast<zip_uint64_t>(s->data.size() - s->pos)));
        memcpy(data, s->data.constData() + s->pos, static_cast<size_t>(n));
        s->pos += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    // size is the plain length and comp_size the deflated length. The bytes are described as
    // deflated and unencrypted, so libzip encrypts them itself when a password is set.
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zipLib().stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                    ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
        st->size = static_cast<zip_uint64_t>(s->plainSize);
        st->comp_size = static_cast<zip_uint64_t>(s->data.size());
        st->crc = s->crc;
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->mtime = s->mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zipLib().error_to_data(&s->error, data, len);
    // The source owns the context from its creation, so it is deleted only here.
    case ZIP_SOURCE_FREE:
        zipLib().error_fini(&s->error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zipLib().source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    // Every command not listed in SUPPORTS is answered as unsupported.
    default:
        zipLib().error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

// The cap is checked against the plain size, the size a reader inflates to. No compression method
// is set here because the data is already deflated.
void ZipContainer::AddDeflatedMember(const QString& name, const DeflateDevice& deflated)
{
    if (!fZip || !fWriting) throw FileException(QStringLiteral("Archive is not open for writing"));
    checkWrittenMember(deflated.PlainSize(), name);
    auto* ctx = new DeflatedSource;
    ctx->data = deflated.Deflated(); // shared, not copied
    ctx->crc = deflated.Crc();
    ctx->plainSize = deflated.PlainSize();
    ctx->mtime = time(nullptr);
    zipLib().error_init(&ctx->error);
    // On success the source owns ctx and frees it through ZIP_SOURCE_FREE. On failure it is freed
    // here.
    zip_source_t* s = zipLib().source_function(fZip, deflatedSourceCallback, ctx);
    if (!s) {
        zipLib().error_fini(&ctx->error);
        delete ctx;
        throw FileException(QString::fromUtf8(zipLib().strerror(fZip)));
    }
    const QByteArray n = nameBytes(name);
    const zip_int64_t idx = zipLib().file_add(fZip, n.constData(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        zipLib().source_free(s);
        throw FileException(QString::fromUtf8(zipLib().strerror(fZip)));
    }
    const auto i = static_cast<zip_uint64_t>(idx);
    if (!fPassword.isEmpty() && zipLib().file_set_encryption(fZip, i, ZIP_EM_AES_128, fPassword.constData()) < 0)
        throw FileException(QString::fromUtf8(zipLib().strerror(fZip)));
    zipLib().file_set_external_attributes(fZip, i, 0, ZIP_OPSYS_DOS, 0x20);
}

// The order matters. zip_close compresses, encrypts and writes every member into the buffer
// source, which survives only because Create kept a reference to it. The bytes are then read back
// out. After a failed close the archive is discarded, and the destructor still frees the source.
QByteArray ZipContainer::Finish()
{
    if (!fZip || !fWriting) throw FileException(QStringLiteral("Archive is not open for writing"));
    zip_source_t* src = static_cast<zip_source_t*>(fSource);
    if (zipLib().close(fZip) < 0) {
        QString m = QString::fromUtf8(zipLib().strerror(fZip));
        zipLib().discard(fZip);
        fZip = nullptr;
        throw FileException(m);
    }
    // Clearing fZip means the destructor will not discard an archive that has already been closed.
    fZip = nullptr;
    // The member buffers are no longer needed once the close has read them.
    fMembers.clear();
    QByteArray out;
    zip_stat_t st;
    zipLib().stat_init(&st);
    if (zipLib().source_stat(src, &st) < 0 || zipLib().source_open(src) < 0)
        throw FileException(QStringLiteral("Cannot read the archive buffer"));
    out.resize(static_cast<qsizetype>(st.size));
    qsizetype got = 0;
    while (got < out.size()) {
        const zip_int64_t r = zipLib().source_read(src, out.data() + got, static_cast<zip_uint64_t>(out.size() - got));
        // A short or failed read stops the loop, and the size comparison below turns it into an
        // error.
        if (r <= 0) break;
        got += static_cast<qsizetype>(r);
    }
    zipLib().source_close(src);
    zipLib().source_free(src);
    fSource = nullptr;
    fWriting = false;
    // Checked only after the source has been released, so a throw here leaves nothing open.
    if (got != out.size()) throw FileException(QStringLiteral("Cannot read the archive buffer"));
    if (out.size() > fileformat::kMaxFileSize)
        throw FileException(QStringLiteral("The file would be larger than %1 bytes, more than a read takes")
                                .arg(fileformat::kMaxFileSize));
    return out;
}

QByteArray ZipContainer::Comment() const
{
    // Gives an empty result after Finish or when no archive is open. ZIP_FL_ENC_RAW returns the
    // comment bytes unconverted.
    if (!fZip) return {};
    int len = 0;
    const char* c = zipLib().get_archive_comment(fZip, &len, ZIP_FL_ENC_RAW);
    return c ? QByteArray(c, len) : QByteArray();
}

QStringList ZipContainer::MemberNames() const
{
    QStringList names;
    if (!fZip) return names;
    const zip_int64_t n = zipLib().get_num_entries(fZip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* nm = zipLib().get_name(fZip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // Entries for which libzip gives no name are left out.
        if (nm) names << QString::fromUtf8(nm);
    }
    return names;
}

bool ZipContainer::HasMember(const QString& name) const
{
    // Flags 0 means an exact name match.
    return fZip && zipLib().name_locate(fZip, nameBytes(name).constData(), 0) >= 0;
}

bool ZipContainer::MemberOpens(const QString& name) const
{
    if (!fZip) return false;
    zip_file_t* f = zipLib().fopen_encrypted(fZip, nameBytes(name).constData(), 0, fPassword.constData());
    if (!f) return false;
    // AES has a 16-bit check value; read a little to make sure the data
    // really decrypts (a wrong password that passes the check fails later).
    char buf[1];
    const zip_int64_t r = zipLib().fread(f, buf, sizeof buf);
    zipLib().fclose(f);
    return r >= 0;
}

namespace {

// Covers all three AES key sizes that libzip defines.
bool isAes(zip_uint16_t method)
{
    return method == ZIP_EM_AES_128 || method == ZIP_EM_AES_192 || method == ZIP_EM_AES_256;
}

// The size limit of one member that holds (or has inflated so far) `size`
// bytes.
template <class Failure = FileException>
void checkMemberSize(qint64 size, qint64 maxSize, const QString& name)
{
    if (size > maxSize)
        throw Failure(QStringLiteral("Member %1 is larger than %2 bytes").arg(name).arg(maxSize));
}

// A large member is written once from start to end while it inflates: its
// pages are asked for in one step, as huge pages where the system allows,
// rather than taken one 4 KiB fault at a time. Only a hint: where the
// system does not know it, the pages come as they are written.
void prepareLargeBuffer(char* data, qsizetype size)
{
    // Buffers under 4 MiB are left alone. Only whole pages inside the buffer are advised. For
    // example, with 4096-byte pages, a buffer at 0x1010 of 8 MiB gives begin 0x2000 and end
    // 0x801000, so the partial pages at both ends are skipped.
    static constexpr qsizetype kLarge = qsizetype(4) << 20;
    if (size < kLarge) return;
    const auto page = static_cast<quintptr>(sysconf(_SC_PAGESIZE));
    const quintptr begin = (reinterpret_cast<quintptr>(data) + page - 1) & ~(page - 1);
    const quintptr end = (reinterpret_cast<quintptr>(data) + static_cast<quintptr>(size)) & ~(page - 1);
    if (end <= begin) return;
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels refuse it harmlessly
#endif
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

// Reads a deflated member raw (libzip decrypts and checks the AES
// authentication code) and inflates it here. AES writers may leave the CRC
// field 0 (the authentication code guards the data instead), which libzip
// 1.7 reports as a CRC error; for every other member the CRC is compared.
QByteArray inflateRaw(zip_file_t* f, const zip_stat_t& st, const QString& name, qint64 maxSize)
{
    // The CRC is compared only when libzip reports one, and not for an AES member whose CRC field
    // is 0.
    const bool crcKnown = (st.valid & ZIP_STAT_CRC) && !(isAes(st.encryption_method) && st.crc == 0);
    const qint64 declared = static_cast<qint64>(st.size);
    // Negative window bits select raw deflate with no zlib header, which is how zip stores
    // members.
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw FileException(QStringLiteral("Cannot start inflating %1").arg(name));
    // inflateEnd runs on every exit, including each throw below.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    // The stated size is checked against the member cap before this, so the
    // whole member is inflated straight into a buffer of that size: no
    // copies of a growing buffer, no bytes moved twice. The stated size is
    // only a claim: more bytes than it are an error, fewer are found below.
    QByteArray out(static_cast<qsizetype>(declared), Qt::Uninitialized);
    prepareLargeBuffer(out.data(), out.size());
    qsizetype filled = 0;
    // The running CRC starts from zlib's initial value and is updated after each inflate step.
    quint32 crc = static_cast<quint32>(crc32(0, nullptr, 0));
    static constexpr qsizetype kChunk = 1 << 16;
    std::vector<char> in(kChunk);
    char spare[256]; // room to notice bytes beyond the stated size
    bool streamEnd = false;
    for (;;) {
        const zip_int64_t r = zipLib().fread(f, in.data(), static_cast<zip_uint64_t>(in.size()));
        if (r < 0) throw FileException(QStringLiteral("%1: %2").arg(name, QString::fromUtf8(zipLib().file_strerror(f))));
        if (r == 0) break;
        if (streamEnd) continue; // bytes after the stream end are ignored, as libzip does
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(r);
        while (z.avail_in > 0 && !streamEnd) {
            // Output goes into the buffer while room is left, then into `spare`. Each step is
            // capped at 1 GiB because avail_out is 32-bit.
            const qsizetype room = out.size() - filled;
            char* to = room > 0 ? out.data() + filled : spare;
            const qsizetype space = room > 0 ? std::min<qsizetype>(room, qsizetype(1) << 30) : qsizetype(sizeof spare);
            z.next_out = reinterpret_cast<Bytef*>(to);
            z.avail_out = static_cast<uInt>(space);
            const int zr = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR is accepted when the output space was filled, because the next pass then
            // continues with fresh space.
            if (zr != Z_OK && zr != Z_STREAM_END && !(zr == Z_BUF_ERROR && z.avail_out == 0))
                throw FileException(QStringLiteral("Member %1 does not inflate: %2")
                                        .arg(name, QString::fromUtf8(z.msg ? z.msg : "data error")));
            const qsizetype got = space - static_cast<qsizetype>(z.avail_out);
            // The cap is checked on the running total, so a member stops as soon as its inflated
            // size passes maxSize.
            checkMemberSize(filled + got, maxSize, name);
            // Any byte that lands in `spare` means the data is longer than stated: with a declared
            // 100, an inflate that reaches 101 bytes throws here.
            if (room <= 0 && got > 0)
                throw FileException(QStringLiteral("Member %1 is larger than its stated size").arg(name));
            crc = static_cast<quint32>(crc32_z(crc, reinterpret_cast<const Bytef*>(to), static_cast<z_size_t>(got)));
            filled += got;
            streamEnd = zr == Z_STREAM_END;
        }
    }
    out.truncate(filled);
    // The stream must have ended and filled exactly the stated size. A stream that ends after 80
    // of a declared 100 bytes throws.
    if (!streamEnd || out.size() != declared)
        throw FileException(QStringLiteral("Member %1 is shorter than its stated size").arg(name));
    if (crcKnown && crc != st.crc) throw FileException(QStringLiteral("CRC error in member: %1").arg(name));
    return out;
}

} // namespace

QByteArray ZipContainer::Extract(const QString& name, qint64 maxSize) const
{
    if (!fZip) throw FileException(QStringLiteral("Archive is not open"));
    const QByteArray n = nameBytes(name);
    const zip_int64_t idx = zipLib().name_locate(fZip, n.constData(), 0);
    if (idx < 0) throw FileException(QStringLiteral("Missing member: %1").arg(name));
    zip_stat_t st;
    zipLib().stat_init(&st);
    if (zipLib().stat_index(fZip, static_cast<zip_uint64_t>(idx), 0, &st) < 0)
        throw FileException(QString::fromUtf8(zipLib().strerror(fZip)));
    const zip_uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((st.valid & need) != need) throw FileException(QStringLiteral("Member %1 has no stated size").arg(name));
    // The stated sizes are checked before anything is inflated, and the
    // inflated bytes again while they come.
    checkMemberSize<MemberTooLargeException>(static_cast<qint64>(std::min<zip_uint64_t>(st.size, 1ull << 62)), maxSize,
                                             name);
    // Only deflated members are read raw and inflated in inflateRaw. Other methods are decoded by
    // libzip and copied in the loop below.
    const bool raw = st.comp_method == ZIP_CM_DEFLATE;
    zip_file_t* f = zipLib().fopen_index_encrypted(fZip, static_cast<zip_uint64_t>(idx), raw ? ZIP_FL_COMPRESSED : 0,
                                              fPassword.constData());
    if (!f) throw FileException(QStringLiteral("%1: %2").arg(name, QString::fromUtf8(zipLib().strerror(fZip))));
    // Closes the member on every throw. The guard is cleared before each explicit fclose so that
    // the close result can be checked without closing twice.
    struct Close {
        zip_file_t* f;
        ~Close() { if (f) zipLib().fclose(f); }
    } close{f};
    QByteArray out;
    if (raw) {
        out = inflateRaw(f, st, name, maxSize);
        close.f = nullptr;
        if (zipLib().fclose(f) != 0) throw FileException(QStringLiteral("Member %1 fails its check at the end").arg(name));
        return out;
    }
    // The stated size is within the member cap here (checked above).
    out.reserve(static_cast<qsizetype>(st.size));
    char buf[65536];
    for (;;) {
        const zip_int64_t r = zipLib().fread(f, buf, sizeof buf);
        if (r < 0) throw FileException(QStringLiteral("%1: %2").arg(name, QString::fromUtf8(zipLib().file_strerror(f))));
        if (r == 0) break;
        // Data past the stated size throws instead of growing the buffer beyond what was checked.
        if (out.size() + r > static_cast<qint64>(st.size))
            throw FileException(QStringLiteral("Member %1 is larger than its stated size").arg(name));
        out.append(buf, static_cast<qsizetype>(r));
    }
    close.f = nullptr;
    // For a member that libzip decoded, a failing close is reported as a CRC error.
    if (zipLib().fclose(f) != 0) throw FileException(QStringLiteral("CRC error in member: %1").arg(name));
    return out;
}

// Turns a FileException into false. When it fails, `data` is left unchanged because the assignment
// never happens.
bool ZipContainer::extractMember(const QString& name, QByteArray& data)
{
    try {
        data = Extract(name);
        return true;
    } catch (const FileException&) {
        return false;
    }
}

bool ZipContainer::addMember(const QString& name, const QByteArray& data)
{
    try {
        AddMember(name, data);
        return true;
    } catch (const FileException&) {
        return false;
    }
}

// Only the leading "PK" is checked. libzip judges the rest of the archive in Open.
bool IsZipData(const QByteArray& head)
{
    return head.size() >= 2 && head[0] == 'P' && head[1] == 'K';
}

namespace {

QByteArray fsName(const QString& path)
{
    return QFile::encodeName(path);
}

QString osError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool fail(QString* error, const QString& text)
{
    if (error) *error = text;
    return false;
}

// Seconds during which a new temporary is left alone even when unlocked: a
// writer takes its lock right after creating the file.
constexpr int kTemporaryGraceSeconds = 10;

// Matches only what WriteFileAtomically creates: the prefix followed by exactly six ASCII letters
// or digits, for example ".a.xml.ksave-Ab3xZ9".
bool isOwnTemporaryName(const QString& name, const QString& prefix)
{
    if (!name.startsWith(prefix) || name.size() != prefix.size() + 6) return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i)
        if (!name[i].isLetterOrNumber() || name[i].unicode() > 127) return false;
    return true;
}

} // namespace

// Follows at most 40 links, and resolves each relative target against the directory of the link. A
// path that does not exist, or is not a link, is returned as an absolute path. Exceeding 40 hops,
// or a failed or possibly truncated readlink, gives an empty string.
QString ResolveSymlinks(const QString& path)
{
    QString p = QFileInfo(path).absoluteFilePath();
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(fsName(p).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(fsName(p).constData(), target.data(), static_cast<size_t>(target.size()));
        if (n <= 0 || n >= target.size()) return {};
        target.resize(n);
        const QString t = QFile::decodeName(target);
        p = QDir::cleanPath(QDir::isAbsolutePath(t) ? t : QFileInfo(p).absolutePath() + QLatin1Char('/') + t);
    }
    return {};
}

// Example: "/home/u/a.xml" gives "/home/u/.a.xml.ksave-". The temporary sits in the target's
// directory, so the rename never crosses file systems.
QString SaveTemporaryPrefix(const QString& path)
{
    const QFileInfo fi(path);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".ksave-");
}

bool MakePrivateFolder(const QString& folder)
{
    // Made closed; one an earlier run left open is closed again.
    if (!MakeFolders(folder, 0700)) return false;
    struct stat st {};
    const QByteArray name = fsName(folder);
    // Only a folder owned by the effective user is changed, and the mask includes the setuid,
    // setgid and sticky bits.
    if (::stat(name.constData(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700)
        ::chmod(name.constData(), 0700);
    return true;
}

// Writes to a new, locked temporary next to the resolved target, syncs it, then renames it over
// the target and syncs the directory. The target therefore holds either the old content or the new
// content in full. A symlink at `path` stays in place and its final target is replaced. A `mode`
// from 0 to 07777 is applied exactly; any other value keeps the old file's mode, or uses 0644 for
// a new file.
bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error, int mode)
{
    const QString target = ResolveSymlinks(path);
    if (target.isEmpty()) return fail(error, QStringLiteral("%1: %2").arg(path, osError(ELOOP)));
    struct stat old {};
    const bool exists = ::lstat(fsName(target).constData(), &old) == 0;
    const auto notRegular = [&] { return fail(error, store::translate(6002).replace(QLatin1StringView("%s"), target)); };
    if (exists && !S_ISREG(old.st_mode)) return notRegular();

    // A new file's temporary gets the mode a new file gets (0644 less the
    // umask). In place of an existing file it starts with the old file's
    // owner bits only and gets the old mode once it has the old owner: the
    // content is never readable by anyone the old file keeps out.
    const bool fixedMode = mode >= 0 && mode <= 07777;
    // Example: an existing 0640 file gives a temporary made as 0600, which becomes 0640 after the
    // chown below.
    const mode_t createMode = fixedMode ? mode_t(mode) : exists ? (old.st_mode & 0700) : 0644;
    const QString prefix = SaveTemporaryPrefix(target);
    QString tmp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QString suffix;
        for (int i = 0; i < 6; ++i) suffix += QLatin1Char(chars[QRandomGenerator::global()->bounded(62)]);
        tmp = prefix + suffix;
        // O_EXCL with O_NOFOLLOW never opens an existing file or a symlink. Only a name collision
        // (EEXIST) retries, up to 100 random names.
        fd = ::open(fsName(tmp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
        if (fd < 0 && errno != EEXIST) return fail(error, QStringLiteral("%1: %2").arg(tmp, osError(errno)));
    }
    if (fd < 0) return fail(error, QStringLiteral("%1: %2").arg(tmp, osError(EEXIST)));
    // Held until the rename is done: a load that cleans up left-over
    // temporaries leaves a locked one alone.
    ::flock(fd, LOCK_EX);
    const auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(fsName(tmp).constData());
        return fail(error, QStringLiteral("%1: %2").arg(target, osError(err)));
    };
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        // Written in pieces of at most 1 GiB. EINTR retries the write, and a write of 0 bytes is
        // treated as ENOSPC.
        const ssize_t w = ::write(fd, p, static_cast<size_t>(std::min<qint64>(left, 1 << 30)));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return abandon(w < 0 ? errno : ENOSPC);
        p += w;
        left -= w;
    }
    if (exists) {
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) { /* kept as the writer's own */ }
        // The old mode is applied after the chown, because a change of owner can clear the set-ID
        // bits.
        if (!fixedMode) ::fchmod(fd, old.st_mode & 07777);
    }
    // The umask may have taken bits away; a fixed mode is the whole mode.
    if (fixedMode) ::fchmod(fd, mode_t(mode));
    // The data reaches the disk before the rename makes it visible under the target name.
    if (::fsync(fd) != 0) return abandon(errno);
    // Checked again right before the rename: never replace anything but a
    // regular file, whatever appeared meanwhile.
    struct stat now {};
    if (::lstat(fsName(target).constData(), &now) == 0 && !S_ISREG(now.st_mode)) {
        ::close(fd);
        ::unlink(fsName(tmp).constData());
        return notRegular();
    }
    // rename replaces the target in one step. On failure the temporary is removed and the target
    // is left untouched.
    if (::rename(fsName(tmp).constData(), fsName(target).constData()) != 0) return abandon(errno);
    ::close(fd);
    // Syncing the directory makes the rename itself durable. A failure to open it is not treated
    // as an error.
    const int dir = ::open(fsName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Returns the number of temporaries removed. An unresolvable path removes nothing.
int RemoveStaleSaveTemporaries(const QString& path)
{
    const QString target = ResolveSymlinks(path);
    if (target.isEmpty()) return 0;
    const QString prefix = SaveTemporaryPrefix(target);
    const QFileInfo pfi(prefix);
    const QString namePrefix = pfi.fileName();
    const QDir dir(pfi.absolutePath());
    int removed = 0;
    // Hidden entries must be listed because the temporary names start with a dot.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString& name : names) {
        if (!isOwnTemporaryName(name, namePrefix)) continue;
        const QByteArray f = fsName(dir.filePath(name));
        const int fd = ::open(f.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat st {};
        // A temporary counts as stale only when it is a regular file, more than 10 seconds old and
        // not locked. A writer holds its lock until the rename, so a save in progress is never
        // removed.
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                           ::time(nullptr) - st.st_mtime > kTemporaryGraceSeconds &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (stale && ::unlink(f.constData()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

// Reads a regular file of at most maxSize bytes in full. On any failure `data` is left unchanged
// and `error` gets the reason.
bool ReadWholeFile(const QString& path, QByteArray& data, QString* error, qint64 maxSize)
{
    // Opened without blocking so a FIFO at the path cannot hold the reader.
    const int fd = ::open(fsName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(error, QStringLiteral("%1: %2").arg(path, osError(errno)));
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(error, QStringLiteral("%1: %2").arg(path, osError(errno)));
    if (!S_ISREG(st.st_mode)) return fail(error, QStringLiteral("%1 is not a regular file").arg(path));
    if (st.st_size > maxSize)
        return fail(error, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxSize));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QByteArray out;
    out.resize(static_cast<qsizetype>(st.st_size));
    qsizetype got = 0;
    for (;;) {
        // A file that grows while it is read is taken up to the limit.
        if (got == out.size()) {
            if (got > maxSize) return fail(error, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxSize));
            // The buffer grows by 64 KiB but never past maxSize + 1, so one byte too many is
            // noticed. With maxSize 100 and a stated size of 100, the buffer grows to 101: a read
            // of 0 ends at 100 bytes, while one more byte makes the next pass fail.
            out.resize(std::min<qint64>(maxSize + 1, got + (1 << 16)));
        }
        const ssize_t r = ::read(fd, out.data() + got, static_cast<size_t>(out.size() - got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return fail(error, QStringLiteral("%1: %2").arg(path, osError(errno)));
        if (r == 0) break;
        got += r;
    }
    out.resize(got);
    data = std::move(out);
    return true;
}

// ---------------------------------------------------------------------------

struct DeflateDevice::ZState {
    // `ok` records whether deflateInit2 succeeded, so the destructor ends only a stream that was
    // started.
    z_stream z{};
    bool ok = false;
};

DeflateDevice::DeflateDevice()
    : fZ(std::make_unique<ZState>())
{
    // Raw deflate (no zlib header), as zip members hold it.
    fZ->ok = deflateInit2(&fZ->z, fileformat::kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    fFailed = !fZ->ok;
    fCrc = static_cast<quint32>(crc32(0, nullptr, 0));
    // The output starts at 64 KiB and doubles in run whenever it is full.
    fOut.resize(1 << 16);
}

DeflateDevice::~DeflateDevice()
{
    if (fZ->ok) deflateEnd(&fZ->z);
}

// Deflates the given input into fOut after fUsed. It returns false only on Z_STREAM_ERROR.
bool DeflateDevice::run(const char* data, qint64 len, int flush)
{
    z_stream& z = fZ->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(len);
    for (;;) {
        if (fUsed == fOut.size()) fOut.resize(fOut.size() * 2);
        z.next_out = reinterpret_cast<Bytef*>(fOut.data() + fUsed);
        // avail_out is 32-bit, so each step gets at most 1 GiB of output space.
        z.avail_out = static_cast<uInt>(std::min<qsizetype>(fOut.size() - fUsed, 1 << 30));
        const uInt before = z.avail_out;
        const int r = deflate(&z, flush);
        fUsed += before - z.avail_out;
        if (r == Z_STREAM_ERROR) return false;
        if (flush == Z_FINISH) {
            if (r == Z_STREAM_END) return true;
        } else if (z.avail_in == 0 && z.avail_out != 0) {
            return true;
        }
    }
}

// Fails with -1 after a deflate error or after Finish. Input is split into parts of at most 1 GiB,
// and each part updates the CRC of the plain bytes before it is deflated.
qint64 DeflateDevice::writeData(const char* data, qint64 len)
{
    if (fFailed || fFinished) return -1;
    qint64 done = 0;
    while (done < len) {
        // zlib counts in 32 bits.
        const qint64 part = std::min<qint64>(len - done, 1 << 30);
        fCrc = static_cast<quint32>(crc32_z(fCrc, reinterpret_cast<const Bytef*>(data + done), static_cast<z_size_t>(part)));
        if (!run(data + done, part, Z_NO_FLUSH)) {
            fFailed = true;
            return -1;
        }
        done += part;
    }
    // fPlainSize counts plain bytes, which is the size AddDeflatedMember reports and checks.
    fPlainSize += len;
    return len;
}

// Can be called more than once; later calls only report the first result. Success trims fOut to
// the deflated bytes actually produced.
bool DeflateDevice::Finish()
{
    if (fFinished) return !fFailed;
    fFinished = true;
    if (fFailed || !run(nullptr, 0, Z_FINISH)) {
        fFailed = true;
        return false;
    }
    fOut.resize(fUsed);
    return true;
}
