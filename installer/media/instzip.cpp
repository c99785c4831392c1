// Zip archives read at offsets (the central directory once, into the index;
// members streamed through small buffers and inflated with zlib as they are
// read, so an archive's bytes never count in the resident size however large
// it is); package folders through the file system.
//
// A member's sizes and CRC-32 come from the central directory. The local
// header only locates the data: writers that stream (general-purpose flag
// bit 3, as `zip -r - .` makes) leave its sizes 0 and put them in a data
// descriptor after the data, which is checked against the directory.
//
// Zip64 is read wherever it may appear: the Zip64 end record (through its
// locator) for the directory's place and size and the entry count, the Zip64
// extra field of central and local headers for the values their 32-bit
// fields mark with 0xFFFFFFFF, and data descriptors with 8-byte sizes, as
// `zip - -` writes from standard input to a pipe. Sizes and offsets are
// 64-bit throughout, and every one the archive states is checked against the
// archive's length before it is used, so a lying one fails cleanly.
#include "installer/media/instzip.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/dialog/instprogress.h"
#include "installer/media/instpath.h"
#include "installer/xml/xmlstate.h"
#include "platform/filemap.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

const struct {
    int code;
    const char* text;
} kPkTexts[] = {
    {4, "PKZIP Exception: A part of the archive cannot be found"},
    {12, "PKZIP Exception: Indicates that we are skipping the item because the target file was not found"},
    {13, "PKZIP Exception: Indicates that we are skipping the item because the target file already exists"},
    {100, "PKZIP Exception: General exception"},
    {101, "PKZIP Exception: Out of memory"},
    {102, "PKZIP Exception: The pointer was NULL"},
    {103, "PKZIP Exception: The class/function was not properly initialized"},
    {104, "PKZIP Exception: A function was called with an invalid parameter"},
    {105, "PKZIP Exception: A function was called in the wrong sequence"},
    {106, "PKZIP Exception: Unsupported version"},
    {107, "PKZIP Exception: Unicode translation error"},
    {108, "PKZIP Exception: Unable to perform locale formatting"},
    {109, "PKZIP Exception: Unknown exception"},
    {200, "PKZIP Exception: General stream error"},
    {201, "PKZIP Exception: The stream has been closed"},
    {202, "PKZIP Exception: The stream is full"},
    {203, "PKZIP Exception: The specified stream segment was not found"},
    {204, "PKZIP Exception: User requested too many bytes be written"},
    {300, "PKZIP Exception: General file error"},
    {301, "PKZIP Exception: File already exists"},
    {302, "PKZIP Exception: Unable to locate the specified file"},
    {303, "PKZIP Exception: Unable to locate the specified path"},
    {309, "PKZIP Exception: Write protection error"},
    {310, "PKZIP Exception: Not enough free disk space to complete the operation"},
    {311, "PKZIP Exception: Couldn't create device entry"},
    {314, "PKZIP Exception: Attempted to delete current directory"},
    {315, "PKZIP Exception: User's disk quota or inode limit has been reached"},
    {317, "PKZIP Exception: Unable to delete a file"},
    {400, "PKZIP Exception: General compression, decompression error"},
    {1000, "PKZIP Exception: General archive error"},
    {1001, "PKZIP Exception: Invalid or unsupported archive type"},
    {1003, "PKZIP Exception: Archive is in read-only mode and cannot be modified"},
    {1004, "PKZIP Exception: Archive has not been saved"},
    {1007, "PKZIP Exception: Unable to locate the requested item within the archive"},
    {1008, "PKZIP Exception: Indicates that the requested modification is not allowed"},
    {1009, "PKZIP Exception: Invalid archive format"},
    {1010, "PKZIP Exception: Invalid archive item name"},
    {1011, "PKZIP Exception: The archive contains too many items"},
    {1012, "PKZIP Exception: The archive does not contain any items"},
    {1100, "PKZIP Exception: ZIP specific archive error"},
    {1101, "PKZIP Exception: Invalid ZIP local header record"},
    {1106, "PKZIP Exception: Unknown or unsupported compression method"},
    {1200, "PKZIP Exception: Generic TAR archive error"},
};

// Central-directory and local-header layout.
const uint32_t kCentralSig = 0x02014b50;
const uint32_t kLocalSig = 0x04034b50;
const uint32_t kEndSig = 0x06054b50;
const uint32_t kZip64EndSig = 0x06064b50;
const uint32_t kZip64LocatorSig = 0x07064b50;
const uint32_t kDescriptorSig = 0x08074b50;
const uint16_t kFlagEncrypted = 1;
const uint16_t kFlagDescriptor = 1 << 3;
const size_t kCentralLen = 46;
const size_t kLocalLen = 30;
const size_t kEndLen = 22;
const size_t kZip64EndLen = 56;
const size_t kZip64LocatorLen = 20;
const uint16_t kZip64ExtraId = 0x0001;
// A 32-bit or 16-bit field holding this value has its true value in a Zip64
// record or extra field.
const uint32_t kZip64Mark = 0xffffffffu;
const uint16_t kZip64Mark16 = 0xffff;

uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p) {
    return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32;
}

struct ZipEntry {
    std::string name;
    uint32_t crc = 0;
    uint64_t csize = 0;
    uint64_t usize = 0;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint64_t offset = 0;
    // The code reading this member fails with when its directory entry is
    // unusable (its Zip64 values missing, a size no file can have, another
    // disk); 0 otherwise. The archive's other members stay readable.
    int fault = 0;
    bool IsDir() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

// One open archive with its index.
struct ZipArchive {
    std::string path;
    platform::ReadOnlyFile file;
    std::vector<ZipEntry> entries;
    std::unordered_map<std::string, size_t> by_name;  // lower-case name -> first entry

