// The desktops' own picture settings read from their bytes: xfconf's XML (as xfconfd 4.18 writes
// it), pcmanfm's and pcmanfm-qt's files (as 1.3 and 1.2 write them), Plasma's applets file.
#include "platform/desktop/desktop_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/profile/ini.h"

namespace {

namespace desk = platform::desktop;

// What a profile text says, in one line: "picture|tile|style|background".
std::string summary(const std::optional<std::string>& profile) {
  // No profile at all reads "absent", which keeps it apart from a profile that exists but lacks
  // keys. A desktop that shows a plain colour gives "-|-|-|16 32 48", not "absent".
  if (!profile) return "absent";
  const auto doc = platform::profile::IniDocument::parse(*profile);
  auto get = [&](const char* section, const char* key) {
    // A missing key becomes "-", so an expected string can tell a key that was left out from one
    // written with a value such as 0.
    const auto v = doc.value(section, key);
    return v ? std::string(*v) : std::string("-");
  };
  return get("Desktop", "Wallpaper") + "|" + get("Desktop", "TileWallpaper") + "|" +
         get("Desktop", "WallpaperStyle") + "|" + get("colors", "Background");
}

// A channel file the way xfconfd writes it, with the properties of one monitor and workspace.
std::string xfconfXml(const std::string& monitor, int workspace, const std::string& inner,
                      const std::string& top = "") {
  // The text of top lands directly under backdrop, beside screen0, so a property given there has
  // the path /backdrop/<name>. The monitor's name is glued to the word "monitor": "HDMI-1" gives
  // monitorHDMI-1 and "1" gives monitor1. Both top and inner must be whole, closed properties, or
  // the channel no longer parses.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<channel name=\"xfce4-desktop\" version=\"1.0\">\n"
         "  <property name=\"backdrop\" type=\"empty\">\n" +
         top + "    <property name=\"screen0\" type=\"empty\">\n      <property name=\"monitor" + monitor +
         "\" type=\"empty\">\n        <property name=\"workspace" + std::to_string(workspace) +
         "\" type=\"empty\">\n" + inner +
         "        </property>\n      </property>\n    </property>\n  </property>\n</channel>\n";
}

// The path goes into the XML attribute as it is, without escaping, so callers must pass names free
// of quotes, ampersands and angle brackets.
std::string image(const std::string& path, int style) {
  return "          <property name=\"color-style\" type=\"int\" value=\"0\"/>\n"
         "          <property name=\"image-style\" type=\"int\" value=\"" +
         std::to_string(style) + "\"/>\n          <property name=\"last-image\" type=\"string\" value=\"" +
         path + "\"/>\n";
}

// Nested properties come back as one flat map. A key is the path made of the name attributes from
// the outermost property inwards, and a value stays the text of its attribute.
TEST(XfconfXml, PropertiesAndArrays) {
  const auto p = desk::parseXfconfXml(xfconfXml(
      "screen", 0,
      image("/tmp/a.png", 5) + "          <property name=\"rgba1\" type=\"array\">\n"
                               "            <value type=\"double\" value=\"1\"/>\n"
                               "            <value type=\"double\" value=\"0.5\"/>\n"
                               "            <value type=\"double\" value=\"0\"/>\n"
                               "            <value type=\"double\" value=\"1\"/>\n          </property>\n"));
  ASSERT_TRUE(p);
  // The caller's "screen" follows the word "monitor" here, hence monitorscreen. The prefix ends in
  // a slash so that a property's name can be appended directly.
  const std::string base = "/backdrop/screen0/monitorscreen/workspace0/";
  EXPECT_EQ(p->at(base + "last-image").text, "/tmp/a.png");
  EXPECT_EQ(p->at(base + "image-style").text, "5");
  EXPECT_TRUE(p->at(base + "rgba1").isArray);
  // The items keep the order of the file and their written form: "0.5" stays text here, and
  // turning it into a channel value is left to profileFromXfconf.
  EXPECT_EQ(p->at(base + "rgba1").items, (std::vector<std::string>{"1", "0.5", "0", "1"}));
  EXPECT_EQ(p->count("/backdrop"), 0u);  // "empty" properties hold no value

  // The property is still open when the channel closes. Such text must give no map at all, not the
  // part that was read before the mismatch.
  EXPECT_FALSE(desk::parseXfconfXml("<channel><property name=\"a\"></channel>"));
  // One byte over the limit, the smallest size that has to be refused.
  EXPECT_FALSE(desk::parseXfconfXml(std::string(desk::kMaxDesktopFileBytes + 1, ' ')));
  std::string deep;
  // A hundred properties inside one another, all closed again by the next loop, so the tags
  // balance and the nesting is what sets this input apart from the accepted ones.
  for (int i = 0; i < 100; ++i) deep += "<property name=\"p\" type=\"empty\">";
  for (int i = 0; i < 100; ++i) deep += "</property>";
  EXPECT_FALSE(desk::parseXfconfXml("<channel>" + deep + "</channel>"));
}

TEST(XfconfXml, TheMonitorsAndWorkspacesPicture) {
  // The doubles run from 0 to 1 and are scaled to 255 with rounding: 0.5 * 255 = 127.5 gives 128,
  // so the row expects "255 128 0". The fourth value does not appear in the profile.
  const std::string rgba =
      "          <property name=\"rgba1\" type=\"array\"><value type=\"double\" value=\"1\"/>"
      "<value type=\"double\" value=\"0.5\"/><value type=\"double\" value=\"0\"/>"
      "<value type=\"double\" value=\"1\"/></property>\n";
  // The older form holds 16-bit channels. 65535 is 255 * 257 and 32896 is 128 * 257, so the row
  // expects "255 0 128"; the fourth value is again left out.
  const std::string color1 =
      "          <property name=\"color1\" type=\"array\"><value type=\"uint\" value=\"65535\"/>"
      "<value type=\"uint\" value=\"0\"/><value type=\"uint\" value=\"32896\"/>"
      "<value type=\"uint\" value=\"65535\"/></property>\n";
  // Switching the mode off makes the workspace asked for count: a picture stored under workspace 3
  // is found for workspace 3 and gives "absent" for workspace 1.
  const std::string multi = "    <property name=\"single-workspace-mode\" type=\"bool\" value=\"false\"/>\n";
  // The mode itself is not written here, so the row depends on it being on by default. The picture
  // of workspace 2 is then expected although workspace 0 is asked for.
  const std::string singleTwo = "    <property name=\"single-workspace-number\" type=\"int\" value=\"2\"/>\n";
  struct Case {
    const char* what;
    std::string xml;
    // The monitor's output name, its number and the workspace, in this order. {"HDMI-1", 1, 0}
    // matches both monitorHDMI-1 and monitor1, but not monitoreDP-1; with an empty name the first
    // monitor in the file is taken.
    desk::MonitorChoice where;
    const char* expected;
  };
  // The rows without a colour property expect 21 34 51, the colour used when the file names none.
  // Image style 0 still gives a profile with that colour and no picture, while a monitor or
  // workspace that is not in the file gives no profile.
  const Case cases[] = {
      // xfdesktop's own default, as 4.18 writes it on first start under Xvfb ("screen").
      {"zoomed",
       xfconfXml("screen", 0, image("/usr/share/backgrounds/xfce/xfce-shapes.svg", 5)),
       {"screen", 0, 0},
       "/usr/share/backgrounds/xfce/xfce-shapes.svg|0|10|21 34 51"},
      {"none", xfconfXml("screen", 0, image("/tmp/a.png", 0)), {"screen", 0, 0}, "-|-|-|21 34 51"},
      {"centred",
       xfconfXml("screen", 0, image("/tmp/a.png", 1)),
       {"screen", 0, 0},
       "/tmp/a.png|0|0|21 34 51"},
      {"tiled", xfconfXml("screen", 0, image("/tmp/a.png", 2)), {"screen", 0, 0}, "/tmp/a.png|1|0|21 34 51"},
      {"stretched",
       xfconfXml("screen", 0, image("/tmp/a.png", 3)),
       {"screen", 0, 0},
       "/tmp/a.png|0|1|21 34 51"},
      {"scaled", xfconfXml("screen", 0, image("/tmp/a.png", 4)), {"screen", 0, 0}, "/tmp/a.png|0|6|21 34 51"},
      {"spanning",
       xfconfXml("screen", 0, image("/tmp/a.png", 6)),
       {"screen", 0, 0},
       "/tmp/a.png|0|10|21 34 51"},
      {"rgba1",
       xfconfXml("screen", 0, image("/tmp/a.png", 4) + rgba),
       {"screen", 0, 0},
       "/tmp/a.png|0|6|255 128 0"},
      {"color1",
       xfconfXml("screen", 0, image("/tmp/a.png", 4) + color1),
       {"screen", 0, 0},
       "/tmp/a.png|0|6|255 0 128"},
      {"by the output name",
       xfconfXml("HDMI-1", 0, image("/tmp/a.png", 3)),
       {"HDMI-1", 1, 0},
       "/tmp/a.png|0|1|21 34 51"},
      {"by number", xfconfXml("1", 0, image("/tmp/a.png", 3)), {"HDMI-1", 1, 0}, "/tmp/a.png|0|1|21 34 51"},
      {"another monitor only", xfconfXml("eDP-1", 0, image("/tmp/a.png", 3)), {"HDMI-1", 1, 0}, "absent"},
      {"no display: the first",
       xfconfXml("eDP-1", 0, image("/tmp/a.png", 3)),
       {"", 1, 0},
       "/tmp/a.png|0|1|21 34 51"},
      // One workspace's picture for all while single-workspace-mode is on, as by default.
      {"single mode: workspace 0",
       xfconfXml("screen", 0, image("/tmp/a.png", 3)),
       {"screen", 0, 3},
       "/tmp/a.png|0|1|21 34 51"},
      {"single mode: the numbered one",
       xfconfXml("screen", 2, image("/tmp/a.png", 3), singleTwo),
       {"screen", 0, 0},
       "/tmp/a.png|0|1|21 34 51"},
      {"per workspace",
       xfconfXml("screen", 3, image("/tmp/a.png", 3), multi),
       {"screen", 0, 3},
       "/tmp/a.png|0|1|21 34 51"},
      {"per workspace, another one",
       xfconfXml("screen", 3, image("/tmp/a.png", 3), multi),
       {"screen", 0, 1},
       "absent"},
  };
  for (const Case& c : cases) {
    const auto p = desk::parseXfconfXml(c.xml);
    // The next line dereferences p, so a text that fails to parse has to end the test here.
    ASSERT_TRUE(p) << c.what;
    EXPECT_EQ(summary(desk::profileFromXfconf(*p, c.where)), c.expected) << c.what;
  }
  // Spanning the screens is one picture over all monitors; zoomed is one per monitor.
  for (int style : {5, 6}) {
    // Styles 5 and 6 both become WallpaperStyle 10, so summary() gives the same line for them.
    // What separates them is the SpanMonitors entry, which is therefore looked for in the raw
    // profile text.
    const auto p = desk::parseXfconfXml(xfconfXml("screen", 0, image("/tmp/a.png", style)));
    const auto profile = desk::profileFromXfconf(*p, {"screen", 0, 0});
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->find("SpanMonitors=1") != std::string::npos, style == 6) << style;
  }
  // The same split for pcmanfm: "screen" and "stretch" both become style 1, and SpanMonitors=1 is
  // expected for "screen" alone.
  for (const char* mode : {"screen", "stretch"}) {
    const auto profile =
        desk::profileFromPcmanfm(std::string("[*]\nwallpaper=/a.png\nwallpaper_mode=") + mode, "*", 0);
    ASSERT_TRUE(profile);
    // The mode is turned into a std::string because comparing two char pointers would compare
    // addresses, not letters.
    EXPECT_EQ(profile->find("SpanMonitors=1") != std::string::npos, std::string(mode) == "screen") << mode;
  }
}

