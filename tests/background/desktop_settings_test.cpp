// The desktop's wallpaper settings: desktop.ini, the desktop environment's GSettings
// keys (GLib's memory backend, so nothing of the user's is read or written) and the
// mapping between the two.
#include "platform/desktop/desktop_settings.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "background/background_fixture.h"
#include "background/desktop_capture.h"
#include "background/wallpaper_compose.h"

namespace {

namespace desk = platform::desktop;
using backgroundtest::ConfigDirTest;

// A MATE background schema of our own (MATE is not installed here), compiled into a
// directory that GLib searches before the system's; set up before any GSettings use.
class GSettingsEnvironment : public ::testing::Environment {
 public:
  // Runs once before the first test. GLib builds its default schema source on first use and reads
  // GSETTINGS_SCHEMA_DIR at that moment, so the variable set later would have no effect.
  void SetUp() override {
    dir_ = std::make_unique<TempDir>();
    // The name has to end in .gschema.xml for glib-compile-schemas to pick the file up. The
    // defaults are GVariant text, which is why the strings carry quotes of their own inside the
    // tags.
    dir_->write("org.mate.background.gschema.xml", R"(<schemalist>
  <schema id="org.mate.background" path="/org/mate/desktop/background/">
    <key name="picture-filename" type="s"><default>''</default></key>
    <key name="picture-options" type="s"><default>'zoom'</default></key>
    <key name="primary-color" type="s"><default>'#000000'</default></key>
  </schema>
</schemalist>
)");
    // The compiled file is written into the same folder. The path goes through the shell without
    // quotes, so the temporary folder's name must not contain blanks.
    const std::string command = "glib-compile-schemas " + dir_->path();
    ASSERT_EQ(std::system(command.c_str()), 0);
    setenv("GSETTINGS_SCHEMA_DIR", dir_->path().c_str(), 1);
    // With this backend the values live in the process alone and outlast a single test, which is
    // why the fixture below resets the keys after every test.
    setenv("GSETTINGS_BACKEND", "memory", 1);
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<TempDir> dir_;
};
// googletest takes ownership of the object and deletes it. The variable exists so that the
// registration runs during static initialisation, before main starts the tests.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new GSettingsEnvironment);

// Asked before g_settings_new, which ends the whole program when a schema is missing. TRUE makes
// the lookup go on to the parent sources, so both the system's schemas and the MATE one made above
// are found.
bool schemaInstalled(const char* id) {
  GSettingsSchema* s = g_settings_schema_source_lookup(g_settings_schema_source_get_default(), id, TRUE);
  // The lookup returns a reference that belongs to the caller. After this line the pointer is
  // compared with null but no longer followed.
  if (s) g_settings_schema_unref(s);
  return s != nullptr;
}

class DesktopSettingsTest : public ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    const char* d = std::getenv("XDG_CURRENT_DESKTOP");
    // Kept apart from the text, because an unset variable and an empty one must be restored
    // differently.
    hadDesktop_ = d != nullptr;
    // Copied at once, since the setenv in setDesktop may invalidate the pointer that getenv
    // returned.
    if (d) oldDesktop_ = d;
    setDesktop("GNOME");
  }
  void TearDown() override {
    // The memory backend is shared by all tests of the process, so a value left here would be read
    // by the next one. Resetting brings back the schema's default.
    for (const char* id : {"org.gnome.desktop.background", "org.mate.background",
                           "org.gnome.desktop.interface", "org.cinnamon.desktop.background"}) {
      if (!schemaInstalled(id)) continue;
      GSettings* s = g_settings_new(id);
      // The list joins the keys of all four schemas. Resetting a key that a schema lacks is a
      // fatal error in GLib, so the schema is asked first.
      for (const char* key : {"picture-uri", "picture-uri-dark", "picture-filename", "picture-options",
                              "primary-color", "color-scheme"}) {
        GSettingsSchema* schema = nullptr;
        // g_object_get hands out a new reference, released at the end of the pass.
        g_object_get(s, "settings-schema", &schema, nullptr);
        if (g_settings_schema_has_key(schema, key)) g_settings_reset(s, key);
        g_settings_schema_unref(schema);
      }
      g_object_unref(s);
    }
    if (hadDesktop_)
      setenv("XDG_CURRENT_DESKTOP", oldDesktop_.c_str(), 1);
    else
      unsetenv("XDG_CURRENT_DESKTOP");
    // The base class goes last, in the reverse order of SetUp.
    ConfigDirTest::TearDown();
  }
  static void setDesktop(const char* name) { setenv("XDG_CURRENT_DESKTOP", name, 1); }
  static void set(const char* schema, const char* key, const char* value) {
    // The object is dropped right after the write; the value stays in the backend, where the code
    // under test reads it through an object of its own.
    GSettings* s = g_settings_new(schema);
    EXPECT_TRUE(g_settings_set_string(s, key, value)) << key << "=" << value;
    g_object_unref(s);
  }