    ZipArchive() = default;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive() { platform::FileClose(&file); }
    uint64_t Size() const { return file.size; }
    // Reads exactly n bytes at offset: 0; kPkFileError when the read fails
    // (an archive that cannot be read is no damaged one); `beyond`, the
    // caller's code for a damaged archive, when it holds fewer bytes there.
    int ReadAt(uint64_t offset, void* buf, size_t n, int beyond) const {
        if (!Holds(offset, n)) return beyond;
        const int64_t got = platform::FileReadAt(file, offset, buf, n);
        if (got < 0) return kPkFileError;
        return got == int64_t(n) ? 0 : beyond;
    }
    // True when length bytes from offset lie inside the archive.
    bool Holds(uint64_t offset, uint64_t length) const {
        return offset <= Size() && length <= Size() - offset;
    }
};

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        c = platform::AsciiLower(c);
    return out;
}

// Logs at ALERT what the reader cannot take in the archive, naming it, and
// gives the toolkit code of the refusal.
int Unsupported(const ZipArchive& za, int code, const std::string& what) {
    VLogFmtSS("ZIP archive %s: %s is not supported", za.path.c_str(), what.c_str(), kLogAlert);
    return code;
}

// The name of a compression method the reader does not inflate.
std::string MethodName(uint16_t method) {
    static const struct {
        uint16_t method;
        const char* name;
    } kNames[] = {{1, "shrink"}, {6, "implode"}, {9, "deflate64"}, {12, "bzip2"}, {14, "LZMA"},
                  {93, "zstd"},  {95, "xz"},     {98, "PPMd"},     {99, "AES"}};
    std::string text = "compression method " + std::to_string(method);
    for (const auto& row : kNames)
        if (row.method == method) text += std::string(" (") + row.name + ")";
    return text;
}

// Locates the end record in the archive's tail: the last signature whose
// comment fits the file. *end is its offset in the archive.
int FindEnd(const ZipArchive& za, std::vector<uint8_t>* record, uint64_t* end) {
    const uint64_t size = za.Size();
    if (size < kEndLen) return kPkInvalidFormat;
    const uint64_t lowest = size > kEndLen + 0xffff ? size - kEndLen - 0xffff : 0;
    std::vector<uint8_t> tail(size_t(size - lowest));
    if (int rc = za.ReadAt(lowest, tail.data(), tail.size(), kPkInvalidFormat)) return rc;
    for (size_t pos = tail.size() - kEndLen + 1; pos-- > 0;) {
        if (Get32(&tail[pos]) == kEndSig && pos + kEndLen + Get16(&tail[pos + 20]) == tail.size()) {
            record->assign(tail.begin() + ptrdiff_t(pos), tail.begin() + ptrdiff_t(pos + kEndLen));
            *end = lowest + pos;
            return 0;
        }
    }
    return kPkInvalidFormat;
}

// Where the central directory lies, as the end records give it.
struct DirectoryPlace {
    uint64_t disk = 0;     // the number of the disk holding the end record
    uint64_t cd_disk = 0;  // the disk where the directory starts
    uint64_t on_disk = 0;  // entries on this disk
    uint64_t count = 0;    // entries in all
    uint64_t size = 0;
    uint64_t offset = 0;
    uint64_t limit = 0;  // the directory ends at or before this offset
};

// Takes the values that the end record marks from the Zip64 end record,
// which the Zip64 locator just before the end record points to.
int ReadZip64End(const ZipArchive& za, uint64_t end, DirectoryPlace* place) {
    if (end < kZip64LocatorLen) return 0;
    uint8_t loc[kZip64LocatorLen];
    if (int rc = za.ReadAt(end - kZip64LocatorLen, loc, sizeof loc, kPkInvalidFormat)) return rc;
    if (Get32(loc) != kZip64LocatorSig) return 0;
    // The disk holding the Zip64 end record, and the number of disks.
    if (Get32(loc + 4) != 0 || Get32(loc + 16) > 1)
        return Unsupported(za, kPkPartMissing, "an archive split over several disks");
    const uint64_t at = Get64(loc + 8);
    const uint64_t locator = end - kZip64LocatorLen;
    uint8_t z[kZip64EndLen];
    if (at > locator || locator - at < kZip64EndLen) return kPkInvalidFormat;
    if (int rc = za.ReadAt(at, z, sizeof z, kPkInvalidFormat)) return rc;
    if (Get32(z) != kZip64EndSig) return kPkInvalidFormat;
    if (place->disk == kZip64Mark16) place->disk = Get32(z + 16);
    if (place->cd_disk == kZip64Mark16) place->cd_disk = Get32(z + 20);
    if (place->on_disk == kZip64Mark16) place->on_disk = Get64(z + 24);
    if (place->count == kZip64Mark16) place->count = Get64(z + 32);
    if (place->size == kZip64Mark) place->size = Get64(z + 40);
    if (place->offset == kZip64Mark) place->offset = Get64(z + 48);
    place->limit = at;
    return 0;
}

// Reads the end records and checks that the directory they name lies in the
// archive before them, on this one disk.
int LocateDirectory(const ZipArchive& za, DirectoryPlace* place) {
    std::vector<uint8_t> record;
    uint64_t end = 0;
    if (int rc = FindEnd(za, &record, &end)) return rc;
    place->disk = Get16(&record[4]);
    place->cd_disk = Get16(&record[6]);
    place->on_disk = Get16(&record[8]);
    place->count = Get16(&record[10]);
    place->size = Get32(&record[12]);
    place->offset = Get32(&record[16]);
    place->limit = end;
    if (int rc = ReadZip64End(za, end, place)) return rc;
    if (place->disk != 0 || place->cd_disk != 0 || place->on_disk != place->count)
        return Unsupported(za, kPkPartMissing, "an archive split over several disks");
    if (place->offset > place->limit || place->size > place->limit - place->offset) return kPkInvalidFormat;
    // Every entry takes at least its fixed part.
    if (place->count > place->size / kCentralLen) return kPkInvalidFormat;
    return 0;
}

