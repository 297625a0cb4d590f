// The DOS view of the host file system: drive letters mapped to host folders.
//
// A DOS path (drive letter optional, "\" or "/" as separators, any case) is
// resolved against the root folder of its drive and never leaves it: ".."
// stops at the root, symbolic links that lead out of the root are refused, a
// host absolute path is just a path from the drive's root, and DOS device
// names (CON, NUL, PRN, AUX, LPTn, COMn, CLOCK$) are refused.
//
// Existing names are found case-insensitively, and also by their 8.3 alias;
// new names are created exactly as the program spelled them (no change of
// case, no cut to 8.3). Blanks around a path, and points and blanks ending
// each of its parts, are ignored, as DOS ignores them. Directory
// searches return 8.3 names in upper case with DOS attribute bytes derived
// from the host: 16 directory, 1 when the owner may not write, 2 for
// dot-files, 32 (archive) for every file.
//
// A host name that is not an 8.3 name (or differs only in case from one
// listed before it) gets an alias: its first six characters that a short
// name may hold, "~", a digit and the first three characters of its last
// extension, in upper case, blanks and points left out (LONGFILENAME.TXT is
// LONGFI~1.TXT, "my file.v2.text" MYFILE~1.TEX). The names of a folder that
// would share an alias are numbered 1 to 9 in the byte order of their host
// names; from the tenth on they get XXHHHH~1.EXT, HHHH a hash of the host
// name. An alias therefore stays as it is while no host name with the same
// six characters and extension that sorts before it comes or goes, and no
// host file is given the alias itself as its name; a hashed alias depends on
// its own host name only.
//
// There is no current directory other than the root of each drive; the
// current drive is C:. Nothing here knows about the interpreter.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zq::pc {

// Map drive `letter` (A-Z, either case) to the existing folder `host_dir`.
// Returns false with a message in `error` when the folder is unusable.
bool mount_drive(char letter, const std::string& host_dir, bool read_only, std::string* error);
// The command-line form "C:DIR" or "C:DIR:ro" (read-only).
bool mount_drive_option(const std::string& text, std::string* error);
// C: is the current directory, read and write; no other drive.
void dosfs_reset();

// Host path of a DOS path. `for_write`: the caller will create, change or
// remove it (refused on a read-only drive or a file whose owner may not
// write). `exists` (optional) tells whether the host path exists already.
// False, with errno set, when the path is refused or a folder on the way is
// missing.
bool dos_resolve(const std::string& dospath, bool for_write, std::string* host, bool* exists = nullptr);

// fopen on a DOS path: "r", "w", "a" with "+", "b", "t" as the C library
// takes them ("t" changes nothing: translation is the caller's business).
// Only regular files are opened. Null with errno set on failure.
FILE* dos_fopen(const std::string& dospath, const char* mode);

bool dos_mkdir(const std::string& dospath);   // fails if it exists
bool dos_rmdir(const std::string& dospath);   // empty directory, never a drive's root
bool dos_unlink(const std::string& dospath);  // one file; fails if read-only

// Identity of a host file (device and inode), for "is this file open?".
bool dos_file_id(const std::string& dospath, uint64_t* dev, uint64_t* ino);

// DOS attribute bits.
namespace fattr {
inline constexpr uint8_t ReadOnly = 1, Hidden = 2, System = 4, Label = 8, Directory = 16, Archive = 32;
}

// The search record of a directory search (find first / find next).
struct DosFind {
  struct Entry {
    std::string name;  // 8.3 name, at most 12 characters
    uint8_t attrib;
  };
  std::vector<Entry> entries;  // matching entries, in search order
  size_t next = 0;
  uint8_t attrib = 0;          // of the entry found last
  char name[13] = {0};
};
// Entries matching `pattern` (a DOS path whose last part may hold * and ?).
// Hidden, system and directory entries only when their bit is in `attrmask`.
// Order: "." and ".." first (not in a drive's root), then by 8.3 name.
bool dos_findfirst(const std::string& pattern, int attrmask, DosFind* f);
bool dos_findnext(DosFind* f);

// The 8.3 form of a host name as a search shows it when no other name in its
// folder shares the alias (number 1).
std::string dos_short_name(const std::string& host_name);

}  // namespace zq::pc