TEST(PcmanfmFiles, DesktopItemsAndTheOlderFile) {
  // desktop-items-0.conf as pcmanfm 1.3 writes it after --set-wallpaper and --wallpaper-mode.
  auto items = [](const std::string& mode, const std::string& extra = "") {
    // The picture's name has a blank and no quotes, as key files allow, and must come through
    // whole. desktop_bg #102030 gives the 16 32 48 of the rows built from this text.
    return "[*]\nwallpaper_mode=" + mode + "\nwallpaper_common=1\nwallpaper=/tmp/p q.png\n" + extra +
           "desktop_bg=#102030\ndesktop_fg=#ffffff\ndesktop_shadow=#000000\ndesktop_font=Sans 12\n"
           "show_wm_menu=0\nsort=mtime;ascending;\nshow_documents=0\nshow_trash=1\nshow_mounts=0\n";
  };
  struct Case {
    std::string text;
    // The group of the key file to read: "*" in desktop-items files, "desktop" in pcmanfm.conf. A
    // text without the group asked for gives "absent", even if it has the other one.
    const char* group;
    int workspace;
    const char* expected;
  };
  // With wallpaper_common=0 the numbered keys count, and common.png must not show up in a result.
  // Two pictures are configured, so workspace 3 falls back to the last of them, wallpaper1.
  const std::string perWorkspace =
      "[*]\nwallpaper_mode=stretch\nwallpaper_common=0\nwallpapers_configured=2\nwallpaper0=/tmp/blue.png\n"
      "wallpaper1=/tmp/red.png\nwallpaper=/tmp/common.png\ndesktop_bg=#000000\n";
  // An unknown mode such as "mystery" is treated like "color": no picture, but the background
  // stays. The older file writes its modes as numbers, where 0 is the colour alone and 2 gives the
  // same style 6 as "fit". Without desktop_bg the colour is 0 0 0.
  const Case cases[] = {
      {items("color"), "*", 0, "-|-|-|16 32 48"},
      {items("stretch"), "*", 0, "/tmp/p q.png|0|1|16 32 48"},
      {items("fit"), "*", 0, "/tmp/p q.png|0|6|16 32 48"},
      {items("center"), "*", 0, "/tmp/p q.png|0|0|16 32 48"},
      {items("tile"), "*", 0, "/tmp/p q.png|1|0|16 32 48"},
      {items("crop"), "*", 0, "/tmp/p q.png|0|10|16 32 48"},
      {items("screen"), "*", 0, "/tmp/p q.png|0|1|16 32 48"},
      {items("mystery"), "*", 0, "-|-|-|16 32 48"},
      // One picture per workspace; past the configured ones pcmanfm shows the last.
      {perWorkspace, "*", 0, "/tmp/blue.png|0|1|0 0 0"},
      {perWorkspace, "*", 1, "/tmp/red.png|0|1|0 0 0"},
      {perWorkspace, "*", 3, "/tmp/red.png|0|1|0 0 0"},
      // GLib's key-file escapes, as pcmanfm writes a name with a leading blank.
      {"[*]\nwallpaper_mode=fit\nwallpaper=/tmp/\\sx\\\\y.png\n", "*", 0, "/tmp/ x\\y.png|0|6|0 0 0"},
      // pcmanfm.conf's [desktop] group of older versions and of the system's defaults.
      {"[config]\nbm_open_method=0\n\n[desktop]\nwallpaper_mode=0\ndesktop_bg=#000000\n", "desktop", 0,
       "-|-|-|0 0 0"},
      {"[desktop]\nwallpaper_mode=2\nwallpaper=/usr/share/a.jpg\n", "desktop", 0,
       "/usr/share/a.jpg|0|6|0 0 0"},
      {"[desktop]\nwallpaper_mode=0\n", "*", 0, "absent"},
      {"not a key file\n", "*", 0, "absent"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(summary(desk::profileFromPcmanfm(c.text, c.group, c.workspace)), c.expected) << c.text;
}

TEST(PcmanfmQtFiles, SettingsConf) {
  // The caller's lines are put in the middle of the [Desktop] group and must end with a line
  // break, or WorkAreaMargins would run into the last value. The quoted font, the @Size value and
  // the lists with commas around them check that the reader gets past such values.
  auto settings = [](const std::string& desktop) {
    return "[Behavior]\nAutoSelectionDelay=600\n\n[Desktop]\nAllSticky=false\nBgColor=#000080\n"
           "DesktopCellMargins=@Size(3 1)\nFont=\"Sans "
           "Serif,9,-1,5,50,0,0,0,0,0\"\nPerScreenWallpaper=false\n" +
           desktop + "WorkAreaMargins=12, 12, 12, 12\n\n[FolderView]\nMode=icon\n";
  };
  struct Case {
    std::string text;
    const char* expected;
  };
  // Quotes are taken off while a comma or a blank at the end inside them is kept. The escape
  // \x65e5 is the character U+65E5, which is E6 97 A5 in UTF-8. A relative name gives no picture
  // but leaves the colour. A Wallpaper key under [Behavior] does not count, so that text is
  // "absent".
  const Case cases[] = {
      {settings("Wallpaper=/tmp/a.png\nWallpaperMode=fit\n"), "/tmp/a.png|0|6|0 0 128"},
      {settings("Wallpaper=/tmp/a.png\nWallpaperMode=zoom\n"), "/tmp/a.png|0|10|0 0 128"},
      {settings("Wallpaper=/tmp/a.png\nWallpaperMode=tile\n"), "/tmp/a.png|1|0|0 0 128"},
      {settings("Wallpaper=/tmp/a.png\nWallpaperMode=center\n"), "/tmp/a.png|0|0|0 0 128"},
      {settings("Wallpaper=/tmp/a.png\nWallpaperMode=stretch\n"), "/tmp/a.png|0|1|0 0 128"},
      // What pcmanfm-qt 1.2 saves after --wallpaper-mode on its command line, and shows at its
      // next start: the colour alone.
      {settings("Wallpaper=/tmp/a.png\nWallpaperMode=none\n"), "-|-|-|0 0 128"},
      {settings("Wallpaper=/tmp/a.png\nWallpaperMode=color\n"), "-|-|-|0 0 128"},
      {settings("Wallpaper=\"/tmp/a, b.png\"\nWallpaperMode=fit\n"), "/tmp/a, b.png|0|6|0 0 128"},
      {settings("Wallpaper=/tmp/\\x65e5.png\nWallpaperMode=fit\n"), "/tmp/\xE6\x97\xA5.png|0|6|0 0 128"},
      {settings("Wallpaper=\"/tmp/ends in a blank \"\nWallpaperMode=fit\n"),
       "/tmp/ends in a blank |0|6|0 0 128"},
      {settings("Wallpaper=relative.png\nWallpaperMode=fit\n"), "-|-|-|0 0 128"},
      {"[Behavior]\nWallpaper=/tmp/a.png\n", "absent"},
  };
  for (const Case& c : cases) EXPECT_EQ(summary(desk::profileFromPcmanfmQt(c.text)), c.expected) << c.text;
}

TEST(PlasmaFiles, TheDesktopContainmentsWallpaper) {
  // Writes the two groups that belong together: the containment, which names its wallpaper plugin,
  // and that plugin's own General group. The plugin's name is part of the second heading, so the
  // reader has to follow wallpaperplugin to find the picture or colour.
  auto containment = [](int id, int screen, const std::string& activity, const std::string& general,
                        const std::string& plugin = "org.kde.image") {
    const std::string n = std::to_string(id);
    return "[Containments][" + n + "]\nactivityId=" + activity +
           "\nformfactor=0\nimmutability=1\nlastScreen=" + std::to_string(screen) +
           "\nlocation=0\nplugin=org.kde.plasma.folder\nwallpaperplugin=" + plugin + "\n\n[Containments][" +
           n + "][Wallpaper][" + plugin + "][General]\n" + general + "\n";
  };
  // The panel also has lastScreen=0, so the screen's number alone does not identify the desktop.
  // In the first row it stands before the desktop's containment and must be passed over; alone, it
  // gives "absent".
  const std::string panel =
      "[Containments][2]\nactivityId=\nformfactor=2\nlastScreen=0\nlocation=4\nplugin=org.kde.panel\n\n"
      "[Containments][2][Applets][3]\nimmutability=1\nplugin=org.kde.plasma.kickoff\n\n";
  struct Case {
    std::string text;
    int screen;
    // An empty activity means that none is asked for, and the screen decides. With "a2" the second
    // containment is chosen although both were last on screen 0.
    const char* activity;
    const char* expected;
  };
  // FillMode 0 becomes style 1, 1 becomes 6, 3 tiles and 6 centres; without the key the picture
  // fills the screen, style 10. Color is read as "16,32,48" and as "#ff0000", and stays "-" when
  // not written. Image[$e] counts as Image, while the entry for a language, Image[de], does not
  // replace it.
  const Case cases[] = {
      {panel + containment(1, 0, "a1", "Image=file:///tmp/my%20paper.png\n"), 0, "",
       "/tmp/my paper.png|0|10|-"},
      {containment(1, 0, "a1", "FillMode=0\nImage=/tmp/a.png\n"), 0, "", "/tmp/a.png|0|1|-"},
      {containment(1, 0, "a1", "FillMode=1\nImage=file:///tmp/a.png\nColor=16,32,48\n"), 0, "",
       "/tmp/a.png|0|6|16 32 48"},
      {containment(1, 0, "a1", "FillMode=3\nImage=file:///tmp/a.png\n"), 0, "", "/tmp/a.png|1|0|-"},
      {containment(1, 0, "a1", "FillMode=6\nImage=file:///tmp/a.png\nColor=#ff0000\n"), 0, "",
       "/tmp/a.png|0|0|255 0 0"},
      // A wallpaper package is a folder; the composition picks its picture.
      {containment(1, 0, "a1", "Image=file:///usr/share/wallpapers/Next/\n"), 0, "",
       "/usr/share/wallpapers/Next/|0|10|-"},
      {containment(1, 0, "a1", "Image[$e]=/tmp/a\\sb.png\nImage[de]=/tmp/de.png\n"), 0, "",
       "/tmp/a b.png|0|10|-"},
      // The screen's containment, and of several activities the current one's.
      {containment(1, 1, "a1", "Image=/tmp/one.png\n") + containment(4, 0, "a1", "Image=/tmp/zero.png\n"), 0,
       "", "/tmp/zero.png|0|10|-"},
      {containment(1, 0, "a1", "Image=/tmp/a1.png\n") + containment(4, 0, "a2", "Image=/tmp/a2.png\n"), 0,
       "a2", "/tmp/a2.png|0|10|-"},
      {containment(1, 0, "a1", "Color=0,0,255\n", "org.kde.color"), 0, "", "-|-|-|0 0 255"},
      // Plasma's own default, named nowhere in the file.
      {containment(1, 0, "a1", "FillMode=2\n"), 0, "", "absent"},
      {panel, 0, "", "absent"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(summary(desk::profileFromPlasma(c.text, c.screen, c.activity)), c.expected) << c.text;
  // The key stands in the second group, so the lookup has to get past [activities] and its entry
  // first.
  EXPECT_EQ(desk::kconfigValue("[activities]\nx=Default\n\n[main]\ncurrentActivity=abc-1\n", "main",
                               "currentActivity"),
            "abc-1");
}

}  // namespace

namespace {

TEST(FileManagerCommandLines, TheProfileTheDesktopRunsWith) {
  using namespace std::string_literals;
  struct Case {
    // A std::string, because the arguments are separated by zero bytes. A plain char pointer would
    // end at the first of them and lose everything after the program's name; the s suffix on the
    // rows keeps the full length.
    std::string cmdline;
    const char* program;
    const char* expected;
  };
  // The program is compared by its file name without the folder, and as a whole: pcmanfm-qt does
  // not pass for pcmanfm. The profile may follow as the next argument, after "=" or directly after
  // -p. Without the option it is "default", and a name that climbs out of its folder, "../../etc",
  // gives no profile.
  const Case cases[] = {
      {"pcmanfm\0--desktop\0"s, "pcmanfm", "default"},
      {"/usr/bin/pcmanfm\0--desktop\0--profile\0LXDE\0"s, "pcmanfm", "LXDE"},
      {"pcmanfm\0--profile=lubuntu\0--desktop\0"s, "pcmanfm", "lubuntu"},
      {"pcmanfm-qt\0--desktop\0-p\0lxqt\0"s, "pcmanfm-qt", "lxqt"},
      {"pcmanfm-qt\0-plxqt\0--desktop\0"s, "pcmanfm-qt", "lxqt"},
      {"pcmanfm-qt\0--desktop\0"s, "pcmanfm", "absent"},
      {"xfdesktop\0"s, "pcmanfm", "absent"},
      {"pcmanfm\0--profile\0../../etc\0"s, "pcmanfm", "absent"},
      {""s, "pcmanfm", "absent"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::desktop::profileFromCommandLine(c.cmdline, c.program).value_or("absent"), c.expected)
        << c.cmdline;
}

}  // namespace