// Finds the extra field with the id among a header's extra fields; false
// when there is none or the fields run past their length.
bool FindExtraField(const uint8_t* extra, size_t len, uint16_t id, const uint8_t** data, size_t* size) {
    size_t pos = 0;
    while (pos + 4 <= len) {
        const size_t n = Get16(extra + pos + 2);
        if (n > len - pos - 4) return false;
        if (Get16(extra + pos) == id) {
            *data = extra + pos + 4;
            *size = n;
            return true;
        }
        pos += 4 + n;
    }
    return false;
}

// One value of a header that a Zip64 extra field may carry: replaced when
// marked, by a field of the width (8 bytes, 4 for a disk number).
struct Zip64Value {
    uint64_t* value;
    bool marked;
    size_t width;
};

// Replaces the marked values by those of the Zip64 extra field, which holds
// exactly the marked ones, in the order given. False when a marked value has
// none there.
bool ApplyZip64Extra(const uint8_t* extra, size_t len, std::initializer_list<Zip64Value> values) {
    if (std::none_of(values.begin(), values.end(), [](const Zip64Value& v) { return v.marked; })) return true;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!FindExtraField(extra, len, kZip64ExtraId, &data, &size)) return false;
    size_t pos = 0;
    for (const Zip64Value& v : values) {
        if (!v.marked) continue;
        if (size - pos < v.width) return false;
        *v.value = v.width == 8 ? Get64(data + pos) : Get32(data + pos);
        pos += v.width;
    }
    return true;
}

// Reads one central-directory entry at h (its extra fields inside the
// directory); sizes and offset come from its Zip64 extra field when marked.
ZipEntry ReadCentralEntry(const uint8_t* h) {
    ZipEntry e;
    e.flags = Get16(h + 8);
    e.method = Get16(h + 10);
    e.crc = Get32(h + 16);
    e.csize = Get32(h + 20);
    e.usize = Get32(h + 24);
    e.offset = Get32(h + 42);
    const size_t name_len = Get16(h + 28);
    e.name.assign(reinterpret_cast<const char*>(h + kCentralLen), name_len);
    uint64_t disk = Get16(h + 34);
    if (!ApplyZip64Extra(h + kCentralLen + name_len, Get16(h + 30),
                         {{&e.usize, e.usize == kZip64Mark, 8},
                          {&e.csize, e.csize == kZip64Mark, 8},
                          {&e.offset, e.offset == kZip64Mark, 8},
                          {&disk, disk == kZip64Mark16, 4}}))
        e.fault = kPkInvalidFormat;
    else if (disk != 0)
        e.fault = kPkPartMissing;
    // Sizes are summed and handed on as signed 64-bit numbers.
    else if (e.usize > uint64_t(INT64_MAX) || e.csize > uint64_t(INT64_MAX))
        e.fault = kPkInvalidFormat;
    return e;
}

// Reads the central directory into the index, checking every bound.
int IndexArchive(ZipArchive* za) {
    DirectoryPlace place;
    if (int rc = LocateDirectory(*za, &place)) return rc;
    std::vector<uint8_t> dir(size_t(place.size));
    if (int rc = za->ReadAt(place.offset, dir.data(), dir.size(), kPkInvalidFormat)) return rc;
    size_t pos = 0;
    for (uint64_t i = 0; i < place.count; ++i) {
        if (pos + kCentralLen > dir.size() || Get32(&dir[pos]) != kCentralSig) return kPkInvalidFormat;
        const uint8_t* h = &dir[pos];
        const size_t tails = size_t(Get16(h + 28)) + Get16(h + 30) + Get16(h + 32);
        if (pos + kCentralLen + tails > dir.size()) return kPkInvalidFormat;
        ZipEntry e = ReadCentralEntry(h);
        za->by_name.emplace(Lower(e.name), za->entries.size());
        za->entries.push_back(std::move(e));
        pos += kCentralLen + tails;
    }
    return 0;
}

// Opens and indexes the archive at a Windows-style or host path.
int OpenArchive(const std::string& path, ZipArchive* za) {
    // Only a file that is not there is not found; one that cannot be looked
    // up or opened is a file error.
    platform::PathDirEntry entry;
    if (platform::PathLookup(path, &entry) != 0) return kPkFileError;
    if (entry.kind == platform::kEntryNone || entry.kind == platform::kEntryDir) return kPkFileNotFound;
    if (platform::FileOpenReadOnly(path, &za->file) != 0) return kPkFileError;
    za->path = path;
    return IndexArchive(za);
}

const ZipEntry* FindEntry(const ZipArchive& za, const std::string& name) {
    std::string key = Lower(name);
    for (char& c : key)
        if (c == '\\') c = '/';
    auto it = za.by_name.find(key);
    return it == za.by_name.end() ? nullptr : &za.entries[it->second];
}

// A streaming writer's data descriptor after the member's data must repeat
// the directory's CRC-32 and sizes. Its signature is optional; its sizes
// have 8 bytes when the local header carries a Zip64 extra field, else 4 (a
// writer that chose the other width is accepted too). 0 when it does;
// kPkInvalidLocalHeader when it does not or would run past the archive;
// kPkFileError when it cannot be read.
int CheckDescriptor(const ZipArchive& za, const ZipEntry& e, uint64_t end_of_data, bool zip64) {
    uint8_t d[24];
    const int64_t got = platform::FileReadAt(za.file, end_of_data, d, sizeof d);
    if (got < 0) return kPkFileError;
    for (bool wide : {zip64, !zip64}) {
        for (bool signed_form : {true, false}) {
            const size_t at = signed_form ? 4 : 0;
            if (got < int64_t(at + (wide ? 20 : 12))) continue;
            if (signed_form && Get32(d) != kDescriptorSig) continue;
            const uint64_t csize = wide ? Get64(d + at + 4) : Get32(d + at + 4);
            const uint64_t usize = wide ? Get64(d + at + 12) : Get32(d + at + 8);
            if (Get32(d + at) == e.crc && csize == e.csize && usize == e.usize) return 0;
        }
    }
    return kPkInvalidLocalHeader;
}

