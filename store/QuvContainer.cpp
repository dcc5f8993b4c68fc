/*
 * Builds and reads password-protected zip archives entirely in memory through libzip, and adds
 * whole-file helpers and a raw-deflate stream device. Writing runs Create, then any number of
 * AddMember, AddDeflatedMember and SetComment calls, then Finish, which returns the archive bytes;
 * reading runs Open over bytes, then Comment, MemberNames, HasMember, MemberOpens or Extract.
 * Every member is encrypted with AES-128 under the one password given at Create or Open.
 * TQuvDeflateDevice compresses what is written to it and tracks the CRC and plain size, so
 * AddDeflatedMember can store its output without compressing it again. Failures are thrown as
 * EQuvFileError; extractMember and addMember turn them into false.
 */
#include "store/QuvContainer.h"
#include "foundation/QuvExceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <zip.h>
#include <zlib.h>

namespace {

QString zipErrorText(zip_error_t* err)
{
    return QString::fromUtf8(zip_error_strerror(err));
}

QByteArray nameBytes(const QString& name)
{
    return name.toUtf8();
}

} // namespace

TQuvZipArchive::~TQuvZipArchive()
{
    // A writer that never reached Finish still holds its extra reference to the buffer source in
    // fSource, so both are released here; after Finish both are null.
    if (fZip) zip_discard(fZip);
    if (fSource) zip_source_free(static_cast<zip_source_t*>(fSource));
}

std::unique_ptr<TQuvZipArchive> TQuvZipArchive::Create(const QString& password)
{
    std::unique_ptr<TQuvZipArchive> a(new TQuvZipArchive);
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!src) {
        QString m = zipErrorText(&err);
        zip_error_fini(&err);
        throw EQuvFileError(m);
    }
    // The extra reference keeps the buffer source alive after zip_close, so Finish can read the
    // written archive back out of it.
    zip_source_keep(src);
    zip_t* z = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) {
        QString m = zipErrorText(&err);
        zip_error_fini(&err);
        // Freed twice because the source now holds two references, its own and the one taken by
        // zip_source_keep, and a failed open does not take ownership.
        zip_source_free(src);
        zip_source_free(src);
        throw EQuvFileError(m);
    }
    zip_error_fini(&err);
    a->fZip = z;
    a->fSource = src;
    a->fPassword = password.toUtf8();
    a->fWriting = true;
    return a;
}

std::unique_ptr<TQuvZipArchive> TQuvZipArchive::Open(const QByteArray& bytes, const QString& password)
{
    if (!IsZipData(bytes)) throw EQuvFileError(QStringLiteral("Not a zip archive"));
    std::unique_ptr<TQuvZipArchive> a(new TQuvZipArchive);
    // The buffer source reads these bytes in place and does not free them, so they are stored in
    // the archive object to live as long as fZip.
    a->fBytes = bytes;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(a->fBytes.constData(),
                                                 static_cast<zip_uint64_t>(a->fBytes.size()), 0, &err);
    if (!src) {
        QString m = zipErrorText(&err);
        zip_error_fini(&err);
        throw EQuvFileError(m);
    }
    zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) {
        // A relaxed second try: some writers leave small inconsistencies.
        zip_error_fini(&err);
        zip_error_init(&err);
        // On a failed open the source is not taken by libzip, so the same source can be tried
        // again without the consistency check.
        z = zip_open_from_source(src, ZIP_RDONLY, &err);
    }
    if (!z) {
        QString m = zipErrorText(&err);
        zip_error_fini(&err);
        zip_source_free(src);
        throw EQuvFileError(m);
    }
    zip_error_fini(&err);
    // fSource stays null, so the destructor's zip_discard is the only release of this source.
    a->fZip = z; // the archive owns the source now
    a->fPassword = password.toUtf8();
    return a;
}

void TQuvZipArchive::SetComment(const QByteArray& comment)
{
    if (!fZip || !fWriting) throw EQuvFileError(QStringLiteral("Archive is not open for writing"));
    if (zip_set_archive_comment(fZip, comment.constData(), static_cast<zip_uint16_t>(comment.size())) < 0)
        throw EQuvFileError(QString::fromUtf8(zip_strerror(fZip)));
}

