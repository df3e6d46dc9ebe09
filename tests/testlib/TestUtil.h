#pragma once

#include "support/Exception.h"

#include <string>

namespace linkvane::test {

/// A fresh folder below the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    /// The full name of a file in the folder.
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    /// Writes bytes to a file in the folder (parent folders are created) and
    /// returns its full name.
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string m_path;
};

/// A small tmpfs mounted on a fresh folder for the life of the object, to
/// fill up or to make read-only. Mounting needs the right to mount (root in
/// a system that lets it): check Mounted() and skip with Why() otherwise.
class TSmallDisk {
public:
    explicit TSmallDisk(size_t Bytes);
    ~TSmallDisk();
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    /// Why mounting failed.
    const std::string& Why() const { return m_why; }
    const std::string& Path() const { return m_dir.Path(); }
    std::string File(const std::string& name) const { return m_dir.File(name); }
    /// Fills the disk with a file of its own. (Files already there may still
    /// grow into the rest of their last memory page.)
    void Fill();
    /// Frees what Fill took.
    void Free();
    /// Makes the disk read-only; false when that is refused.
    bool MakeReadOnly();

private:
    TempDir m_dir;
    size_t m_bytes;
    bool m_mounted = false;
    std::string m_why;
};

std::string ReadFileBytes(const std::string& fileName);

/// Text as one gzip member, as a .gz file holds it.
std::string GzipText(const std::string& Text);
/// Count links <a href=/l/N>x</a> (N from 0 on) one after the other: a page
/// of dense links, its parser's tree many times its size.
std::string DenseLinks(int Count);
/// Text of the record layouts with the time each record was stored (ISO
/// 8601, UTC) left out: it differs between any two runs.
std::string WithoutRecordTimes(const std::string& Text);
void WriteFileBytes(const std::string& fileName, const std::string& bytes);

/// The message of the linkvane::Exception that `f` raises ("" when none).
template <typename F> std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

/// The folder of the test fixtures below tests/ in the source tree.
std::string SourceDir();
/// The folder of the built executables.
std::string BinDir();

} // namespace linkvane::test