// The local header's sizes, from its Zip64 extra field when they are marked;
// *zip64 tells whether it has one. 0; kPkInvalidLocalHeader when a marked size
// has none there; kPkFileError when the extra fields cannot be read.
int LocalSizes(const ZipArchive& za, const ZipEntry& e, const uint8_t* l, uint64_t* csize, uint64_t* usize,
                bool* zip64) {
    *csize = Get32(l + 18);
    *usize = Get32(l + 22);
    const size_t name_len = Get16(l + 26), extra_len = Get16(l + 28);
    std::vector<uint8_t> extra(extra_len);
    if (int rc = za.ReadAt(e.offset + kLocalLen + name_len, extra.data(), extra.size(), kPkInvalidLocalHeader))
        return rc;
    const uint8_t* data = nullptr;
    size_t size = 0;
    *zip64 = FindExtraField(extra.data(), extra.size(), kZip64ExtraId, &data, &size);
    const bool found = ApplyZip64Extra(extra.data(), extra.size(),
                                       {{usize, *usize == kZip64Mark, 8}, {csize, *csize == kZip64Mark, 8}});
    return found ? 0 : int(kPkInvalidLocalHeader);
}

// Checks that the member's data lies inside the archive and agrees with the
// directory, so the reader can never run past the archive or read short; sets
// *data to the offset of its first byte. A member the reader cannot take
// (encrypted, another compression method, on another disk) is named in the log.
int CheckMember(const ZipArchive& za, const ZipEntry& e, uint64_t* data) {
    if (e.fault == kPkPartMissing)
        return Unsupported(za, e.fault, "member " + e.name + " on another disk of a split archive");
    if (e.fault) return e.fault;
    if (e.flags & kFlagEncrypted)
        return Unsupported(za, kPkUnsupportedMethod, "encryption of member " + e.name);
    if (e.method != 0 && e.method != 8)
        return Unsupported(za, kPkUnsupportedMethod, MethodName(e.method) + " of member " + e.name);
    uint8_t l[kLocalLen];
    if (int rc = za.ReadAt(e.offset, l, kLocalLen, kPkInvalidLocalHeader)) return rc;
    if (Get32(l) != kLocalSig) return kPkInvalidLocalHeader;
    *data = e.offset + kLocalLen + Get16(l + 26) + Get16(l + 28);
    if (Get16(l + 8) != e.method) return kPkInvalidLocalHeader;
    if (e.method == 0 && e.csize != e.usize) return kPkInvalidLocalHeader;
    if (!za.Holds(*data, e.csize)) return kPkInvalidLocalHeader;
    uint64_t local_csize = 0, local_usize = 0;
    bool zip64 = false;
    if (int rc = LocalSizes(za, e, l, &local_csize, &local_usize, &zip64)) return rc;
    if (e.flags & kFlagDescriptor) {
        // The local sizes are 0 (not known when the header was written) or
        // the true ones; the descriptor behind the data holds them.
        if ((local_csize != 0 && local_csize != e.csize) || (local_usize != 0 && local_usize != e.usize))
            return kPkInvalidLocalHeader;
        return CheckDescriptor(za, e, *data + e.csize, zip64);
    }
    if (local_csize != e.csize || local_usize != e.usize) return kPkInvalidLocalHeader;
    return 0;
}

// Compressed data is read in pieces of this size.
const size_t kInflateInput = 256 * 1024;

// One member being read: stored data read straight into the caller's buffer,
// deflated data through an input buffer of its own, with the running CRC-32
// and count checked against the directory at the end.
struct MemberReader {
    const ZipArchive* za = nullptr;
    const ZipEntry* entry = nullptr;
    uint64_t data = 0;      // offset of the member's data
    uint64_t fed = 0;       // compressed bytes read from the archive
    uint64_t total = 0;     // bytes given out
    uLong crc = crc32(0, nullptr, 0);
    std::vector<uint8_t> input;
    z_stream z{};
    bool inflating = false;
    bool ended = false;  // the deflate stream reached its end

    MemberReader() = default;
    MemberReader(const MemberReader&) = delete;
    MemberReader& operator=(const MemberReader&) = delete;
    ~MemberReader() {
        if (inflating) inflateEnd(&z);
    }
    uint64_t Consumed() const { return fed - z.avail_in; }
};

int MemberOpen(const ZipArchive& za, const ZipEntry& e, MemberReader* r) {
    if (int rc = CheckMember(za, e, &r->data)) return rc;
    r->za = &za;
    r->entry = &e;
    if (e.method == 8 && e.csize > 0) {
        if (inflateInit2(&r->z, -MAX_WBITS) != Z_OK) return kPkCompression;
        r->inflating = true;
        r->input.resize(size_t(std::min<uint64_t>(e.csize, kInflateInput)));
    }
    return 0;
}

// Inflates up to n bytes into buf, *out the count inflated: 0,
// kPkCompression on damaged data, kPkFileError on a failed read.
int MemberInflate(MemberReader* r, char* buf, size_t n, size_t* out) {
    const ZipEntry& e = *r->entry;
    const uInt want = uInt(std::min<size_t>(n, 1u << 30));
    *out = 0;
    r->z.next_out = reinterpret_cast<Bytef*>(buf);
    r->z.avail_out = want;
    while (r->z.avail_out > 0 && !r->ended) {
        if (r->z.avail_in == 0 && r->fed < e.csize) {
            const size_t piece = size_t(std::min<uint64_t>(r->input.size(), e.csize - r->fed));
            if (int rc = r->za->ReadAt(r->data + r->fed, r->input.data(), piece, kPkCompression)) return rc;
            r->fed += piece;
            r->z.next_in = r->input.data();
            r->z.avail_in = uInt(piece);
        }
        const uInt before_in = r->z.avail_in, before_out = r->z.avail_out;
        const int rc = inflate(&r->z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) r->ended = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR) return kPkCompression;
        // No progress: the data is cut short.
        if (before_in == r->z.avail_in && before_out == r->z.avail_out) return kPkCompression;
    }
    *out = want - r->z.avail_out;
    return 0;
}

