/*
 * Exercises an INI reader and writer at two levels. The ProfileParse tests work on byte strings in
 * memory: they parse a document, look values up or set them, and compare the serialized bytes with
 * the expected ones. The ProfileTest tests go through real files in a temporary directory that the
 * fixture makes for each test and removes afterwards, so no test sees another's files. They write
 * bytes raw, call the reading, writing or transaction functions, then compare contents, modes and
 * directory entries. Some of them change limits, permissions or mounts, and must undo that before
 * later steps or the cleanup can work.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/os/os.h"
#include "platform/profile/ini.h"

namespace fs = std::filesystem;
using namespace platform::profile;

namespace {

// Gives each test its own directory and one default file path in it. The file itself is not
// created, so a test that never calls put() starts with a missing profile.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "profile_test.XXXXXX").string();
    // mkdtemp replaces the X characters inside the buffer itself, so tmpl holds the real directory
    // name only after this call and must be copied to dir_ afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "vyrel2.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes through a plain stream rather than the code under test, and replaces whatever the file
  // held. Binary mode keeps CR, LF and NUL bytes exactly as given. An empty path means the default
  // file.
  void put(const std::string& bytes, const std::string& path = {}) {
    std::ofstream(path.empty() ? path_ : path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened also gives "", so this result alone does not tell an empty file
  // from a missing one.
  std::string get(const std::string& path = {}) const {
    std::ifstream in(path.empty() ? path_ : path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The entries of the directory but the writers' lock file, which stays there by design.
  std::vector<std::string> dirEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != ".vyrel2.ini.lock") names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets callers compare two listings
    // directly.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  std::string path_;
};

// Reading skips blanks, takes at most one sign, then digits up to the first other character. So
// "12abc" gives 12 and "0x1F" gives 0, because it stops at the x. A sign not directly followed by
// a digit gives 0, as in "+-1" and "- 5". Numbers out of range stop at the nearest limit instead
// of wrapping: "2147483648" gives INT_MAX.
TEST(ProfileParse, ParseIntReadsSignAndLeadingDigits) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"12abc", 12},
      {"-5", -5},
      {"+3", 3},
      {"  42 ", 42},
      {"x", 0},
      {"", 0},
      {"-", 0},
      {"+-1", 0},
      {"- 5", 0},
      {"007", 7},
      {"0x1F", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999999999", INT_MAX},
      {"-99999999999999999999999999999", INT_MIN},
      {"\t-8\t", -8},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInt(c.text), c.expected) << '"' << c.text << '"';
}

// Section and key names match without regard to case, and sections with the same name are searched
// as one, in file order, with the first match winning. "Dup" therefore gives "first" even though
// the second copy sets it again, while "Late" is still found there. "[Broken" lacks its closing
// bracket, so it starts no section and the key after it belongs to [vyrel2].
TEST(ProfileParse, LookupRules) {
  const std::string file =
      "stray=before any section\n"
      "[Vyrel2]\n"
      "SNOWNUM=7\n"
      "  Spaced Key  =   spaced value  \n"
      "; SNOWSIZE=3\n"
      "Quoted=\"C:\\a b.avi\"\n"
      "Twice=\"\"x\"\"\n"
      "Half=\"open\n"
      "Empty=\n"
      "Dup=first\n"
      "Dup=second\n"
      "no equals sign\n"
      "  [ Other Section ]  trailing\n"
      "k=other\n"
      "[vyrel2]\n"
      "Dup=third\n"
      "Late=from second copy\n"
      "[Broken\n"
      "Broken=inside the second copy still\n";
  const IniDocument doc = IniDocument::parse(file);
  const struct {
    const char* section;
    const char* key;
    std::optional<std::string> expected;
  } cases[] = {
      {"Vyrel2", "SNOWNUM", "7"},
      {"VYREL2", "snownum", "7"},
      {"Vyrel2", "Spaced Key", "spaced value"},
      {"Vyrel2", "SNOWSIZE", std::nullopt},  // commented out
      {"Vyrel2", "Quoted", "C:\\a b.avi"},
      {"Vyrel2", "Twice", "\"x\""},  // one pair only
      {"Vyrel2", "Half", "\"open"},
      {"Vyrel2", "Empty", ""},
      {"Vyrel2", "Dup", "first"},
      {"Vyrel2", "Late", "from second copy"},
      {"Vyrel2", "Broken", "inside the second copy still"},
      {"Vyrel2", "k", std::nullopt},
      {"Vyrel2", "stray", std::nullopt},
      {"Other Section", "k", "other"},
      {"other section", "K", "other"},
      {"Missing", "SNOWNUM", std::nullopt},
      {"", "stray", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto v = doc.value(c.section, c.key);
    // Copying the found value into an optional string gives both sides one type and keeps a
    // missing key (nullopt) apart from a key with an empty value, such as "Empty".
    EXPECT_EQ(v ? std::optional<std::string>(*v) : std::nullopt, c.expected) << c.section << "/" << c.key;
  }
  // Lines that lookup ignores, such as the stray key, the comment and the broken header, must
  // still come back unchanged.
  EXPECT_EQ(doc.serialize(), file);
}

// Serializing an unedited document has to return its input byte for byte, whichever line ends it
// mixes and whether or not the last line has one. Strings with a NUL inside are built with an
// explicit length, since the literal would otherwise be cut at the first NUL.
TEST(ProfileParse, LineEndsAndOddBytesRoundTrip) {
  const std::string cases[] = {
      "",
      "\n",
      "[a]\r\nk=v\r\n",
      "[a]\rk=v\r",
      "[a]\nk=v",
      "\r\r\n\n\r",
      std::string("[a]\nk=v\0w\n\xff\xfe[\x00]=\n", 17),
      "\x83\x58\x83\x8C=\x8A\xBF\x8E\x9A\n",  // Shift-JIS bytes stay bytes
  };
  for (const std::string& bytes : cases) EXPECT_EQ(IniDocument::parse(bytes).serialize(), bytes);

  const IniDocument mac = IniDocument::parse("[a]\rk=v\r");
  // A lone CR must count as a line end: were it ordinary text, the whole input would be one line
  // and k would not be found.
  EXPECT_EQ(mac.value("a", "k"), "v");
  const IniDocument nul = IniDocument::parse(std::string("[a]\nk=v\0w\n", 10));
  EXPECT_EQ(nul.value("a", "k"), std::string_view("v\0w", 3));
}

// Each case gives the full text before and after one set(). An existing key is changed where it
// stands, in whichever copy of the section holds it; a new key goes after the last key line of the
// first copy. Added lines take the file's own line end, and a last line without one gets it first,
// so "[a]\nk=1" becomes "[a]\nk=1\nn=x\n". Blanks before the old value stay unless the new value
// brings its own; blanks after it go.
TEST(ProfileParse, SetEditsInPlaceAndAppends) {
  const struct {
    const char* name;
    std::string before, section, key, value, after;
  } cases[] = {
      {"new document", "", "Vyrel2", "SNOWNUM", "5", "[Vyrel2]\nSNOWNUM=5\n"},
      {"replace keeps key spelling, blanks and the rest", "; top\n[Vyrel2]\n  SnowNum =  1  \n; c\nX=2\n",
       "vyrel2", "SNOWNUM", "12", "; top\n[Vyrel2]\n  SnowNum =  12\n; c\nX=2\n"},
      {"CRLF stays CRLF", "[a]\r\nk=1\r\n", "a", "k", "2", "[a]\r\nk=2\r\n"},
      {"new key after the last key line", "[a]\r\nk=1\r\n\r\n; about b\r\n[b]\r\n", "a", "n", "x",
       "[a]\r\nk=1\r\nn=x\r\n\r\n; about b\r\n[b]\r\n"},
      {"new key in an empty section", "[a]\n\n[b]\nq=1\n", "a", "n", "x", "[a]\nn=x\n\n[b]\nq=1\n"},
      {"new section at the end", "[a]\r\nk=1\r\n", "b", "n", "x", "[a]\r\nk=1\r\n[b]\r\nn=x\r\n"},
      {"no final line end", "[a]\nk=1", "a", "n", "x", "[a]\nk=1\nn=x\n"},
      {"no final line end, new section", "junk", "a", "n", "x", "junk\n[a]\nn=x\n"},
      {"replace in the first copy", "[a]\nk=1\n[A]\nk=2\n", "a", "K", "3", "[a]\nk=3\n[A]\nk=2\n"},
      {"replace in a later copy", "[a]\nj=1\n[A]\nk=2\n", "a", "k", "3", "[a]\nj=1\n[A]\nk=3\n"},
      {"add to the first copy", "[a]\nj=1\n[b]\n[a]\nm=2\n", "a", "k", "3", "[a]\nj=1\nk=3\n[b]\n[a]\nm=2\n"},
      {"a value with its own blanks drops the old ones", "[a]\nk =  1\n", "a", "k", " 2", "[a]\nk = 2\n"},
      {"value may be empty or quoted", "[a]\nk=1\n", "a", "k", "\"C:\\x y\"", "[a]\nk=\"C:\\x y\"\n"},
      {"res keys match RES", "[vyrel2 res]\nRES00=1x1,16bit\n", "vyrel2 res", "res00", "2x2,32bit",
       "[vyrel2 res]\nRES00=2x2,32bit\n"},
  };
  for (const auto& c : cases) {
    IniDocument doc = IniDocument::parse(c.before);
    EXPECT_TRUE(doc.set(c.section, c.key, c.value)) << c.name;
    EXPECT_EQ(doc.serialize(), c.after) << c.name;
    IniDocument reread = IniDocument::parse(doc.serialize());
    // Reading trims blanks and removes one pair of quotes, so the expected value gets the same
    // treatment: "\"C:\\x y\"" is stored with its quotes but read without them.
    EXPECT_EQ(reread.value(c.section, c.key), stripQuotes(trimBlanks(c.value))) << c.name;
    // Setting the same value again must find the line just written. If it missed it, for example
    // by comparing case, a second copy of the key would appear.
    EXPECT_TRUE(reread.set(c.section, c.key, c.value));
    EXPECT_EQ(reread.serialize(), c.after) << c.name << ": writing again changed it";
  }
}

// These names and values would not read back as written. A line break would split the entry, "k="
// would end at its own equals sign, ";k" would turn into a comment, and "k " would lose its blank
// when read. A refused set() must also leave the document unchanged.
TEST(ProfileParse, SetRefusesWhatCannotBeStored) {
  const struct {
    std::string section, key, value;
  } cases[] = {
      {"a", "k", "two\nlines"}, {"a", "k", "cr\r"}, {"a\n", "k", "v"}, {"a]", "k", "v"},
      {"", "k", "v"},           {" a", "k", "v"},   {"a", "", "v"},    {"a", "k=", "v"},
      {"a", ";k", "v"},         {"a", "[k", "v"},   {"a", "k ", "v"},  {"a", std::string("k\0", 2), "v"},
  };
  const std::string before = "[a]\nk=1\n";
  for (const auto& c : cases) {
    IniDocument doc = IniDocument::parse(before);
    EXPECT_FALSE(doc.set(c.section, c.key, c.value)) << c.section << "/" << c.key << "/" << c.value;
    EXPECT_EQ(doc.serialize(), before);
  }
}

TEST_F(ProfileTest, ReadsFromFile) {
  put("[Vyrel2]\r\nSNOWNUM=12abc\r\nNEG=-7\r\nWORD=abc\r\nPATH= \"C:\\movie.avi\" \r\n");
  EXPECT_EQ(getInt("vyrel2", "snownum", 5, path_), 12);
  EXPECT_EQ(getInt("Vyrel2", "NEG", 5, path_), -7);
  // The default stands in for a missing key, section or file, not for a bad number: "abc" is
  // present, so it reads as 0 and not 5.
  EXPECT_EQ(getInt("Vyrel2", "WORD", 5, path_), 0);
  EXPECT_EQ(getInt("Vyrel2", "PATH", 5, path_), 0);
  EXPECT_EQ(getInt("Vyrel2", "MISSING", 5, path_), 5);
  EXPECT_EQ(getInt("Nope", "SNOWNUM", -1, path_), -1);
  EXPECT_EQ(getInt("Vyrel2", "SNOWNUM", 5, (dir_ / "absent.ini").string()), 5);

  const struct {
    const char* key;
    const char* def;
    // The size counts a terminating NUL, as for a C buffer, so 5 leaves room for four characters:
    // "C:\\m". Sizes 1 and 0 both give "". The default is cut the same way: "0,0,0" with size 3
    // becomes "0,".
    size_t size;
    std::string expected;
  } cases[] = {
      {"PATH", "*", 2048, "C:\\movie.avi"},
      {"PATH", "*", 5, "C:\\m"},
      {"PATH", "*", 1, ""},
      {"PATH", "*", 0, ""},
      {"NONE", "0,0,0", 2048, "0,0,0"},
      {"NONE", "0,0,0", 3, "0,"},
      {"NONE", "", 10, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(getString("VYREL2", c.key, c.def, c.size, path_), c.expected) << c.key;
}

TEST_F(ProfileTest, UnreadablePathsReadAsMissing) {
  const std::string asDir = (dir_ / "dir.ini").string();
  fs::create_directory(asDir);
  const std::string fifo = (dir_ / "fifo.ini").string();
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that did not
  // guard against it would hang this test rather than fail it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string underFile = path_ + "/x.ini";  // a path through a regular file
  put("[a]\nk=1\n");
  for (const std::string& p : {asDir, fifo, underFile, std::string()}) {
    EXPECT_EQ(getInt("a", "k", 9, p), 9) << p;
    EXPECT_EQ(getString("a", "k", "d", 16, p), "d") << p;
  }
}

TEST_F(ProfileTest, GarbageNulBytesAndLongLines) {
  std::string bytes("\x01\x02[\x00\xff]garbage\n", 14);
  bytes += std::string(3, '\0') + "==\n[[]]\n";
  // Adds each byte value once, including NUL, CR, LF, '[' and '=', so the parser meets them in the
  // middle of a file. The [a] section that follows must still be recognized.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\n[a]\nlong=" + std::string(1 << 19, 'z') + "\nafter=ok\n";
  put(bytes);
  // The long value is 1 << 19 = 524288 bytes. The size passed is four times that, so any
  // shortening would come from the reader and not from the buffer limit.
  EXPECT_EQ(getString("a", "long", "", 2 << 20, path_), std::string(1 << 19, 'z'));
  EXPECT_EQ(getString("a", "after", "", 16, path_), "ok");
  EXPECT_TRUE(writeString("a", "after", "new", path_));
  std::string expected = bytes;
  // The bytes end in "ok\n", so the two characters starting three from the end are the old value;
  // the rest must stay as it was, garbage included.
  expected.replace(expected.size() - 3, 2, "new");
  EXPECT_EQ(get(), expected);
}

TEST_F(ProfileTest, WriteCreatesAndKeepsEverythingElse) {
  EXPECT_TRUE(writeString("Vyrel2", "SNOWNUM", "5", path_));
  EXPECT_EQ(get(), "[Vyrel2]\nSNOWNUM=5\n");

  const std::string original =
      "; settings\r\n[Vyrel2]\r\nUNKNOWN=keep me\r\nSNOWNUM=5\r\n\r\n[vyrel2 res]\r\nRES00=640x480,16bit\r\n";
  put(original);
  ::chmod(path_.c_str(), 0640);
  // The key is found as SNOWNUM and keeps that spelling, whereas res01 below is new and is stored
  // in the spelling the caller used.
  EXPECT_TRUE(writeString("vyrel2", "snownum", "9", path_));
  EXPECT_TRUE(writeString("Vyrel2", "SAKURA", "1", path_));
  EXPECT_TRUE(writeString("vyrel2 res", "res01", "800x600,32bit", path_));
  EXPECT_TRUE(writeString("vyrel2 WallPaperMode", "Movie_FileName", "\"/m/a b.avi\"", path_));
  EXPECT_EQ(get(),
            "; settings\r\n[Vyrel2]\r\nUNKNOWN=keep me\r\nSNOWNUM=9\r\nSAKURA=1\r\n\r\n[vyrel2 res]\r\n"
            "RES00=640x480,16bit\r\nres01=800x600,32bit\r\n[vyrel2 WallPaperMode]\r\n"
            "Movie_FileName=\"/m/a b.avi\"\r\n");
  EXPECT_EQ(getString("vyrel2 wallpapermode", "movie_filename", "*", 2048, path_), "/m/a b.avi");

  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // A write replaces the file with a new one, so the mode set above survives only if it is carried
  // over to the replacement.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"vyrel2.ini"});  // no temporary file left
  flush();
}

// Renaming a new file onto the link's own path would turn the link into a regular file and leave
// the target with the old text. The write has to resolve the link and replace the target.
TEST_F(ProfileTest, WriteThroughSymlinkKeepsTheLink) {
  const std::string real = (dir_ / "real.ini").string();
  put("[a]\nk=1\n", real);
  fs::create_symlink(real, path_);
  EXPECT_TRUE(writeString("a", "k", "2", path_));
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(get(real), "[a]\nk=2\n");
}

TEST_F(ProfileTest, FailedWritesReturnFalseAndLeaveTheFile) {
  EXPECT_FALSE(writeString("a", "k", "v", (dir_ / "no such dir" / "x.ini").string()));
  EXPECT_FALSE(writeString("a", "k", "v", ""));

  // A write that fails half-way (the file size limit stops it, even for root) keeps the old file
  // and removes its temporary file.
  const std::string original = "[a]\r\nk=1\r\n; comment\r\n";
  put(original);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
  // signal ignored, the write fails with an error instead, so this must come before the limit is
  // lowered.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Just the soft limit is lowered, because an unprivileged process can raise it again up to the
  // hard limit. The value of 100000 bytes cannot fit in 4096.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit and handler are back, so that a failing check
  // does not leave the rest of the program running under them.
  const bool wrote = writeString("a", "k", std::string(100000, 'x'), path_);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(get(), original);
  EXPECT_EQ(dirEntries(), (std::vector<std::string>{"vyrel2.ini"}));
}

TEST_F(ProfileTest, ReadStates) {
  // Six bytes come before the filler, so this text is over the limit, while its first
  // kMaxProfileBytes bytes are exactly at it and must still read as Ok.
  const std::string big = "[a]\nk=" + std::string(kMaxProfileBytes, 'x') + "\n";
  const struct {
    std::string bytes;  // empty: nothing at the path
    ProfileState state;
    const char* reason;
    const char* k;  // what getString reads for [a] k
  } cases[] = {
      {"", ProfileState::Missing, "", "none"},
      {"[a]\nk=1\n", ProfileState::Ok, "", "1"},
      {"\xEF\xBB\xBF[a]\nk=1\n", ProfileState::Ok, "", "1"},
      {std::string("\xFF\xFE[\0a\0]\0", 8), ProfileState::Utf16, "UTF-16", "none"},
      {std::string("\xFE\xFF\0[\0a\0]", 8), ProfileState::Utf16, "UTF-16", "none"},
      {big, ProfileState::TooLarge, "larger than 1 MB", "none"},
      {big.substr(0, kMaxProfileBytes), ProfileState::Ok, "", "xxxxxxxxxxxxxxx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 12));
    fs::remove(path_);
    if (!c.bytes.empty()) put(c.bytes);
    const ProfileText t = readProfile(path_);
    EXPECT_EQ(t.state, c.state);
    EXPECT_EQ(t.found(), c.state == ProfileState::Ok);
    if (*c.reason) {
      // rfind with position 0 can match only at the start, so this checks that the reason begins
      // with the path.
      EXPECT_EQ(t.reason.rfind(path_ + ": ", 0), 0u) << t.reason;
      EXPECT_NE(t.reason.find(c.reason), std::string::npos) << t.reason;
    } else {
      EXPECT_EQ(t.reason, "");
    }
    // The size of 16 cuts the long value to 15 characters; the length test tells that case from
    // the short files holding "1".
    EXPECT_EQ(getString("a", "k", "none", 16, path_), t.found() && c.bytes.size() < 100 ? "1"
                                                      : t.found()                       ? "xxxxxxxxxxxxxxx"
                                                                                        : "none");
  }
  const std::string asDir = (dir_ / "dir.ini").string();
  fs::create_directory(asDir);
  EXPECT_EQ(readProfile(asDir).state, ProfileState::Unreadable);
  EXPECT_NE(readProfile(asDir).reason.find("a directory"), std::string::npos);
}

// The mark stands directly before the first '[', so a reader that did not step over it would not
// see that line as a section header. Both changing a key and adding one must keep the three bytes
// at the front.
TEST_F(ProfileTest, AByteOrderMarkIsReadPastAndKept) {
  put("\xEF\xBB\xBF[Vyrel2]\r\nSNOWNUM=9\r\n");
  EXPECT_EQ(getInt("Vyrel2", "SNOWNUM", 5, path_), 9);
  ProfileTransaction t(path_);
  EXPECT_TRUE(t.set("Vyrel2", "SNOWNUM", "3"));
  EXPECT_TRUE(t.set("Vyrel2", "SAKURA", "1"));
  EXPECT_TRUE(t.commit());
  EXPECT_EQ(get(), "\xEF\xBB\xBF[Vyrel2]\r\nSNOWNUM=3\r\nSAKURA=1\r\n");
}

// Filling a file system: a small tmpfs where the test may mount one.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& at) : at_(at) {
    fs::create_directory(at_);
    // The user check comes first, so mount is not even tried without root. A failed mount leaves
    // mounted_ false, and the caller then skips its case.
    mounted_ =
        ::geteuid() == 0 &&
        std::system(("mount -t tmpfs -o size=16k tmpfs '" + at_.string() + "' 2>/dev/null").c_str()) == 0;
  }
  // Unmounting has to happen before the directory is deleted, since a mount point in use cannot be
  // removed.
  ~SmallFileSystem() {
    if (mounted_) (void)!std::system(("umount '" + at_.string() + "'").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// Every way a write can be refused or fail: the old file stays byte for byte (or there is still
// none), nothing is left behind, and the error names the path and the reason.
TEST_F(ProfileTest, RefusedAndFailedTransactionsLeaveTheOldFile) {
  // The sizes matter for the full disk: this text is about 6 KB, and the edited one about 14 KB
  // with the 8000-byte value added. Old and new file must exist side by side, which 16 KB cannot
  // hold.
  const std::string original = "; mine\r\n[a]\r\nk=1\r\n" + std::string(6000, ';') + "\r\n";
  struct Case {
    const char* name;
    // Runs when the case's turn comes, not when the table is built, because the cases put
    // different things at the same path.
    std::function<std::string()> prepare;  // returns the path to write; "" skips the case
    const char* reason;
  };
  const bool root = ::geteuid() == 0;
  std::unique_ptr<SmallFileSystem> small;
  const Case cases[] = {
      {"read-only",
       [&] {
         // Replacing a file by rename needs write permission on the directory, not on the file, so
         // the mode alone would not stop it. The refusal has to come from looking at the file's
         // mode, and it applies to root too.
         put(original);
         ::chmod(path_.c_str(), 0444);
         return path_;
       },
       "read-only"},
      {"foreign",
       [&]() -> std::string {
         if (!root) return "";
         put(original);
         return ::chown(path_.c_str(), 65534, 65534) == 0 ? path_ : "";
       },
       "another user"},
      {"directory",
       [&] {
         fs::create_directory(path_);
         return path_;
       },
       "a directory"},
      {"fifo",
       [&] {
         ::mkfifo(path_.c_str(), 0600);
         return path_;
       },
       "not a regular file"},
      {"dangling link",
       [&] {
         fs::create_symlink(dir_ / "nowhere.ini", path_);
         return path_;
       },
       "leads nowhere"},
      {"missing directory", [&] { return (dir_ / "missing" / "vyrel2.ini").string(); },
       "cannot create a file in"},
      {"UTF-16",
       [&] {
         put(std::string("\xFF\xFE[\0a\0]\0\r\0\n\0", 12));
         return path_;
       },
       "UTF-16"},
      {"too large",
       [&] {
         put("[a]\nk=1\n" + std::string(kMaxProfileBytes, ';'));
         return path_;
       },
       "larger than 1 MB"},
      {"read-only directory",
       [&]() -> std::string {
         if (root) return "";  // root writes there anyway
         put(original);
         ::chmod(dir_.c_str(), 0555);
         return path_;
       },
       "cannot create a file in"},
      {"full disk",
       [&]() -> std::string {
         // Held outside the lambda so that the file system stays mounted until the loop has tried
         // the commit and looked at what is left.
         small = std::make_unique<SmallFileSystem>(dir_ / "small");
         if (!small->mounted()) return "";
         const std::string p = (dir_ / "small" / "vyrel2.ini").string();
         put(original, p);
         return p;
       },
       "No space left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.prepare();
    if (path.empty()) {
      std::printf("(%s: not possible here)\n", c.name);
      continue;
    }
    struct stat st {};
    // lstat looks at the path itself, so a link does not count as a regular file. Contents are
    // read just for regular files, as reading a FIFO could block.
    const bool regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::string before = regular ? get(path) : "";
    const std::vector<std::string> entriesBefore = dirEntries();

    ProfileTransaction t(path);
    // Setting succeeds even when the target cannot be written; the failure is reported by
    // commit().
    EXPECT_TRUE(t.set("a", "k", "2"));
    EXPECT_TRUE(t.set("b", "new", std::string(8000, 'n')));
    std::string error;
    EXPECT_FALSE(t.commit(&error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    if (regular) {
      EXPECT_EQ(get(path), before);
    }
    EXPECT_EQ(dirEntries(), entriesBefore);
    if (small && small->mounted()) {
      // dirEntries() does not look into subdirectories, so leftovers on the small file system need
      // a listing of their own.
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir_ / "small"))
        if (e.path().filename() != ".vyrel2.ini.lock") names.push_back(e.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"vyrel2.ini"});
    }

    ::chmod(dir_.c_str(), 0700);
    // The directory's mode is already restored, without which nothing in it could be deleted.
    // Unmounting comes next, and then the removals, which delete a link itself and not its target.
    small.reset();
    fs::remove_all(path_);
    fs::remove_all(dir_ / "small");
    fs::remove_all(dir_ / "missing");
  }
}

TEST_F(ProfileTest, TransactionsAreAllOrNothingAndSkipUnchangedFiles) {
  const std::string original = "[a]\nk=1\n";
  put(original);
  {
    ProfileTransaction t(path_);
    EXPECT_TRUE(t.set("a", "k", "2"));
    EXPECT_FALSE(t.set("a", "bad", "line\nbreak"));
    // One refused set() spoils the whole transaction: the valid changes before and after it are
    // not written either, and commit() names the refused key.
    EXPECT_TRUE(t.set("a", "later", "3"));
    std::string error;
    EXPECT_FALSE(t.commit(&error));
    EXPECT_NE(error.find("[a] bad cannot be stored"), std::string::npos) << error;
    EXPECT_EQ(get(), original);
  }
  // Nothing to change: a read-only file is left alone without an error.
  ::chmod(path_.c_str(), 0444);
  ProfileTransaction same(path_);
  // The names match without regard to case and the value is already 1, so there is no change. Any
  // attempt to write would fail here as read-only.
  EXPECT_TRUE(same.set("A", "K", "1"));
  EXPECT_TRUE(same.commit());
  ::chmod(path_.c_str(), 0644);
  // Many keys, one replace: the file's inode changes once.
  struct stat before {
  }, after{};
  ::stat(path_.c_str(), &before);
  ProfileTransaction many(path_);
  for (int i = 0; i < 42; ++i) EXPECT_TRUE(many.set("a", "key" + std::to_string(i), std::to_string(i)));
  EXPECT_TRUE(many.commit());
  ::stat(path_.c_str(), &after);
  // The old file still exists while its replacement is written, so the two cannot share an inode
  // number. Equal numbers would mean the file was overwritten in place.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(getInt("a", "key41", 0, path_), 41);
  EXPECT_EQ(getInt("a", "k", 0, path_), 1);
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"vyrel2.ini"});
}

// Two writers of one file at once (the dialog's OK while the wallpaper writes its section): the
// second one's reading waits for the first one's replace, so the file ends with both changes,
// whichever runs first.
TEST_F(ProfileTest, TwoWritersAtOnceBothLand) {
  put("[Vyrel2]\nSNOWNUM=5\n[vyrel2 res]\nres00=640x480,32bit\n");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string value = std::to_string(round);
    ProfileTransaction dialog(path_);  // holds the file from its reading on
    std::thread wallpaper([&] {
      ProfileTransaction t(path_);
      EXPECT_TRUE(t.set("vyrel2 WallPaperMode", "SHOWICON", value));
      EXPECT_TRUE(t.commit());
    });
    EXPECT_TRUE(dialog.set("Vyrel2", "SNOWNUM", value));
    EXPECT_TRUE(dialog.commit());
    // dialog is still in scope here, so its commit() must already have let go of the file;
    // otherwise the other writer would wait on and join() would never return. Joining within the
    // round also keeps value alive for the thread.
    wallpaper.join();
    EXPECT_EQ(getInt("Vyrel2", "SNOWNUM", -1, path_), round);
    EXPECT_EQ(getInt("vyrel2 WallPaperMode", "SHOWICON", -1, path_), round);
    EXPECT_EQ(getString("vyrel2 res", "res00", "", 64, path_), "640x480,32bit");
  }
}

// A write killed half-way leaves its temporary file; the next write removes it (and leaves those
// of writers still running).
TEST_F(ProfileTest, TemporaryFilesOfKilledWritersGoWithTheNextWrite) {
  put("[a]\nk=1\n");
  const pid_t killed = fork();
  if (killed == 0) {
    // Stopped with its temporary file written but not yet renamed.
    std::string temp;
    // Calls the helper directly to get a temporary file beside the profile without going on to the
    // rename, which fixes the state at the moment a writer would be killed.
    const int fd = platform::os::createTemporaryBeside(path_, temp, 0644);
    if (fd >= 0) ::write(fd, "[a]\nk=half", 10);
    ::raise(SIGSTOP);
    _exit(0);
  }
  int status = 0;
  // WUNTRACED makes waitpid return when the child stops, not just when it ends. After this the
  // temporary file is in place, and the count of two below does not depend on timing.
  ASSERT_EQ(::waitpid(killed, &status, WUNTRACED), killed);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(dirEntries().size(), 2u);
  EXPECT_TRUE(writeString("a", "k", "2", path_));
  EXPECT_EQ(dirEntries().size(), 2u) << "a stopped writer's file is its own";
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  // The child has been killed and reaped by now, so its temporary file has no living owner. This
  // write must remove it, taking the directory from two entries to one, and its half-written value
  // must not reach the profile.
  EXPECT_TRUE(writeString("a", "k", "3", path_));
  EXPECT_EQ(dirEntries(), std::vector<std::string>{"vyrel2.ini"});
  EXPECT_EQ(getInt("a", "k", 0, path_), 3);
}

}  // namespace