void TQuvZipArchive::AddMember(const QString& name, const QByteArray& data)
{
    if (!fZip || !fWriting) throw EQuvFileError(QStringLiteral("Archive is not open for writing"));
    // The source reads the caller's bytes in place: the archive keeps a shared
    // reference (callers that change their buffer detach from it), so the
    // member is not copied before it is compressed.
    fMembers.push_back(data);
    // fMembers keeps each buffer referenced until zip_close in Finish reads it; the source does
    // not free or copy the bytes.
    const QByteArray& kept = fMembers.back();
    zip_source_t* s = zip_source_buffer(fZip, kept.constData(), static_cast<zip_uint64_t>(kept.size()), 0);
    if (!s) {
        fMembers.pop_back();
        throw EQuvFileError(QString::fromUtf8(zip_strerror(fZip)));
    }
    const QByteArray n = nameBytes(name);
    const zip_int64_t idx = zip_file_add(fZip, n.constData(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        // The member's bytes stay in fMembers after this failure; Finish or the destructor
        // releases them.
        zip_source_free(s);
        throw EQuvFileError(QString::fromUtf8(zip_strerror(fZip)));
    }
    const auto i = static_cast<zip_uint64_t>(idx);
    // Compression and encryption are settings that zip_close applies, so a failure that only shows
    // up there surfaces from Finish.
    if (zip_set_file_compression(fZip, i, ZIP_CM_DEFLATE, quvfile::kDeflateLevel) < 0 ||
        zip_file_set_encryption(fZip, i, ZIP_EM_AES_128, fPassword.constData()) < 0)
        throw EQuvFileError(QString::fromUtf8(zip_strerror(fZip)));
    // Archive attribute of the DOS attribute byte.
    zip_file_set_external_attributes(fZip, i, 0, ZIP_OPSYS_DOS, 0x20);
}

namespace {

// A member whose data is already deflated: libzip sees a deflated source
// with known CRC and sizes and only encrypts it.
struct DeflatedSource {
    // The finished raw-deflate stream, read out as-is by READ.
    QByteArray data;
    quint32 crc = 0;
    qint64 plainSize = 0;
    qsizetype pos = 0;
    time_t mtime = 0;
    zip_error_t error;
};

// Serves an already-deflated buffer to libzip. STAT reports deflate as the compression method,
// with CRC and sizes, so libzip copies the data and only encrypts it; FREE deletes the context,
// which makes the source its owner.
zip_int64_t deflatedSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<DeflatedSource*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        s->pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Copies whatever is left, up to len; once pos reaches the end this gives 0, which libzip
        // reads as end of data. Example: 100 bytes with len 64 give 64, then 36, then 0.
        const qsizetype n = static_cast<qsizetype>(std::min<zip_uint64_t>(len, static_cast<zip_uint64_t>(s->data.size() - s->pos)));
        memcpy(data, s->data.constData() + s->pos, static_cast<size_t>(n));
        s->pos += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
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
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

void TQuvZipArchive::AddDeflatedMember(const QString& name, const TQuvDeflateDevice& deflated)
{
    if (!fZip || !fWriting) throw EQuvFileError(QStringLiteral("Archive is not open for writing"));
    // The context is deleted by hand only until zip_source_function succeeds; after that the
    // source's FREE command deletes it, including through zip_source_free below.
    auto* ctx = new DeflatedSource;
    ctx->data = deflated.Deflated(); // shared, not copied
    ctx->crc = deflated.Crc();
    ctx->plainSize = deflated.PlainSize();
    // The stat reports this as the member's modification time, because no file stands behind the
    // data.
    ctx->mtime = time(nullptr);
    zip_error_init(&ctx->error);
    zip_source_t* s = zip_source_function(fZip, deflatedSourceCallback, ctx);
    if (!s) {
        zip_error_fini(&ctx->error);
        delete ctx;
        throw EQuvFileError(QString::fromUtf8(zip_strerror(fZip)));
    }
    const QByteArray n = nameBytes(name);
    const zip_int64_t idx = zip_file_add(fZip, n.constData(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
        zip_source_free(s);
        throw EQuvFileError(QString::fromUtf8(zip_strerror(fZip)));
    }
    const auto i = static_cast<zip_uint64_t>(idx);
    // No compression is set here: the source already declares deflate, so only encryption is
    // added.
    if (zip_file_set_encryption(fZip, i, ZIP_EM_AES_128, fPassword.constData()) < 0)
        throw EQuvFileError(QString::fromUtf8(zip_strerror(fZip)));
    zip_file_set_external_attributes(fZip, i, 0, ZIP_OPSYS_DOS, 0x20);
}

QByteArray TQuvZipArchive::Finish()
{
    if (!fZip || !fWriting) throw EQuvFileError(QStringLiteral("Archive is not open for writing"));
    zip_source_t* src = static_cast<zip_source_t*>(fSource);
    // zip_close writes every member into the kept buffer source; this is when the members' buffers
    // and the compression and encryption settings are actually used.
    if (zip_close(fZip) < 0) {
        QString m = QString::fromUtf8(zip_strerror(fZip));
        // After a failed close the archive is dropped, but fSource is kept, so the destructor
        // frees the kept buffer.
        zip_discard(fZip);
        fZip = nullptr;
        throw EQuvFileError(m);
    }
    fZip = nullptr;
    // libzip no longer reads the members' buffers once the close succeeds, so their references can
    // go.
    fMembers.clear();
    QByteArray out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(src, &st) < 0 || zip_source_open(src) < 0)
        throw EQuvFileError(QStringLiteral("Cannot read the archive buffer"));
    out.resize(static_cast<qsizetype>(st.size));
    qsizetype got = 0;
    // Reads in a loop until the stated size is filled; a short or failed read stops the loop and
    // is reported after the source is released.
    while (got < out.size()) {
        const zip_int64_t r = zip_source_read(src, out.data() + got, static_cast<zip_uint64_t>(out.size() - got));
        if (r <= 0) break;
        got += static_cast<qsizetype>(r);
    }
    zip_source_close(src);
    zip_source_free(src);
    fSource = nullptr;
    // The object is now neither reading nor writing, so every later writing call throws.
    fWriting = false;
    if (got != out.size()) throw EQuvFileError(QStringLiteral("Cannot read the archive buffer"));
    return out;
}

QByteArray TQuvZipArchive::Comment() const
{
    // A finished writer has no fZip and gives an empty comment.
    if (!fZip) return {};
    int len = 0;
    // Raw flag: the comment bytes come back untranslated, with their length in len.
    const char* c = zip_get_archive_comment(fZip, &len, ZIP_FL_ENC_RAW);
    return c ? QByteArray(c, len) : QByteArray();
}

QStringList TQuvZipArchive::MemberNames() const
{
    QStringList names;
    if (!fZip) return names;
    const zip_int64_t n = zip_get_num_entries(fZip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* nm = zip_get_name(fZip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // Entries without a name are skipped, so the list can be shorter than the entry count.
        if (nm) names << QString::fromUtf8(nm);
    }
    return names;
}

bool TQuvZipArchive::HasMember(const QString& name) const
{
    // Flags 0 give exact, case-sensitive matching of the UTF-8 name.
    return fZip && zip_name_locate(fZip, nameBytes(name).constData(), 0) >= 0;
}

bool TQuvZipArchive::MemberOpens(const QString& name) const
{
    if (!fZip) return false;
    zip_file_t* f = zip_fopen_encrypted(fZip, nameBytes(name).constData(), 0, fPassword.constData());
    if (!f) return false;
    // AES has a 16-bit check value; read a little to make sure the data
    // really decrypts (a wrong password that passes the check fails later).
    char buf[1];
    const zip_int64_t r = zip_fread(f, buf, sizeof buf);
    zip_fclose(f);
    // A readable empty member gives 0 and still counts as opening.
    return r >= 0;
}

QByteArray TQuvZipArchive::Extract(const QString& name) const
{
    if (!fZip) throw EQuvFileError(QStringLiteral("Archive is not open"));
    const QByteArray n = nameBytes(name);
    const zip_int64_t idx = zip_name_locate(fZip, n.constData(), 0);
    if (idx < 0) throw EQuvFileError(QStringLiteral("Missing member: %1").arg(name));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(fZip, static_cast<zip_uint64_t>(idx), 0, &st) < 0)
        throw EQuvFileError(QString::fromUtf8(zip_strerror(fZip)));
    zip_file_t* f = zip_fopen_index_encrypted(fZip, static_cast<zip_uint64_t>(idx), 0, fPassword.constData());
    if (!f) throw EQuvFileError(QString::fromUtf8(zip_strerror(fZip)));
    QByteArray out;
    // The stated size is only a hint: never trust it for more than 1 GiB.
    if ((st.valid & ZIP_STAT_SIZE) && st.size < (1ull << 30)) out.reserve(static_cast<qsizetype>(st.size));
    char buf[65536];
    for (;;) {
        const zip_int64_t r = zip_fread(f, buf, sizeof buf);
        if (r < 0) {
            QString m = QString::fromUtf8(zip_file_strerror(f));
            zip_fclose(f);
            throw EQuvFileError(m);
        }
        if (r == 0) break;
        out.append(buf, static_cast<qsizetype>(r));
    }
    // Any non-zero result of zip_fclose is reported as a CRC error for this member.
    if (zip_fclose(f) != 0) throw EQuvFileError(QStringLiteral("CRC error in member: %1").arg(name));
    return out;
}

bool TQuvZipArchive::extractMember(const QString& name, QByteArray& data)
{
    // Only EQuvFileError is turned into false; other exceptions pass through.
    try {
        data = Extract(name);
        return true;
    } catch (const EQuvFileError&) {
        return false;
    }
}

bool TQuvZipArchive::addMember(const QString& name, const QByteArray& data)
{
    try {
        AddMember(name, data);
        return true;
    } catch (const EQuvFileError&) {
        return false;
    }
}

bool IsZipData(const QByteArray& head)
{
    // Checks only the two signature bytes; Open relies on this to refuse other data before giving
    // it to libzip.
    return head.size() >= 2 && head[0] == 'P' && head[1] == 'K';
}

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    if (f.write(data) != data.size()) {
        if (error) *error = f.errorString();
        // Cancelling makes sure the destination file is not replaced by a partial write.
        f.cancelWriting();
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the destination only on commit, so a
    // failed save leaves the old file as it was.
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

bool ReadWholeFile(const QString& path, QByteArray& data, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    data = f.readAll();
    // On a read error data may already hold part of the file even though false is returned.
    if (f.error() != QFileDevice::NoError) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

struct TQuvDeflateDevice::ZState {
    z_stream z{};
    // Records whether deflateInit2 succeeded, so deflateEnd is only called on an initialized
    // stream.
    bool ok = false;
};

TQuvDeflateDevice::TQuvDeflateDevice()
    : fZ(std::make_unique<ZState>())
{
    // Raw deflate (no zlib header), as zip members hold it.
    fZ->ok = deflateInit2(&fZ->z, quvfile::kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    fFailed = !fZ->ok;
    // The starting CRC value that crc32_z continues from in writeData.
    fCrc = static_cast<quint32>(crc32(0, nullptr, 0));
    // Initial 64 KiB output buffer; run doubles it whenever it is full.
    fOut.resize(1 << 16);
}

TQuvDeflateDevice::~TQuvDeflateDevice()
{
    if (fZ->ok) deflateEnd(&fZ->z);
}

bool TQuvDeflateDevice::run(const char* data, qint64 len, int flush)
{
    z_stream& z = fZ->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(len);
    for (;;) {
        // Example: after 64 KiB of output with deflate still wanting room, the buffer becomes 128
        // KiB and the output continues at fUsed.
        if (fUsed == fOut.size()) fOut.resize(fOut.size() * 2);
        z.next_out = reinterpret_cast<Bytef*>(fOut.data() + fUsed);
        // avail_out is a 32-bit count, so at most 1 GiB is offered per call.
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

qint64 TQuvDeflateDevice::writeData(const char* data, qint64 len)
{
    // After a failure or after Finish every write is refused with -1.
    if (fFailed || fFinished) return -1;
    qint64 done = 0;
    while (done < len) {
        // zlib counts in 32 bits.
        const qint64 part = std::min<qint64>(len - done, 1 << 30);
        // The CRC is taken over the plain bytes, which is what the zip entry records for the
        // member.
        fCrc = static_cast<quint32>(crc32_z(fCrc, reinterpret_cast<const Bytef*>(data + done), static_cast<z_size_t>(part)));
        if (!run(data + done, part, Z_NO_FLUSH)) {
            fFailed = true;
            return -1;
        }
        done += part;
    }
    fPlainSize += len;
    return len;
}

bool TQuvDeflateDevice::Finish()
{
    // Calling again only repeats the first result.
    if (fFinished) return !fFailed;
    fFinished = true;
    if (fFailed || !run(nullptr, 0, Z_FINISH)) {
        fFailed = true;
        return false;
    }
    // Trims the buffer to the bytes actually produced, so it holds exactly the compressed stream.
    fOut.resize(fUsed);
    return true;
}