// Reads up to n bytes of the member into buf; *got is 0 at its end. 0;
// kPkCompression when the data is damaged or, at its end, does not match the
// directory's size and CRC-32; kPkFileError when the archive cannot be read.
int MemberRead(MemberReader* r, char* buf, size_t n, size_t* got) {
    const ZipEntry& e = *r->entry;
    *got = 0;
    const size_t want = size_t(std::min<uint64_t>(n, e.usize - r->total));
    if (want > 0) {
        if (!r->inflating) {
            if (e.method != 0) return kPkCompression;  // a deflated member that claims data from nothing
            const int64_t read = platform::FileReadAt(r->za->file, r->data + r->total, buf, want);
            if (read < 0) return kPkFileError;
            r->fed += uint64_t(read);
            *got = size_t(read);
        } else {
            if (int rc = MemberInflate(r, buf, want, got)) return rc;
        }
        r->crc = crc32(r->crc, reinterpret_cast<const Bytef*>(buf), uInt(*got));
        r->total += *got;
    }
    if (r->total < e.usize) return *got < want ? int(kPkCompression) : 0;
    if (r->inflating && !r->ended) {
        // All bytes are out: the deflate stream must end here, giving no more.
        char extra = 0;
        size_t more = 0;
        if (int rc = MemberInflate(r, &extra, 1, &more)) return rc;
        if (more != 0 || !r->ended) return kPkCompression;
    }
    if (r->crc != e.crc) return kPkCompression;
    if ((r->inflating ? r->Consumed() : r->fed) != e.csize) return kPkCompression;
    return 0;
}

// Streams the member to sink(bytes, n) and checks size and CRC-32. 0 or a
// toolkit code.
template <typename Sink>
int StreamMember(const ZipArchive& za, const ZipEntry& e, Sink sink) {
    MemberReader r;
    if (int rc = MemberOpen(za, e, &r)) return rc;
    std::vector<char> block(64 * 1024);
    for (;;) {
        size_t got = 0;
        if (int rc = MemberRead(&r, block.data(), block.size(), &got)) return rc;
        if (got == 0) return 0;
        if (int rc = sink(block.data(), got)) return rc;
    }
}

int ReadMember(const ZipArchive& za, const ZipEntry& e, uint64_t max_bytes, std::string* out) {
    if (e.usize > max_bytes) return kPkStreamFull;
    out->clear();
    out->reserve(size_t(e.usize));
    return StreamMember(za, e, [&](const char* p, size_t n) {
        out->append(p, n);
        return 0;
    });
}

// Writes the member to folder/name through a temporary file renamed into
// place, so a failed member leaves no part of itself behind.
int ExtractMember(const ZipArchive& za, const ZipEntry& e, const std::string& folder) {
    if (!platform::PathStaysInside(e.name)) return kPkInvalidItemName;
    std::string host_folder;
    if (platform::PathResolve(folder, &host_folder) != platform::kPathOk) return kPkPathNotFound;
    std::string target = host_folder + "/" + e.name;
    for (char& c : target)
        if (c == '\\') c = '/';
    if (e.IsDir()) return WMakeFolders(target) == 0 ? 0 : kPkPathNotFound;
    const std::string parent = std::filesystem::path(target).parent_path().string();
    if (WMakeFolders(parent) != 0) return kPkPathNotFound;
    const std::string part = target + kZipPartSuffix;
    FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) return kPkFileError;
    int rc = StreamMember(
        za, e, [&](const char* p, size_t n) { return std::fwrite(p, 1, n, f) == n ? 0 : int(kPkDiskFull); });
    if (std::fclose(f) != 0 && rc == 0) rc = kPkDiskFull;
    if (rc == 0 && std::rename(part.c_str(), target.c_str()) != 0) rc = kPkFileError;
    if (rc != 0) std::remove(part.c_str());
    return rc;
}

// Splits a zip reader path into an existing archive and the member path: 1
// found, 0 no archive on the way, -1 when a lookup on the way failed (the
// archive may be there).
int SplitArchivePath(const std::string& path, std::string* archive, std::string* member) {
    for (size_t pos = path.find_last_of("/\\"); pos != std::string::npos && pos > 0;
         pos = path.find_last_of("/\\", pos - 1)) {
        for (const char* ext : {".zip", ".ZIP"}) {
            std::string candidate = path.substr(0, pos) + ext;
            const int plain = WIsPlainFile(candidate.c_str());
            if (plain < 0) return -1;
            if (plain == 0) continue;
            *archive = candidate;
            *member = path.substr(pos + 1);
            return 1;
        }
    }
    return 0;
}

// Where a zip reader path's content lies.
enum class ZippedPlace { kNone, kPlain, kMember, kUnreadable };

// Looks the zip reader path up: the plain file (*host), else the archive
// member (*archive, *member); kUnreadable when a lookup failed, so a file
// that may be there is never taken for a missing one.
ZippedPlace LocateZipped(const std::string& path, std::string* host, std::string* archive,
                         std::string* member) {
    const int resolved = platform::PathResolve(path, host);
    if (resolved == platform::kPathUnreadable) return ZippedPlace::kUnreadable;
    if (resolved == platform::kPathOk) {
        const int plain = WIsPlainFile(host->c_str());
        if (plain < 0) return ZippedPlace::kUnreadable;
        if (plain > 0) return ZippedPlace::kPlain;
    }
    const int split = SplitArchivePath(path, archive, member);
    return split < 0 ? ZippedPlace::kUnreadable : split > 0 ? ZippedPlace::kMember : ZippedPlace::kNone;
}

