/*
 * Test helpers for the file system and for page data. TempDir makes a unique folder with mkdtemp
 * and removes it recursively when destroyed. TSmallDisk mounts a size-capped tmpfs over its own
 * TempDir folder so a test can fill it or remount it read-only. The remaining functions read and
 * write whole files, build a page of many links, blank out record timestamps and gzip text. In
 * TSmallDisk's destructor the unmount runs before the m_dir member is destroyed, so remove_all
 * works on the plain folder once the tmpfs is detached.
 */
#include "testlib/TestUtil.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <sys/mount.h>

namespace linkvane::test {

TempDir::TempDir() {
    // mkdtemp rewrites the six trailing X characters in place, so the string is its own buffer and
    // afterwards holds the created folder's name.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "linkvane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // Every call below takes this error_code, so the destructor never throws; anything that cannot
    // be removed is simply left behind.
    std::error_code ec;
    // Restore write rights that a test may have taken away before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Adds owner read, write and execute to each entry, so that folders a test locked can be
        // walked into and their entries unlinked by remove_all.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
    const std::string full = File(name);
    // Creating the parent folders lets a name such as "a/b/page.html" be written in one call.
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    WriteFileBytes(full, bytes);
    return full;
}

TSmallDisk::TSmallDisk(size_t Bytes) : m_bytes(Bytes) {
    const std::string options = "size=" + std::to_string(Bytes);
    // The size option caps the tmpfs at Bytes. A failure, for example without the right to mount,
    // is kept as text in m_why instead of thrown, so a test can skip.
    if (::mount("tmpfs", m_dir.Path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
        m_mounted = true;
    } else {
        m_why = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
    }
}

TSmallDisk::~TSmallDisk() {
    // MNT_DETACH unmounts lazily, so a file that is still open does not keep the mount from going.
    if (m_mounted) {
        ::umount2(m_dir.Path().c_str(), MNT_DETACH);
    }
}

void TSmallDisk::Fill() {
    std::FILE* f = std::fopen(File(".filler").c_str(), "ab");
    if (!f) {
        return;
    }
    // Without a buffer, every fwrite reaches the file system, so a full disk shows as a zero count
    // right away rather than only at fclose.
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::string block(4096, 'x');
    // Bounded by the disk's size; the last block may go in part.
    for (size_t written = 0; written <= m_bytes;) {
        const size_t n = std::fwrite(block.data(), 1, block.size(), f);
        if (n == 0) {
            break;
        }
        written += n;
    }
    std::fclose(f);
}

void TSmallDisk::Free() {
    std::remove(File(".filler").c_str());
}

bool TSmallDisk::MakeReadOnly() {
    // The remount passes the same size option again; when nothing was mounted, the && returns
    // false before any mount call.
    const std::string options = "size=" + std::to_string(m_bytes);
    return m_mounted && ::mount("tmpfs", m_dir.Path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                options.c_str()) == 0;
}

std::string DenseLinks(int Count) {
    std::string links;
    // Each link is 17 bytes of markup plus the digits of i, so 22 per link is a rough estimate; a
    // Count of 0 gives an empty string.
    links.reserve(static_cast<size_t>(Count) * 22);
    for (int i = 0; i < Count; ++i)
        links += "<a href=/l/" + std::to_string(i) + ">x</a>";
    return links;
}

std::string ReadFileBytes(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream s;
    // Streaming the whole buffer reads the file in binary; a file that cannot be opened leaves the
    // result empty.
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& fileName, const std::string& bytes) {
    // trunc replaces any earlier contents, and binary keeps line endings byte for byte.
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string SourceDir() {
    return LINKVANE_SOURCE_DIR;
}

std::string BinDir() {
    return LINKVANE_BIN_DIR;
}

std::string WithoutRecordTimes(const std::string& Text) {
    // Compiled once. It matches a UTC timestamp with optional fractional seconds and a trailing Z,
    // and replaces each match with the single letter T.
    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)");
    return std::regex_replace(Text, time, "T");
}

std::string GzipText(const std::string& Text) {
    z_stream zs{};
    // A windowBits of 16 + MAX_WBITS asks zlib for a gzip header and trailer instead of a zlib
    // wrapper.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case output size for this input, so a single deflate call with
    // Z_FINISH fits; the string is then cut down to total_out.
    std::string out(deflateBound(&zs, static_cast<uLong>(Text.size())), '\0');
    // zlib's next_in is not const, but deflate only reads the input.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text.data()));
    zs.avail_in = static_cast<uInt>(Text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

} // namespace linkvane::test