 private:
  bool hadDesktop_ = false;
  std::string oldDesktop_;
};

// Case and outer blanks do not matter: "Wallpaper " tiles like "wallpaper". An empty or unknown
// word gives a centred picture, tile 0 and style 0, and not "none".
TEST(DesktopMapping, PictureOptions) {
  struct Case {
    const char* options;
    bool none;
    int tile, style;
  };
  const Case cases[] = {
      {"none", true, 0, 0},     {"wallpaper", false, 1, 0}, {"centered", false, 0, 0},
      {"scaled", false, 0, 6},  {"stretched", false, 0, 1}, {"zoom", false, 0, 10},
      {"spanned", false, 0, 1}, {"", false, 0, 0},          {"Wallpaper ", false, 1, 0},
      {"mystery", false, 0, 0},
  };
  for (const Case& c : cases) {
    const desk::PictureOptions o = desk::mapPictureOptions(c.options);
    EXPECT_EQ(o.none, c.none) << c.options;
    EXPECT_EQ(o.tile, c.tile) << c.options;
    EXPECT_EQ(o.style, c.style) << c.options;
    // "spanned" and "stretched" share style 1, so the span flag is what tells them apart.
    EXPECT_EQ(o.span, std::string(c.options) == "spanned") << c.options;  // one picture over all monitors
  }
}