uint64_t KbRoundedUp(uint64_t bytes) {
    return bytes / 1024 + (bytes % 1024 != 0);
}

// The KB total of an archive's sizes stops growing here: the directory may
// claim sizes whose sum no counter holds.
const uint64_t kMaxKb = uint64_t(1) << 53;

}  // namespace

const char* GetPKExceptionText(int code) {
    for (const auto& row : kPkTexts)
        if (row.code == code) return row.text;
    return "PKZIP Exception: Unknown Exception";
}

void ReportPKException(int code) {
    WLogMessage(GetPKExceptionText(code), kLogAlert);
}

std::optional<std::string> readingPackageFile(const std::string& archive, const std::string& member,
                                              bool* unreadable) {
    if (unreadable) *unreadable = false;
    ZipArchive za;
    int rc = OpenArchive(archive, &za);
    const ZipEntry* e = rc == 0 ? FindEntry(za, member) : nullptr;
    std::string text;
    if (rc == 0 && !e) return std::nullopt;
    if (rc == 0) rc = ReadMember(za, *e, kMaxPackageFileBytes, &text);
    if (rc == 0) return text;
    if (rc != kPkStreamFull) ReportPKException(rc);
    if (unreadable) *unreadable = rc == kPkFileError;
    return std::nullopt;
}

int64_t getFileSize(const std::string& archive_without_zip, const std::string& member) {
    ZipArchive za;
    if (int rc = OpenArchive(archive_without_zip + ".zip", &za)) {
        ReportPKException(rc);
        return -1;
    }
    const ZipEntry* e = FindEntry(za, member);
    if (!e) return -1;
    if (e->fault) {
        ReportPKException(e->fault);
        return -1;
    }
    return int64_t(e->usize);
}

int64_t UnCompressedSizeOfTheArchive(const std::string& archive, bool* unreadable) {
    if (unreadable) *unreadable = false;
    ZipArchive za;
    if (int rc = OpenArchive(archive, &za)) {
        ReportPKException(rc);
        if (unreadable) *unreadable = rc == kPkFileError;
        return -1;
    }
    int64_t total = 0;
    for (const ZipEntry& e : za.entries) {
        // A total no archive can hold (sizes are at most INT64_MAX each).
        const int rc = e.fault ? e.fault : e.usize > uint64_t(INT64_MAX - total) ? kPkInvalidFormat : 0;
        if (rc) {
            ReportPKException(rc);
            return -1;
        }
        if (!e.IsDir()) total += int64_t(e.usize);
    }
    return total;
}

int extractFileFromArchive(const std::string& archive, const std::string& member, const std::string& folder) {
    ZipArchive za;
    if (int rc = OpenArchive(archive, &za)) {
        ReportPKException(rc);
        return -1;
    }
    const ZipEntry* e = FindEntry(za, member);
    if (!e) return 0;
    if (int rc = ExtractMember(za, *e, folder)) {
        ReportPKException(rc);
        return -1;
    }
    return 0;
}

int extractFromArchive(const std::string& archive, const std::string& folder, const std::string& package) {
    ZipArchive za;
    if (int rc = OpenArchive(archive, &za)) {
        ReportPKException(rc);
        return 1;
    }
    VSetMemberCount(unsigned(za.entries.size()));
    int result = 0;
    for (const ZipEntry& e : za.entries) {
        VProgressStep(kStepMember);
        VUpdatePkgXmlState(package.c_str(), WGetPackagePercent());
        if (int rc = ExtractMember(za, e, folder)) {
            ReportPKException(rc);
            result = 1;
        }
    }
    return result;
}

struct ZipReader {
    ZipArchive za;
};

struct ZipStream {
    MemberReader member;
};

ZipReader* ZipReaderOpen(const std::string& archive, int* code) {
    auto reader = std::make_unique<ZipReader>();
    *code = OpenArchive(archive, &reader->za);
    return *code ? nullptr : reader.release();
}

void ZipReaderClose(ZipReader* reader) {
    delete reader;
}

ZipStream* ZipStreamOpen(ZipReader* reader, const std::string& member, uint64_t* size, int* code) {
    const ZipEntry* e = FindEntry(reader->za, member);
    if (!e) {
        *code = kPkItemNotFound;
        return nullptr;
    }
    auto stream = std::make_unique<ZipStream>();
    *code = MemberOpen(reader->za, *e, &stream->member);
    if (*code) return nullptr;
    *size = e->usize;
    return stream.release();
}

int ZipStreamRead(ZipStream* stream, char* buf, size_t n, size_t* got) {
    return MemberRead(&stream->member, buf, n, got);
}

void ZipStreamClose(ZipStream* stream) {
    delete stream;
}

int ZipExtractAll(const std::string& archive, const std::string& folder,
                  const std::function<void(unsigned)>& on_count,
                  const std::function<int(const std::string&)>& on_member, unsigned* failed) {
    ZipArchive za;
    *failed = 0;
    if (int rc = OpenArchive(archive, &za)) return rc;
    if (on_count) on_count(unsigned(za.entries.size()));
    for (const ZipEntry& e : za.entries) {
        if (on_member && on_member(e.name) == 4) {
            ++*failed;
            break;
        }
        if (int rc = ExtractMember(za, e, folder)) {
            ReportPKException(rc);
            ++*failed;
        }
    }
    return 0;
}

