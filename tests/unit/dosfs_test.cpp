// The DOS drive view: confinement to the drive's root, name lookup and
// creation, 8.3 aliases, directory search order and attributes, read-only
// drives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dosfs.h"

namespace pc = zq::pc;

namespace {

std::string make_temp() {
  char tmpl[] = "/tmp/zq-dosfs-XXXXXX";
  char* d = mkdtemp(tmpl);
  EXPECT_NE(d, nullptr);
  char real[4096];
  EXPECT_NE(realpath(d, real), nullptr);
  return real;
}

void touch(const std::string& path, const std::string& text = "x") {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A drive root with a subfolder, a folder outside it, and links both ways.
class DosFs : public ::testing::Test {
 protected:
  std::string top, root, outside;
  void SetUp() override {
    top = make_temp();
    root = top + "/root";
    outside = top + "/outside";
    mkdir(root.c_str(), 0777);
    mkdir(outside.c_str(), 0777);
    mkdir((root + "/sub").c_str(), 0777);
    mkdir((root + "/etc").c_str(), 0777);
    touch(root + "/sub/a.txt");
    touch(outside + "/secret.txt");
    symlink(outside.c_str(), (root + "/out").c_str());
    symlink((outside + "/secret.txt").c_str(), (root + "/leak.txt").c_str());
    symlink("../..", (root + "/sub/up").c_str());
    symlink("sub", (root + "/in").c_str());
    symlink((outside + "/new.txt").c_str(), (root + "/dangling.txt").c_str());
    pc::dosfs_reset();
    std::string error;
    ASSERT_TRUE(pc::mount_drive('C', root, false, &error)) << error;
  }
  void TearDown() override {
    chmod((root + "/ro.txt").c_str(), 0644);
    std::system(("rm -rf '" + top + "'").c_str());
    pc::dosfs_reset();
  }
  std::vector<std::string> find_all(const std::string& pattern, int mask, std::vector<int>* attrs = nullptr) {
    std::vector<std::string> names;
    pc::DosFind f;
    for (bool ok = pc::dos_findfirst(pattern, mask, &f); ok; ok = pc::dos_findnext(&f)) {
      names.push_back(f.name);
      if (attrs) attrs->push_back(f.attrib);
    }
    return names;
  }
};

TEST_F(DosFs, PathsStayInsideTheDrive) {
  struct Case {
    const char* dos;
    const char* host;  // relative to the root; nullptr: refused
  } cases[] = {
      {"sub\\a.txt", "sub/a.txt"},
      {"SUB\\A.TXT", "sub/a.txt"},
      {"c:/Sub/../sub/./A.txt", "sub/a.txt"},
      {"C:..\\sub\\a.txt", "sub/a.txt"},
      {"..\\..\\secret.txt", "secret.txt"},
      {"sub\\..\\..\\..\\etc\\passwd", "etc/passwd"},
      {"/etc/passwd", "etc/passwd"},
      {"\\\\etc\\passwd", "etc/passwd"},
      {"..\\outside\\secret.txt", nullptr},  // no such folder in the root
      {"in\\a.txt", "sub/a.txt"},
      {"  sub\\a.txt  ", "sub/a.txt"},
      {"SUB.\\A.TXT.", "sub/a.txt"},
      {"sub .\\a.txt. .", "sub/a.txt"},  // points and blanks ending a part, in any mix
      {"o. .", "o"},
      {". .", nullptr},
      {".. .\\x", nullptr},
      {"out\\secret.txt", nullptr},
      {"out", nullptr},
      {"leak.txt", nullptr},
      {"sub\\up\\outside\\secret.txt", nullptr},
      {"dangling.txt", nullptr},
      {"NUL", nullptr},
      {"con.txt", nullptr},
      {"sub\\LPT1", nullptr},
      {"aux", nullptr},
      {"COM1", nullptr},
      {"D:\\x.txt", nullptr},
      {"a*.txt", nullptr},
      {"a:b", nullptr},
      {"sub\\a:b", nullptr},
      {"...", nullptr},
  };
  for (const Case& c : cases) {
    std::string host;
    bool ok = pc::dos_resolve(c.dos, true, &host);
    if (!c.host) {
      EXPECT_FALSE(ok) << c.dos << " -> " << host;
      FILE* f = pc::dos_fopen(c.dos, "wb");
      EXPECT_EQ(f, nullptr) << c.dos;
      if (f) std::fclose(f);
    } else {
      ASSERT_TRUE(ok) << c.dos;
      EXPECT_EQ(host, root + "/" + c.host) << c.dos;
    }
  }
  // Nothing was created or changed outside the root.
  EXPECT_FALSE(exists(outside + "/new.txt"));
  FILE* f = std::fopen((outside + "/secret.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'x');
  std::fclose(f);
  // A removal through an escape fails too.
  EXPECT_FALSE(pc::dos_unlink("out\\secret.txt"));
  EXPECT_FALSE(pc::dos_rmdir("out"));
  EXPECT_FALSE(pc::dos_rmdir("..\\.."));
  EXPECT_TRUE(exists(outside + "/secret.txt"));
  // Names a DOS program cannot spell, links that go round, and host files
  // that are not plain files open nothing.
  symlink("loop2", (root + "/loop1").c_str());
  symlink("loop1", (root + "/loop2").c_str());
  mkfifo((root + "/fifo").c_str(), 0666);
  for (std::string name : {std::string("sub\\..\0\\..\\x", 12), std::string("x\0y", 3), std::string("loop1"),
                           std::string("loop1\\x"), std::string("fifo"), std::string(300, 'n')}) {
    FILE* f = pc::dos_fopen(name, "w+b");
    EXPECT_EQ(f, nullptr) << name.size();
    if (f) std::fclose(f);
  }
}

TEST_F(DosFs, NamesAreFoundInAnyCaseAndCreatedAsSpelled) {
  FILE* f = pc::dos_fopen("NewFile.Txt", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("one", f);
  std::fclose(f);
  EXPECT_TRUE(exists(root + "/NewFile.Txt"));
  f = pc::dos_fopen("newfile.txt", "wb");  // the same file, truncated
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  f = pc::dos_fopen("NEWFILE.TXT", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), EOF);
  std::fclose(f);
  EXPECT_EQ(find_all("NEWFILE.*", 0), std::vector<std::string>{"NEWFILE.TXT"});
  // Reading a missing file, or a folder, fails; a new file in a missing folder too.
  EXPECT_EQ(pc::dos_fopen("missing.txt", "rb"), nullptr);
  EXPECT_EQ(pc::dos_fopen("sub", "rb"), nullptr);
  EXPECT_EQ(pc::dos_fopen("nosuch\\x.txt", "wb"), nullptr);
}

TEST_F(DosFs, LongNamesHaveStableAliases) {
  touch(root + "/Quarterly Report.text", "long");
  std::string alias = pc::dos_short_name("Quarterly Report.text");
  EXPECT_EQ(alias.size(), 12u);
  EXPECT_EQ(alias.substr(0, 2), "QU");
  EXPECT_EQ(alias.substr(6), "~1.TEX");
  EXPECT_EQ(find_all("*.TEX", 0), std::vector<std::string>{alias});
  // Another long name with the same start leaves the alias as it was.
  touch(root + "/Quarterly Summary.text");
  std::vector<std::string> both = find_all("QU*.TEX", 0);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_TRUE(both[0] == alias || both[1] == alias);
  // The alias opens the file, in any case.
  for (std::string name : {alias, std::string("c:\\") + alias}) {
    for (char& ch : name) ch = char(std::tolower(ch));
    FILE* f = pc::dos_fopen(name, "rb");
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(std::fgetc(f), 'l');
    std::fclose(f);
  }
  // Names that differ only in case on the host: the second one gets an alias.
  touch(root + "/dup.txt");
  touch(root + "/DUP.TXT");
  std::vector<std::string> dups = find_all("D*.*", 0);
  ASSERT_EQ(dups.size(), 2u);
  EXPECT_EQ(std::count(dups.begin(), dups.end(), "DUP.TXT"), 1);
}

// The alias of each host name in one folder, as a search lists them.
TEST_F(DosFs, AliasTable) {
  struct Case {
    const char* host;
    const char* alias;
  } cases[] = {
      {"LONGFILENAME.TXT", "LONGFI~1.TXT"},
      {"longfilesecond.txt", "LONGFI~2.TXT"},  // same stem, sorts after (lower case)
      {"LongFileZ.doc", "LONGFI~1.DOC"},       // same stem, other extension: its own numbers
      {"Quarterly Report.text", "QUARTE~1.TEX"},
      {"my file.v2.markdown", "MYFILE~1.MAR"},  // blanks and inner points left out
      {"a b.c", "AB~1.C"},
      {"x.y.z", "XY~1.Z"},
      {".profile", "PROFIL~1"},             // a leading point starts no extension
      {"Makefile", "MAKEFILE"},              // an 8.3 name in lower case is itself
      {"archive.tar.gz", "ARCHIV~1.GZ"},
      {"weird+name=1.txt", "WEIRD_~1.TXT"},  // characters DOS refuses become _
      {"caf\xc3\xa9 menu.txt", "CAF__M~1.TXT"},
      {"NOTE~1.TEX", "NOTE~1.TEX"},          // a real short name keeps its number...
      {"note book.txt", "NOTEBO~1.TXT"},     // (a longer stem: its own numbers)
      {"Note.Texts", "NOTE~2.TEX"},          // ...and the alias takes the next one
      {"Note.Textual", "NOTE~3.TEX"},
  };
  for (const Case& c : cases) touch(root + "/" + c.host);
  std::vector<std::string> all = find_all("*.*", 2);
  for (const Case& c : cases) {
    EXPECT_EQ(std::count(all.begin(), all.end(), c.alias), 1) << c.host << " as " << c.alias;
    // Found again by the alias, in any case.
    std::string host;
    std::string lower = c.alias;
    for (char& ch : lower) ch = char(std::tolower(ch));
    for (const std::string& name : {std::string(c.alias), lower}) {
      bool exists = false;
      ASSERT_TRUE(pc::dos_resolve(name, false, &host, &exists)) << name;
      EXPECT_TRUE(exists) << name;
      EXPECT_EQ(host, root + "/" + c.host) << name;
    }
  }
  // Wildcards match the alias.
  EXPECT_EQ(find_all("LONGFI*.TXT", 0), (std::vector<std::string>{"LONGFI~1.TXT", "LONGFI~2.TXT"}));
  EXPECT_EQ(find_all("longfi~?.*", 0), (std::vector<std::string>{"LONGFI~1.DOC", "LONGFI~1.TXT", "LONGFI~2.TXT"}));
  EXPECT_EQ(find_all("NOTE~?.TEX", 0), (std::vector<std::string>{"NOTE~1.TEX", "NOTE~2.TEX", "NOTE~3.TEX"}));
  EXPECT_EQ(find_all("*~1.T?T", 0), (std::vector<std::string>{"CAF__M~1.TXT", "LONGFI~1.TXT", "LONGFI~2.TXT",
                                                               "NOTEBO~1.TXT", "WEIRD_~1.TXT"}));  // * takes the rest
  EXPECT_EQ(find_all("PROFIL~1", 2), (std::vector<std::string>{"PROFIL~1"}));
  EXPECT_TRUE(find_all("PROFIL~1", 0).empty());  // a dot-file is hidden
}

// Numbering follows the host names' order, so a new name moves only the
// aliases of names sorting after it; beyond nine the hashed form.
TEST_F(DosFs, AliasNumbersWhenFilesAreAdded) {
  touch(root + "/Report b.txt", "b");
  touch(root + "/Report d.txt", "d");
  EXPECT_EQ(find_all("REPORT*.*", 0), (std::vector<std::string>{"REPORT~1.TXT", "REPORT~2.TXT"}));
  touch(root + "/Report e.txt", "e");  // sorts last: the others keep their aliases
  touch(root + "/Report c.txt", "c");  // sorts between: d and e move up one
  auto first_byte = [](const std::string& dos) {
    FILE* f = pc::dos_fopen(dos, "rb");
    int c = f ? std::fgetc(f) : -1;
    if (f) std::fclose(f);
    return c;
  };
  EXPECT_EQ(first_byte("REPORT~1.TXT"), 'b');
  EXPECT_EQ(first_byte("REPORT~2.TXT"), 'c');
  EXPECT_EQ(first_byte("REPORT~3.TXT"), 'd');
  EXPECT_EQ(first_byte("REPORT~4.TXT"), 'e');
  // Eleven names of one stem: nine numbered, two hashed (stable per name).
  for (char c = 'f'; c <= 'l'; ++c) touch(root + "/Report " + c + ".txt", std::string(1, c));
  std::vector<std::string> all = find_all("*.TXT", 0);
  ASSERT_EQ(all.size(), 11u);
  std::vector<std::string> numbered, hashed;
  for (const std::string& n : all) (n.compare(0, 7, "REPORT~") == 0 ? numbered : hashed).push_back(n);
  EXPECT_EQ(numbered.size(), 9u);
  ASSERT_EQ(hashed.size(), 2u);
  EXPECT_EQ(first_byte("REPORT~9.TXT"), 'j');
  for (const std::string& h : hashed) {
    EXPECT_EQ(h.size(), 12u) << h;
    EXPECT_EQ(h.substr(0, 2), "RE") << h;
    EXPECT_EQ(h.substr(6), "~1.TXT") << h;
    int c = first_byte(h);
    EXPECT_TRUE(c == 'k' || c == 'l') << h;
  }
  EXPECT_NE(hashed[0], hashed[1]);
}

TEST_F(DosFs, SearchOrderAndAttributes) {
  touch(root + "/B.BAS");
  touch(root + "/a.bas");
  touch(root + "/.hidden");
  touch(root + "/ro.txt");
  chmod((root + "/ro.txt").c_str(), 0444);
  touch(root + "/noext");
  std::vector<int> attrs;
  // Without the directory and hidden bits: plain and read-only files, by name.
  EXPECT_EQ(find_all("*.*", 0, &attrs), (std::vector<std::string>{"A.BAS", "B.BAS", "NOEXT", "RO.TXT"}));
  EXPECT_EQ(attrs, (std::vector<int>{32, 32, 32, 33}));
  EXPECT_EQ(find_all("*.BAS", 0), (std::vector<std::string>{"A.BAS", "B.BAS"}));
  EXPECT_EQ(find_all("?.bas", 0), (std::vector<std::string>{"A.BAS", "B.BAS"}));
  EXPECT_EQ(find_all("*", 0), (std::vector<std::string>{"NOEXT"}));
  // Directories (the root has no . and ..), links only when they stay inside.
  attrs.clear();
  EXPECT_EQ(find_all("*.*", 16, &attrs),
            (std::vector<std::string>{"A.BAS", "B.BAS", "ETC", "IN", "NOEXT", "RO.TXT", "SUB"}));
  EXPECT_EQ(attrs, (std::vector<int>{32, 32, 16, 16, 32, 33, 16}));
  attrs.clear();
  std::vector<std::string> hidden = find_all("*.*", 2, &attrs);
  ASSERT_EQ(hidden.size(), 5u);
  EXPECT_EQ(std::count(attrs.begin(), attrs.end(), 34), 1);  // the dot-file, under its alias
  // A subfolder lists . and .. first.
  attrs.clear();
  EXPECT_EQ(find_all("sub\\*.*", 16, &attrs), (std::vector<std::string>{".", "..", "A.TXT"}));
  EXPECT_EQ(attrs, (std::vector<int>{16, 16, 32}));
  // Bad or missing paths give nothing.
  EXPECT_TRUE(find_all("nosuch\\*.*", 16).empty());
  EXPECT_TRUE(find_all("out\\*.*", 16).empty());
  EXPECT_TRUE(find_all("x:\\*.*", 16).empty());
}

TEST_F(DosFs, DirectoriesAndDeletion) {
  EXPECT_TRUE(pc::dos_mkdir("NewDir"));
  EXPECT_TRUE(exists(root + "/NewDir"));
  EXPECT_FALSE(pc::dos_mkdir("newdir"));         // exists already
  EXPECT_FALSE(pc::dos_mkdir("no\\such\\dir"));  // bad path
  EXPECT_FALSE(pc::dos_rmdir("sub"));            // not empty
  EXPECT_FALSE(pc::dos_rmdir("\\"));             // the root
  EXPECT_FALSE(pc::dos_rmdir("sub\\a.txt"));     // not a directory
  EXPECT_TRUE(pc::dos_rmdir("NEWDIR"));
  EXPECT_FALSE(exists(root + "/NewDir"));
  EXPECT_FALSE(pc::dos_unlink("sub"));           // a directory
  EXPECT_FALSE(pc::dos_unlink("missing.txt"));
  touch(root + "/ro.txt");
  chmod((root + "/ro.txt").c_str(), 0444);
  EXPECT_FALSE(pc::dos_unlink("ro.txt"));         // read-only
  EXPECT_EQ(pc::dos_fopen("ro.txt", "r+b"), nullptr);
  EXPECT_TRUE(pc::dos_unlink("SUB\\A.TXT"));
  EXPECT_FALSE(exists(root + "/sub/a.txt"));
}

TEST_F(DosFs, ReadOnlyDrivesAndDriveOptions) {
  std::string error;
  ASSERT_TRUE(pc::mount_drive_option("d:" + root + "/sub:ro", &error)) << error;
  FILE* f = pc::dos_fopen("D:\\A.TXT", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  errno = 0;
  EXPECT_EQ(pc::dos_fopen("D:\\A.TXT", "r+b"), nullptr);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(pc::dos_fopen("D:\\NEW.TXT", "wb"), nullptr);
  EXPECT_FALSE(pc::dos_mkdir("D:\\X"));
  EXPECT_FALSE(pc::dos_unlink("D:A.TXT"));
  EXPECT_TRUE(exists(root + "/sub/a.txt"));
  // The drive's own root is its top: D:\.. is D:\.
  EXPECT_EQ(find_all("d:\\..\\*.*", 0), std::vector<std::string>{"A.TXT"});
  // A read-write mount of the same folder.
  ASSERT_TRUE(pc::mount_drive_option("E:" + root + "/sub", &error)) << error;
  f = pc::dos_fopen("E:\\NEW.TXT", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(pc::mount_drive_option("E:" + top + "/nosuch", &error));
  EXPECT_FALSE(pc::mount_drive_option("1:" + root, &error));
  EXPECT_FALSE(pc::mount_drive_option("E", &error));
}

}  // namespace
