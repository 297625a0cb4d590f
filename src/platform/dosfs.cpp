// The DOS view of the host file system (see dosfs.h).
#include "platform/dosfs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace zq::pc {

namespace {

struct Drive {
  bool mounted = false;
  bool read_only = false;
  std::string root;  // canonical host path, no trailing slash (except "/")
};
Drive g_drive_table[26];
bool g_configured = false;
constexpr int kCurrentDrive = 'C' - 'A';

// The drive table; until someone configures it, C: is the current directory.
Drive* drives() {
  if (!g_configured) {
    g_configured = true;
    dosfs_reset();
  }
  return g_drive_table;
}

inline char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
std::string upper(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = up(c);
  return r;
}

bool canonical(const std::string& path, std::string* out) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return false;
  *out = buf;
  return true;
}

bool inside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Characters DOS accepts in a short name (letters of either case, since the
// host's lower case names are shown in upper case).
bool short_char(unsigned char c) {
  if (c >= 128) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

bool valid83(const std::string& n) {
  if (n.empty() || n[0] == '.') return false;
  size_t dot = n.find('.');
  std::string base = n.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : n.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (unsigned char c : base)
    if (!short_char(c)) return false;
  for (unsigned char c : ext)
    if (!short_char(c)) return false;
  return true;
}

uint32_t fnv1a(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// The parts of a host name an alias is made of: up to `kAliasStem`
// characters of the name before its last point and up to three after it,
// in upper case, without blanks and points, other characters DOS does not
// take in a short name (and any byte above 127, which would be half of a
// host character) as '_'. A leading point does not start an extension.
struct AliasParts {
  std::string stem, ext;
};
constexpr size_t kAliasStem = 6;  // leaves room for "~N" in eight characters

AliasParts alias_parts(const std::string& n) {
  size_t last = n.rfind('.');
  if (last == 0 || last == std::string::npos) last = n.size();
  auto filter = [](const std::string& s, size_t max) {
    std::string r;
    for (unsigned char c : s) {
      if (r.size() >= max) break;
      if (c == ' ' || c == '.') continue;
      r += (c < 128 && short_char(c)) ? up(char(c)) : '_';
    }
    return r;
  };
  AliasParts a{filter(n.substr(0, last), kAliasStem), last < n.size() ? filter(n.substr(last + 1), 3) : ""};
  if (a.stem.empty()) a.stem = "_";
  return a;
}

std::string with_ext(const std::string& base, const std::string& ext) {
  return ext.empty() ? base : base + "." + ext;
}

// Numbered alias: STEM~K.EXT, K from 1 to 9.
std::string numbered_alias(const AliasParts& a, unsigned k) { return with_ext(a.stem + "~" + std::to_string(k), a.ext); }

// Hashed alias, for names beyond the ninth of a stem: two characters of the
// stem, four hex digits of a hash of the whole host name, then ~K (K is 1
// unless two hashes meet).
std::string hashed_alias(const std::string& n, const AliasParts& a, unsigned k) {
  static const char hex[] = "0123456789ABCDEF";
  uint32_t h = fnv1a(n);
  uint16_t x = uint16_t(h ^ (h >> 16));
  std::string base = a.stem.substr(0, 2);
  for (int i = 3; i >= 0; --i) base += hex[(x >> (4 * i)) & 15];
  std::string tail = "~" + std::to_string(k);
  return with_ext(base.substr(0, 8 - tail.size()) + tail, a.ext);
}

struct HostEntry {
  std::string host;
  std::string short_name;
};

// The entries of a host folder (without . and ..), sorted by host name, each
// with its 8.3 name; short names are unique within the folder.
//
// A name that is a valid 8.3 name shows as itself in upper case (the first
// of several that differ only in case, in host order). Every other name gets
// STEM~K.EXT: the names that would share STEM and EXT are numbered 1 to 9
// in the sorted order of their host names, skipping numbers that a real
// short name in the folder holds; from the tenth on they get the hashed form.
std::vector<HostEntry> list_dir(const std::string& dir) {
  std::vector<HostEntry> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    out.push_back({n, ""});
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const HostEntry& a, const HostEntry& b) { return a.host < b.host; });
  std::set<std::string> used;
  for (auto& e : out) {
    if (!valid83(e.host)) continue;
    std::string s = upper(e.host);
    if (used.insert(s).second) e.short_name = s;
  }
  std::map<std::string, unsigned> next_number;  // by STEM.EXT
  for (auto& e : out) {
    if (!e.short_name.empty()) continue;
    AliasParts a = alias_parts(e.host);
    unsigned& k = next_number[with_ext(a.stem, a.ext)];
    std::string s;
    while (s.empty() && k < 9) {
      std::string candidate = numbered_alias(a, ++k);
      if (!used.count(candidate)) s = candidate;
    }
    for (unsigned h = 1; s.empty() || used.count(s); ++h) s = hashed_alias(e.host, a, h);
    used.insert(s);
    e.short_name = s;
  }
  return out;
}

// The host name in `dir` that DOS name `name` designates: the exact name,
// else the first case-insensitive match, else the entry whose alias it is.
bool lookup(const std::string& dir, const std::string& name, std::string* found) {
  struct stat st;
  if (lstat(join(dir, name).c_str(), &st) == 0) {
    *found = name;
    return true;
  }
  std::string u = upper(name);
  std::vector<HostEntry> all = list_dir(dir);
  for (auto& e : all)
    if (upper(e.host) == u) {
      *found = e.host;
      return true;
    }
  for (auto& e : all)
    if (e.short_name == u) {
      *found = e.host;
      return true;
    }
  return false;
}

bool is_device(const std::string& comp) {
  std::string base = upper(comp.substr(0, comp.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const names[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (const char* n : names)
    if (base == n) return true;
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
      base[3] <= '9')
    return true;
  return false;
}

struct Parsed {
  int drive = kCurrentDrive;
  std::vector<std::string> comps;
};

// Split a DOS path into drive and components, applying "." and ".." (which
// stops at the root). `wild_last`: * and ? allowed in the last component.
bool parse(const std::string& path, Parsed* p, bool wild_last) {
  size_t b = 0, e = path.size();
  while (b < e && path[b] == ' ') ++b;
  while (e > b && path[e - 1] == ' ') --e;
  std::string s = path.substr(b, e - b);
  if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
    p->drive = up(s[0]) - 'A';
    s = s.substr(2);
  }
  std::vector<std::string> raw;
  std::string cur;
  for (char c : s) {
    if (c == '\\' || c == '/') {
      raw.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  raw.push_back(cur);
  for (size_t i = 0; i < raw.size(); ++i) {
    std::string c = raw[i];
    while (!c.empty() && c.back() == ' ') c.pop_back();
    bool last = i + 1 == raw.size();
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!p->comps.empty()) p->comps.pop_back();
      continue;
    }
    if (c.find_first_not_of('.') == std::string::npos) return errno = ENOENT, false;
    // DOS ignores points and blanks ending a name: "README." and "A ." are
    // README and A. A part of nothing else names nothing.
    while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.pop_back();
    if (c.empty()) return errno = ENOENT, false;
    for (unsigned char ch : c) {
      if (ch < 32 || std::strchr("\"<>|:", ch)) return errno = EINVAL, false;
      if ((ch == '*' || ch == '?') && !(last && wild_last)) return errno = EINVAL, false;
    }
    if (is_device(c)) return errno = EPERM, false;
    p->comps.push_back(c);
  }
  return true;
}

const Drive* drive_of(const Parsed& p) {
  const Drive& d = drives()[p.drive];
  if (!d.mounted) {
    errno = ENOENT;
    return nullptr;
  }
  return &d;
}

// The canonical host folder of the first `n` components, confined to the root.
bool walk(const Drive& d, const std::vector<std::string>& comps, size_t n, std::string* dir) {
  std::string cur = d.root;
  for (size_t i = 0; i < n; ++i) {
    std::string found;
    if (!lookup(cur, comps[i], &found)) return errno = ENOENT, false;
    std::string next;
    if (!canonical(join(cur, found), &next)) return errno = ENOENT, false;
    if (!inside(next, d.root)) return errno = EACCES, false;
    struct stat st;
    if (stat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return errno = ENOTDIR, false;
    cur = next;
  }
  *dir = cur;
  return true;
}

// A host entry is usable when it, or the target of the link it is, lies
// inside the root; dangling links are not usable.
bool confined(const std::string& host, const std::string& root) {
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  std::string target;
  return canonical(host, &target) && inside(target, root);
}

uint8_t attributes(const std::string& host_name, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a |= fattr::Directory;
  } else {
    a |= fattr::Archive;
    if (!(st.st_mode & S_IWUSR)) a |= fattr::ReadOnly;
  }
  if (!host_name.empty() && host_name[0] == '.') a |= fattr::Hidden;
  return a;
}

// Name and extension fields of a name or pattern, FCB style: 8 + 3
// characters padded with blanks, * filling its field with ?.
void fields(const std::string& s, char out[11]) {
  std::memset(out, ' ', 11);
  if (s == "." || s == "..") {
    std::memcpy(out, s.data(), s.size());
    return;
  }
  size_t i = 0;
  for (int f = 0; f < 2; ++f) {
    int base = f == 0 ? 0 : 8, width = f == 0 ? 8 : 3, k = 0;
    while (i < s.size() && s[i] != '.') {
      char c = s[i++];
      if (c == '*') {
        while (k < width) out[base + k++] = '?';
      } else if (k < width) {
        out[base + k++] = up(c);
      }
    }
    if (i < s.size() && s[i] == '.') ++i;
  }
}

bool matches(const std::string& pattern, const std::string& name) {
  char p[11], n[11];
  fields(pattern, p);
  fields(name, n);
  for (int i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

}  // namespace

std::string dos_short_name(const std::string& host_name) {
  if (host_name == "." || host_name == "..") return host_name;
  return valid83(host_name) ? upper(host_name) : numbered_alias(alias_parts(host_name), 1);
}

bool mount_drive(char letter, const std::string& host_dir, bool read_only, std::string* error) {
  char l = up(letter);
  if (l < 'A' || l > 'Z') {
    if (error) *error = std::string("not a drive letter: ") + letter;
    return false;
  }
  std::string root;
  struct stat st;
  if (host_dir.empty() || !canonical(host_dir, &root) || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = "not a folder: " + host_dir;
    return false;
  }
  Drive& d = drives()[l - 'A'];
  d.mounted = true;
  d.read_only = read_only;
  d.root = root;
  return true;
}

bool mount_drive_option(const std::string& text, std::string* error) {
  if (text.size() < 3 || text[1] != ':') {
    if (error) *error = "drive option wants LETTER:FOLDER[:ro], got " + text;
    return false;
  }
  std::string dir = text.substr(2);
  bool ro = false;
  if (dir.size() > 3 && dir.compare(dir.size() - 3, 3, ":ro") == 0) {
    ro = true;
    dir.resize(dir.size() - 3);
  }
  return mount_drive(text[0], dir, ro, error);
}

void dosfs_reset() {
  g_configured = true;
  for (auto& d : g_drive_table) d = Drive{};
  mount_drive('C', ".", false, nullptr);
}

bool dos_resolve(const std::string& dospath, bool for_write, std::string* host, bool* exists) {
  Parsed p;
  if (!parse(dospath, &p, false)) return false;
  const Drive* d = drive_of(p);
  if (!d) return false;
  if (for_write && d->read_only) return errno = EROFS, false;
  if (p.comps.empty()) {
    *host = d->root;
    if (exists) *exists = true;
    return true;
  }
  std::string dir;
  if (!walk(*d, p.comps, p.comps.size() - 1, &dir)) return false;
  std::string found;
  if (lookup(dir, p.comps.back(), &found)) {
    std::string h = join(dir, found);
    if (!confined(h, d->root)) return errno = EACCES, false;
    struct stat st;
    if (for_write && stat(h.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR))
      return errno = EACCES, false;
    *host = h;
    if (exists) *exists = true;
    return true;
  }
  *host = join(dir, p.comps.back());
  if (exists) *exists = false;
  return true;
}

FILE* dos_fopen(const std::string& dospath, const char* mode) {
  bool write = std::strpbrk(mode, "wa+") != nullptr;
  std::string host;
  bool exists = false;
  if (!dos_resolve(dospath, write, &host, &exists)) return nullptr;
  if (exists) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      return nullptr;
    }
  } else if (mode[0] == 'r') {
    errno = ENOENT;
    return nullptr;
  }
  char m[8];
  size_t k = 0;
  for (const char* c = mode; *c && k < sizeof m - 1; ++c)
    if (*c != 't') m[k++] = *c;
  m[k] = 0;
  return std::fopen(host.c_str(), m);
}

bool dos_mkdir(const std::string& dospath) {
  std::string host;
  bool exists = false;
  if (!dos_resolve(dospath, true, &host, &exists)) return false;
  if (exists) return errno = EEXIST, false;
  return mkdir(host.c_str(), 0777) == 0;
}

bool dos_rmdir(const std::string& dospath) {
  Parsed p;
  if (!parse(dospath, &p, false)) return false;
  if (p.comps.empty()) return errno = EBUSY, false;
  std::string host;
  bool exists = false;
  if (!dos_resolve(dospath, true, &host, &exists)) return false;
  struct stat st;
  if (!exists || lstat(host.c_str(), &st) != 0) return errno = ENOENT, false;
  if (!S_ISDIR(st.st_mode)) return errno = ENOTDIR, false;
  return rmdir(host.c_str()) == 0;
}

bool dos_unlink(const std::string& dospath) {
  std::string host;
  bool exists = false;
  if (!dos_resolve(dospath, true, &host, &exists)) return false;
  struct stat st;
  if (!exists || stat(host.c_str(), &st) != 0) return errno = ENOENT, false;
  if (!S_ISREG(st.st_mode)) return errno = EISDIR, false;
  return unlink(host.c_str()) == 0;
}

bool dos_file_id(const std::string& dospath, uint64_t* dev, uint64_t* ino) {
  std::string host;
  bool exists = false;
  struct stat st;
  if (!dos_resolve(dospath, false, &host, &exists) || !exists || stat(host.c_str(), &st) != 0) return false;
  *dev = uint64_t(st.st_dev);
  *ino = uint64_t(st.st_ino);
  return true;
}

bool dos_findfirst(const std::string& pattern, int attrmask, DosFind* f) {
  f->entries.clear();
  f->next = 0;
  f->attrib = 0;
  f->name[0] = 0;
  Parsed p;
  if (!parse(pattern, &p, true) || p.comps.empty()) return false;
  const Drive* d = drive_of(p);
  if (!d) return false;
  std::string dir;
  if (!walk(*d, p.comps, p.comps.size() - 1, &dir)) return false;
  const std::string& pat = p.comps.back();
  auto allowed = [&](uint8_t a) {
    return (a & (fattr::Hidden | fattr::System | fattr::Directory) & ~attrmask) == 0;
  };
  std::vector<DosFind::Entry> found;
  for (auto& e : list_dir(dir)) {
    // The name first: a search in a full folder asks the host only about
    // the entries it may return.
    if (!matches(pat, e.short_name)) continue;
    std::string h = join(dir, e.host);
    struct stat st;
    if (!confined(h, d->root) || stat(h.c_str(), &st) != 0) continue;
    uint8_t a = attributes(e.host, st);
    if (allowed(a)) found.push_back({e.short_name, a});
  }
  std::sort(found.begin(), found.end(),
            [](const DosFind::Entry& a, const DosFind::Entry& b) { return a.name < b.name; });
  if (dir != d->root && allowed(fattr::Directory)) {
    for (const char* dots : {"..", "."})
      if (matches(pat, dots)) found.insert(found.begin(), {dots, fattr::Directory});
  }
  f->entries = std::move(found);
  return dos_findnext(f);
}

bool dos_findnext(DosFind* f) {
  if (f->next >= f->entries.size()) {
    f->name[0] = 0;
    return false;
  }
  const DosFind::Entry& e = f->entries[f->next++];
  f->attrib = e.attrib;
  std::snprintf(f->name, sizeof f->name, "%s", e.name.c_str());
  return true;
}

}  // namespace zq::pc