std::optional<std::string> PchReadZippedFile(const std::string& path, uint64_t max_bytes, bool* unreadable) {
    if (unreadable) *unreadable = false;
    std::string host, archive, member, text;
    const ZippedPlace place = LocateZipped(path, &host, &archive, &member);
    int rc = kPkFileNotFound;
    if (place == ZippedPlace::kPlain) {
        // Sized before it is read, so an oversized file is never taken into memory.
        platform::PathDirEntry entry;
        rc = platform::PathLookup(host, &entry) != 0 ? int(kPkFileError) : 0;
        if (rc == 0 && entry.size > max_bytes) rc = kPkStreamFull;
        if (rc == 0 && platform::PathReadFile(host, &text) != 0) rc = kPkFileError;
        if (rc == 0 && text.size() > max_bytes) rc = kPkStreamFull;
    } else if (place == ZippedPlace::kMember) {
        ZipArchive za;
        rc = OpenArchive(archive, &za);
        const ZipEntry* e = rc == 0 ? FindEntry(za, member) : nullptr;
        if (rc == 0) rc = e ? ReadMember(za, *e, max_bytes, &text) : int(kPkFileNotFound);
    } else if (place == ZippedPlace::kUnreadable) {
        rc = kPkFileError;
    }
    if (rc != 0) {
        if (rc == kPkFileError)
            WLogMessage("PchReadZippedFile(): error while reading zipped file", kLogPanic);
        else
            WLogFmtS("PchReadZippedFile(): failed to open ZIP file %s", path.c_str(), kLogInfo);
        if (unreadable) *unreadable = rc == kPkFileError;
        return std::nullopt;
    }
    WLogFmtS("PchReadZippedFile(): successfully read %s", path.c_str(), kLogInfo);
    return text;
}

namespace {

// A zip reader source: a plain file or an archive member.
struct ZippedSource {
    FILE* plain = nullptr;
    ZipReader* reader = nullptr;
    ZipStream* stream = nullptr;
    ~ZippedSource() {
        if (plain) std::fclose(plain);
        if (stream) ZipStreamClose(stream);
        if (reader) ZipReaderClose(reader);
    }
};

// Opens the zip reader path's plain file or archive member: 0, 1 when
// neither is there, 3 when a lookup or an open failed.
int OpenZippedSource(const std::string& path, ZippedSource* src) {
    std::string host, archive, member;
    const ZippedPlace place = LocateZipped(path, &host, &archive, &member);
    if (place == ZippedPlace::kUnreadable) return 3;
    if (place == ZippedPlace::kNone) return 1;
    if (place == ZippedPlace::kPlain) return (src->plain = std::fopen(host.c_str(), "rb")) != nullptr ? 0 : 3;
    int code = 0;
    uint64_t size = 0;
    if (!(src->reader = ZipReaderOpen(archive, &code))) return code == kPkFileError ? 3 : 1;
    src->stream = ZipStreamOpen(src->reader, member, &size, &code);
    if (src->stream) return 0;
    return code == kPkFileError ? 3 : 1;
}

// Reads up to n bytes; false on a read error or damaged data.
bool ReadZippedSource(ZippedSource* src, char* buf, size_t n, size_t* got) {
    if (src->plain) {
        *got = std::fread(buf, 1, n, src->plain);
        return !std::ferror(src->plain);
    }
    return ZipStreamRead(src->stream, buf, n, got) == 0;
}

const size_t kCopyBlock = 10240;

// Copies the open source into the host file; 0, 3 or 4.
int CopyZippedSource(ZippedSource* src, FILE* out) {
    std::vector<char> block(kCopyBlock);
    for (;;) {
        size_t got = 0;
        if (!ReadZippedSource(src, block.data(), block.size(), &got)) {
            WLogMessage("WExtractZippedFile(): error on extracting", kLogAlert);
            return 3;
        }
        if (got == 0) return 0;
        if (std::fwrite(block.data(), 1, got, out) != got) {
            WLogMessage("WExtractZippedFile(): read and wrote bytes differ", kLogPanic);
            return 4;
        }
    }
}

}  // namespace

int WExtractZippedFile(const std::string& source, const std::string& target) {
    std::string path = source;
    if (size_t pos = path.find("/./"); pos != std::string::npos) path.erase(pos + 1, 2);  // "/./" -> "/"
    ZippedSource src;
    if (int rc = OpenZippedSource(path, &src)) {
        WLogFmtS("WExtractZippedFile(): could not extract %s", path.c_str(), kLogWarning);
        return rc;
    }
    const size_t slash = target.find_last_of('\\');
    if (slash != std::string::npos && slash > 0 && WCreatePath(target.substr(0, slash).c_str()) != 0)
        return 7;
    std::string host;
    FILE* out = nullptr;
    if (platform::PathResolve(target, &host) == platform::kPathOk)
        out = std::fopen((host + kZipPartSuffix).c_str(), "wb");
    if (!out) {
        WLogFmtS("WExtractZippedFile(): could not create %s", target.c_str(), kLogAlert);
        return 2;
    }
    int rc = CopyZippedSource(&src, out);
    if (std::fclose(out) != 0 && rc == 0) {
        WLogMessage("WExtractZippedFile(): read and wrote bytes differ", kLogPanic);
        rc = 4;
    }
    if (rc == 0 && platform::PathRename(host + kZipPartSuffix, host) != 0) {
        WLogFmtS("WExtractZippedFile(): could not create %s", target.c_str(), kLogAlert);
        rc = 2;
    }
    if (rc != 0) {
        platform::PathRemove(host + kZipPartSuffix);
        return rc;
    }
    WLogFmtS("WExtractZippedFile(): successfully extracted %s", target.c_str(), kLogInfo);
    return 0;
}