// Three digits are doubled, so f becomes ff, 255. Twelve digits are 16 bits per channel: 0000,
// 8080 and ffff give 0, 128 and 255. A wrong length, a wrong digit, a colour's name or a channel
// above 255 gives an empty string, not a partly read colour.
TEST(DesktopMapping, Colours) {
  struct Case {
    const char* color;
    const char* profile;
  };
  const Case cases[] = {
      {"#102030", "16 32 48"},
      {"#FFFFFF", "255 255 255"},
      {"#fff", "255 255 255"},
      {"#00008080ffff", "0 128 255"},
      {"rgb(1, 2, 3)", "1 2 3"},
      {"#12345", ""},
      {"#gg0000", ""},
      {"teal", ""},
      {"rgb(1,2,300)", ""},
      {"", ""},
      {"#", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(desk::colorToProfile(c.color), c.profile) << c.color;
}

// Escapes become raw bytes, so %E3%81%82 is one UTF-8 character of three bytes. A broken escape
// such as %zz stays as written, while %00 refuses the whole name. An empty host and localhost are
// accepted; another host or scheme gives an empty path.
TEST(DesktopMapping, Uris) {
  struct Case {
    const char* uri;
    const char* path;
  };
  const Case cases[] = {
      {"file:///usr/share/backgrounds/a.png", "/usr/share/backgrounds/a.png"},
      {"file:///home/u/my%20paper%E3%81%82.jpg", "/home/u/my paper\xE3\x81\x82.jpg"},
      {"FILE://localhost/tmp/x.png", "/tmp/x.png"},
      {"/plain/path.png", "/plain/path.png"},
      {"file://otherhost/tmp/x.png", ""},
      {"https://example.org/x.png", ""},
      {"file:///a%00b", ""},
      {"file:///bad%zzescape", "/bad%zzescape"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(desk::pathFromUri(c.uri), c.path) << c.uri;
  // The explicit length 4 carries the zero byte into the string; built from the literal alone it
  // would be just "/a".
  EXPECT_EQ(desk::pathFromUri(std::string("/a\0b", 4)), "");  // no file has such a name
}

TEST_F(DesktopSettingsTest, DesktopIniWinsAndKeepsTheProfileRules) {
  set("org.gnome.desktop.background", "picture-uri", "file:///tmp/gnome.png");
  // The odd spelling is deliberate input: section and key names differ in case from the lookups
  // below, the quotes and outer blanks must be stripped from the path, and "1abc" must read as the
  // number 1.
  writeDesktopIni(
      "[desktop]\nwallpaper = \"/tmp/ini.bmp\" \nTileWallpaper=1abc\n[Colors]\nBackground=1 2 3\n");
  EXPECT_EQ(desk::currentSource(), desk::SettingsSource::File);
  EXPECT_EQ(desk::getProfileString("Desktop", "Wallpaper", "(なし)", 260), "/tmp/ini.bmp");
  // The size counts the ending zero, as in the Windows profile calls: 5 leaves room for four
  // characters, "/tmp".
  EXPECT_EQ(desk::getProfileString("Desktop", "Wallpaper", "(なし)", 5), "/tmp");
  EXPECT_EQ(desk::getProfileInt("Desktop", "TileWallpaper", 0), 1);
  // The file lacks this key, so the caller's default 7 comes back; with desktop.ini as the source
  // the gap is not filled from GNOME's settings.
  EXPECT_EQ(desk::getProfileInt("Desktop", "WallpaperStyle", 7), 7);
  EXPECT_EQ(desk::getProfileString("Desktop", "Pattern", "(なし)", 64), "(なし)");
  EXPECT_EQ(desk::getProfileString("colors", "Background", "", 2048), "1 2 3");
}

TEST_F(DesktopSettingsTest, GnomeBackgroundKeys) {
  // Without the schema the first set() would end the whole test program, so the test stops here
  // instead.
  ASSERT_TRUE(schemaInstalled("org.gnome.desktop.background"));
  struct Case {
    const char* options;
    const char* wallpaper;
    int tile, style;
  };
  const Case cases[] = {
      {"wallpaper", "/tmp/my paper.png", 1, 0},
      {"centered", "/tmp/my paper.png", 0, 0},
      {"zoom", "/tmp/my paper.png", 0, 10},
      {"scaled", "/tmp/my paper.png", 0, 6},
      {"none", "(なし)", 0, 0},
  };
  set("org.gnome.desktop.background", "picture-uri", "file:///tmp/my%20paper.png");
  set("org.gnome.desktop.background", "primary-color", "#102030");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    set("org.gnome.desktop.background", "picture-options", c.options);
    EXPECT_EQ(desk::currentSource(), desk::SettingsSource::Gnome);
    // For "none" the picture reads as the caller's default, although picture-uri is still set. The
    // colour further down must stay 16 32 48 in that case too.
    EXPECT_EQ(desk::getProfileString("Desktop", "Wallpaper", "(なし)", 260), c.wallpaper);
    EXPECT_EQ(desk::getProfileInt("Desktop", "TileWallpaper", 0), c.tile);
    EXPECT_EQ(desk::getProfileInt("Desktop", "WallpaperStyle", 0), c.style);
    EXPECT_EQ(desk::getProfileString("Desktop", "Pattern", "(なし)", 64), "(なし)");
    EXPECT_EQ(desk::getProfileString("colors", "Background", "", 2048), "16 32 48");
  }
  set("org.gnome.desktop.background", "picture-uri", "");
  // An empty address counts as no picture; the caller gets the default and not an empty string.
  EXPECT_EQ(desk::getProfileString("Desktop", "Wallpaper", "(なし)", 260), "(なし)");
}

TEST_F(DesktopSettingsTest, TheNamedDesktopComesFirst) {
  set("org.mate.background", "picture-filename", "/usr/share/mate.jpg");
  set("org.mate.background", "picture-options", "wallpaper");
  set("org.mate.background", "primary-color", "#0000ff");
  set("org.gnome.desktop.background", "picture-uri", "file:///tmp/gnome.png");

  // Both desktops have settings at this point, so the variable alone decides. Changing it again
  // below must take effect at once, which a source remembered from the first call would break.
  setDesktop("MATE");
  EXPECT_EQ(desk::currentSource(), desk::SettingsSource::Mate);
  EXPECT_EQ(desk::getProfileString("Desktop", "Wallpaper", "(なし)", 260), "/usr/share/mate.jpg");
  EXPECT_EQ(desk::getProfileInt("Desktop", "TileWallpaper", 0), 1);
  EXPECT_EQ(desk::getProfileString("colors", "Background", "", 2048), "0 0 255");

  // The variable is a list separated by colons, and GNOME is found here as its second entry.
  setDesktop("ubuntu:GNOME");
  EXPECT_EQ(desk::currentSource(), desk::SettingsSource::Gnome);
  EXPECT_EQ(desk::getProfileString("Desktop", "Wallpaper", "(なし)", 260), "/tmp/gnome.png");
}

TEST_F(DesktopSettingsTest, OnlyTheNamedDesktopsSettingsCount) {
  set("org.gnome.desktop.background", "picture-uri", "file:///tmp/gnome.png");
  // Another desktop's settings, left in the user's store, are not what this screen shows.
  for (const char* other : {"", "openbox", "i3", "XFCE", "LXDE"}) {
    SCOPED_TRACE(other);
    setDesktop(other);
    EXPECT_EQ(desk::currentSource(), desk::SettingsSource::None);
    EXPECT_EQ(desk::getProfileString("Desktop", "Wallpaper", "(なし)", 260), "(なし)");
  }
  // Unset is a case of its own beside the empty string in the loop; TearDown restores the
  // variable.
  unsetenv("XDG_CURRENT_DESKTOP");
  EXPECT_EQ(desk::currentSource(), desk::SettingsSource::None);
  // Budgie is recognised through the GNOME entry in its list, while Unity and Pantheon count by
  // their own names.
  for (const char* gnomeLike : {"Budgie:GNOME", "Unity", "Pantheon"}) {
    setDesktop(gnomeLike);
    EXPECT_EQ(desk::currentSource(), desk::SettingsSource::Gnome) << gnomeLike;
  }
}

TEST_F(DesktopSettingsTest, CinnamonsOwnSchema) {
  // This schema comes from the system and not from the test's folder, so its absence skips the
  // test and is no failure.
  if (!schemaInstalled("org.cinnamon.desktop.background")) GTEST_SKIP() << "cinnamon-desktop-data missing";
  set("org.cinnamon.desktop.background", "picture-uri", "file:///tmp/cinnamon%20paper.jpg");
  set("org.cinnamon.desktop.background", "picture-options", "scaled");
  set("org.cinnamon.desktop.background", "primary-color", "#0000ff");
  set("org.gnome.desktop.background", "picture-uri", "file:///tmp/gnome.png");
  setDesktop("X-Cinnamon");
  EXPECT_EQ(desk::currentSource(), desk::SettingsSource::Cinnamon);
  EXPECT_EQ(desk::getProfileString("Desktop", "Wallpaper", "(なし)", 260), "/tmp/cinnamon paper.jpg");
  EXPECT_EQ(desk::getProfileInt("Desktop", "WallpaperStyle", 0), 6);
  EXPECT_EQ(desk::getProfileString("colors", "Background", "", 2048), "0 0 255");
}

TEST_F(DesktopSettingsTest, TheWallpaperPictureFromGnomeSettings) {
  const std::string path = writePicture("gnome paper.png", 100, 50, [](int, int) { return 0xFF0000u; });
  std::string uri = "file://";
  // The blank in the file's name is written as %20, which the settings code has to undo before the
  // picture can be opened.
  for (char c : path) uri += c == ' ' ? std::string("%20") : std::string(1, c);
  set("org.gnome.desktop.background", "picture-uri", uri.c_str());
  set("org.gnome.desktop.background", "picture-options", "centered");
  set("org.gnome.desktop.background", "primary-color", "#008080");
  desktopCapture.width = 1024;
  desktopCapture.height = 768;
  EXPECT_EQ(composeWallpaper(), 1);
  ASSERT_TRUE(desktopCapture.bitmap);
  // Centred, the picture starts at (1024 - 100) / 2 = 462 and (768 - 50) / 2 = 359. This is its
  // first red pixel; the one to its left, at 461, must already show the background colour.
  EXPECT_EQ(desktopCapture.bitmap->pixel(462, 359), 0xFF0000u);
  EXPECT_EQ(desktopCapture.bitmap->pixel(461, 359), 0x008080u);
  EXPECT_EQ(settings.captureDesktop, 1);
}

TEST_F(DesktopSettingsTest, TheDarkStylePictureWhenTheDesktopPrefersDark) {
  ASSERT_TRUE(schemaInstalled("org.gnome.desktop.interface"));
  set("org.gnome.desktop.background", "picture-uri", "file:///tmp/light.png");
  set("org.gnome.desktop.background", "picture-uri-dark", "file:///tmp/dark.png");
  struct Case {
    const char* scheme;
    const char* wallpaper;
  };
  for (const Case& c : {Case{"default", "/tmp/light.png"}, Case{"prefer-light", "/tmp/light.png"},
                        Case{"prefer-dark", "/tmp/dark.png"}}) {
    SCOPED_TRACE(c.scheme);
    GSettings* ui = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(ui, "color-scheme", c.scheme);
    g_object_unref(ui);
    // The scheme changes between passes, so the lookup has to read it anew and choose between the
    // two pictures each time.
    EXPECT_EQ(desk::getProfileString("Desktop", "Wallpaper", "(なし)", 260), c.wallpaper);
  }
  // A dark style without a dark picture keeps the ordinary one.
  set("org.gnome.desktop.background", "picture-uri-dark", "");
  // The scheme is still "prefer-dark" from the loop's last pass, which this check depends on: the
  // empty dark address makes the lookup fall back to picture-uri.
  EXPECT_EQ(desk::getProfileString("Desktop", "Wallpaper", "(なし)", 260), "/tmp/light.png");
}

}  // namespace