namespace {

// The entries below the folder host, each folder before what it holds, with
// their names relative to it in slash form (rel their prefix). False when a
// listing failed: a walk cut short never passes for the whole folder.
bool WalkFolder(const std::string& host, const std::string& rel,
                std::vector<std::pair<std::string, platform::PathDirEntry>>* out) {
    std::vector<platform::PathDirEntry> entries;
    if (platform::PathListDir(host, &entries) != 0) return false;
    for (const platform::PathDirEntry& e : entries) {
        const std::string name = rel.empty() ? e.name : rel + "/" + e.name;
        out->push_back({name, e});
        if (e.kind == platform::kEntryDir && !WalkFolder(host + "/" + e.name, name, out)) return false;
    }
    return true;
}

// Whether base names a folder (or a link to one, as WIsDirectory takes it):
// 1 yes (its host path in *host), 0 no, -1 when the lookup failed.
int IsFolder(const std::string& base, std::string* host) {
    const int folder = WIsDirectory(base.c_str());
    if (folder <= 0) return folder;
    return platform::PathResolve(base, host) == platform::kPathOk ? 1 : -1;
}

// The entry names of the zip reader directory at base: the members of
// base.zip (or .ZIP), else the files and folders below the folder base
// (each folder, with a trailing "/", before what it holds). 1 listed, 0
// when there is neither, -1 when the archive or the folder could not be read.
int ListZippedDirectory(const std::string& base, std::vector<std::string>* names) {
    for (const char* ext : {".zip", ".ZIP"}) {
        ZipArchive za;
        const int rc = OpenArchive(base + ext, &za);
        if (rc == kPkFileError) return -1;
        if (rc != 0) continue;
        for (const ZipEntry& e : za.entries)
            names->push_back(e.name);
        return 1;
    }
    std::string host;
    const int folder = IsFolder(base, &host);
    if (folder <= 0) return folder;
    std::vector<std::pair<std::string, platform::PathDirEntry>> walked;
    if (!WalkFolder(host, "", &walked)) return -1;
    for (const auto& [name, entry] : walked)
        names->push_back(name + (entry.kind == platform::kEntryDir ? "/" : ""));
    return 1;
}

// Expands one entry; 0 or the failure code of the log line.
int ExtractArchiveEntry(const std::string& base, const std::string& folder, const std::string& name,
                        const std::function<void(const std::string&)>& before_file, std::string* target) {
    *target = folder + "\\" + name;
    // A name that would leave the folder is never written.
    if (!platform::PathStaysInside(name)) return 2;
    const std::string& root = InstRunState().target_dir;
    auto normal = PchNormalizePath(target->c_str(), root.empty() ? nullptr : root.c_str());
    if (!normal) return 2;
    *target = *normal;
    if (target->back() == '\\') return WCreatePath(target->c_str()) == 0 ? 0 : 7;
    if (before_file) before_file(*target);
    return WExtractZippedFile(base + "/" + name, *target);
}

}  // namespace

int WExtractArchive(const char* archive, const char* folder, const char* package,
                    const std::function<void(const std::string&)>& before_file) {
    if (!archive || !folder) return -1;
    std::string base = archive;
    if (size_t pos = base.find(".zip"); pos != std::string::npos) base.resize(pos);
    std::vector<std::string> names;
    const int listed = ListZippedDirectory(base, &names);
    if (listed < 0) VNoteUnreadable("the package", base);
    if (listed <= 0) {
        WLogFmtS("WExtractArchive(): zip %s has no directory", base.c_str(), kLogPanic);
        return -2;
    }
    VSetMemberCount(unsigned(names.size()));
    int failed = 0;
    for (const std::string& name : names) {
        VProgressStep(kStepMember);
        VUpdatePkgXmlState(package ? package : "", WGetPackagePercent());
        std::string target;
        if (int code = ExtractArchiveEntry(base, folder, name, before_file, &target)) {
            WLogFmtSD("WExtractArchive(): %s could not be created (code %d)", target.c_str(), code,
                      kLogWarning);
            ++failed;
        }
    }
    return failed;
}

unsigned long UlGetUncompressedSizeInMB(const std::string& path) {
    uint64_t kb = 0;
    bool found = false;
    std::string host;
    const int folder = IsFolder(path, &host);
    std::vector<std::pair<std::string, platform::PathDirEntry>> walked;
    if (folder < 0 || (folder > 0 && !WalkFolder(host, "", &walked))) {
        // A folder that cannot be read has no size to offer: the run names it.
        VNoteUnreadable("the package", path);
        return 0;
    }
    if (folder > 0) {
        found = true;
        for (const auto& [name, entry] : walked)
            if (entry.kind == platform::kEntryFile) kb += KbRoundedUp(entry.size);
    } else {
        for (const std::string& candidate : {path, path + ".zip", path + ".ZIP"}) {
            ZipArchive za;
            const int rc = OpenArchive(candidate, &za);
            if (rc == kPkFileError) {
                VNoteUnreadable("the package", candidate);
                return 0;
            }
            if (rc != 0) continue;
            found = true;
            for (const ZipEntry& e : za.entries)
                if (!e.IsDir()) kb = std::min(kb + KbRoundedUp(e.usize), kMaxKb);
            break;
        }
    }
    if (!found) {
        WLogMessage("UlGetUncompressedSizeInMB(): zip has no directory", kLogAlert);
        return 0;
    }
    WLogFmtSD("UlGetUncompressedSizeInMB(): %s requires %d KB space", path.c_str(),
              int(std::min<uint64_t>(kb, INT_MAX)), kLogInfo);
    return static_cast<unsigned long>((kb + 1023) / 1024);
}

InstDir* OpenDir(const std::string& path) {
    if (path.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    std::vector<platform::PathDirEntry> entries;
    if (platform::PathListDir(path, &entries) != 0) return nullptr;
    auto dir = std::make_unique<InstDir>();
    dir->names = {".", ".."};
    for (const platform::PathDirEntry& e : entries)
        dir->names.push_back(e.name);
    std::sort(dir->names.begin() + 2, dir->names.end());
    return dir.release();
}

const char* ReadDir(InstDir* dir) {
    if (!dir) {
        errno = EBADF;
        return nullptr;
    }
    if (dir->next >= dir->names.size()) return nullptr;
    return dir->names[dir->next++].c_str();
}

int CloseDir(InstDir* dir) {
    if (!dir) return -1;
    delete dir;
    return 0;
}

void RewindDir(InstDir* dir) {
    if (dir) dir->next = 0;
}
