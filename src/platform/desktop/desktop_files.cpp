// Xfce's, pcmanfm's, pcmanfm-qt's and Plasma's picture settings as profile text. The XML goes
// through GLib's markup parser and pcmanfm's key files through GKeyFile, the parsers their own
// writers use; Qt's and KConfig's formats are small line formats read here.
#include "platform/desktop/desktop_files.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/desktop/desktop_settings.h"

namespace platform::desktop {

namespace {

// Counts the open XML elements of any name, so a start tag that arrives with 64 already open ends
// the parse.
constexpr size_t kMaxDepth = 64;
// Also caps the containments that profileFromPlasma collects.
constexpr size_t kMaxProperties = 100000;

// ---- numbers and colours ------------------------------------------------------------------

std::optional<int> intOf(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars takes no leading plus sign and reports overflow. The pointer check refuses trailing
  // text, so "5x" is nullopt and not 5.
  int v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// Unlike intOf this does not trim, so a leading space gives nullopt. from_chars ignores the
// locale, which keeps the point as decimal separator everywhere, and it accepts "inf" and "nan",
// hence the isfinite test.
std::optional<double> doubleOf(std::string_view text) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string rgbText(int r, int g, int b) {
  return std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b);
}

// A 0..1 channel as 0..255, rounded.
int unitChannel(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Compared exactly, so callers trim first where spaces may surround the value.
bool isTrue(std::string_view text) { return text == "true" || text == "TRUE" || text == "1"; }

// ---- xfconf's XML ---------------------------------------------------------------------------

struct XfconfParse {
  XfconfProperties properties;
  std::vector<std::string> names;  // the open <property> elements' names
  std::vector<bool> isProperty;    // per open element: a <property>
  // Empty while no array is open; xfconfStart sets it and the end of a property clears it.
  std::string arrayPath;           // the array property whose <value>s are being read
  bool tooBig = false;
};

const gchar* attribute(const gchar** names, const gchar** values, const char* wanted) {
  for (int i = 0; names[i]; ++i)
    if (std::string_view(names[i]) == wanted) return values[i];
  return nullptr;
}

// Turns nesting into slash-separated paths. Elements that are not properties add no name, so a
// property "screen0" inside "backdrop" inside the channel element becomes "/backdrop/screen0".
void xfconfStart(GMarkupParseContext*, const gchar* element, const gchar** names, const gchar** values,
                 gpointer data, GError** error) {
  auto& p = *static_cast<XfconfParse*>(data);
  const std::string_view e = element;
  // Tested before anything is stored. An element adds at most one property, so the map cannot grow
  // past the limit. Setting the error makes GLib stop the parse.
  if (p.isProperty.size() >= kMaxDepth || p.properties.size() >= kMaxProperties) {
    p.tooBig = true;
    g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "too large");
    return;
  }
  // Pushed for each element, whatever its name, so that xfconfEnd knows whether a name has to be
  // popped with it.
  p.isProperty.push_back(e == "property");
  if (e == "value" && !p.arrayPath.empty()) {
    const gchar* v = attribute(names, values, "value");
    // A value without its attribute still takes a place in the list: colour channels are read by
    // position, and a skipped item would shift the later ones.
    p.properties[p.arrayPath].items.emplace_back(v ? v : "");
    return;
  }
  if (e != "property") return;
  const gchar* name = attribute(names, values, "name");
  const gchar* type = attribute(names, values, "type");
  const gchar* value = attribute(names, values, "value");
  // A nameless property pushes an empty name, because xfconfEnd pops one name for each property.
  p.names.emplace_back(name ? name : "");
  std::string path;
  for (const std::string& n : p.names) path += "/" + n;
  const std::string_view t = type ? type : "";
  p.arrayPath.clear();
  if (t == "array") {
    // The entry is made here, so an array without values is present with no items.
    XfconfValue& v = p.properties[path];
    v.isArray = true;
    p.arrayPath = path;
  } else if (t != "empty" && !t.empty()) {
    // Properties of type "empty", or with no type, only group others and get no entry of their
    // own. A typed one without a value is stored as empty text.
    p.properties[path].text = value ? value : "";
  }
}

void xfconfEnd(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
  auto& p = *static_cast<XfconfParse*>(data);
  // Undoes what xfconfStart pushed for the same element. Closing a value element leaves arrayPath
  // alone, so the following values still join the array.
  if (p.isProperty.empty()) return;
  if (p.isProperty.back()) {
    p.names.pop_back();
    p.arrayPath.clear();
  }
  p.isProperty.pop_back();
}

// ---- KConfig and Qt settings lines ----------------------------------------------------------

// Calls fn(line) for every line of text, without its ending (LF, CRLF or CR).
template <typename Fn>
void forEachLine(std::string_view text, Fn fn) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    fn(text.substr(at, end - at));
    at = end;
    // CR is tested before LF so that CRLF counts as one ending. A blank line reaches fn as an
    // empty view, but an ending at the very end of the text adds no further line.
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point that is not a surrogate; qtUnescape filters those out first.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp == 0) return;  // no file name holds one
  // Six bytes is the most that g_unichar_to_utf8 may write.
  char buf[6];
  const gint n = g_unichar_to_utf8(gunichar(cp), buf);
  out.append(buf, size_t(n));
}

// A KConfig value: \s, \t, \n, \r, \\, \; \, and \xHH decoded.
std::string kconfigUnescape(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is kept.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char c = v[++i];
    switch (c) {
      case 's':
        out += ' ';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x':
        if (i + 2 < v.size() && hexDigit(v[i + 1]) >= 0 && hexDigit(v[i + 2]) >= 0) {
          // The pair is one byte, not a code point: UTF-8 written as \xc3\xa9 comes out as the two
          // bytes of one letter.
          const char decoded = char(hexDigit(v[i + 1]) * 16 + hexDigit(v[i + 2]));
          if (decoded != '\0') out += decoded;
          i += 2;
        } else {
          // Without two hex digits the text stays as written, and the characters after it are read
          // as ordinary ones.
          out += "\\x";
        }
        break;
      default:
        out += c;  // \\ \; \, and anything else: the character itself
    }
  }
  return out;
}

// KConfig's lines: fn(group path, key, value) for every entry outside a locale ("Key[de]=").
// A group header "[A][B][C]" is the path {A, B, C}; markers such as "[$i]" are dropped.
template <typename Fn>
void forEachKconfigEntry(std::string_view text, Fn fn) {
  // Holds from one header to the next; entries before the first header get an empty path.
  std::vector<std::string> group;
  forEachLine(text, [&](std::string_view raw) {
    const std::string_view line = trimmed(raw);
    if (line.empty() || line[0] == '#') return;
    if (line[0] == '[') {
      group.clear();
      size_t at = 0;
      while (at < line.size() && line[at] == '[') {
        const size_t close = line.find(']', at);
        // An unclosed bracket ends the header with the parts read so far.
        if (close == std::string_view::npos) break;
        const std::string_view part = line.substr(at + 1, close - at - 1);
        if (part.empty() || part[0] != '$') group.push_back(kconfigUnescape(part));
        at = close + 1;
      }
      return;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view key = trimmed(line.substr(0, eq));
    const size_t bracket = key.find('[');
    if (bracket != std::string_view::npos) {
      const std::string_view options = key.substr(bracket);
      // "Key[$e]" carries an option and counts as "Key", while "Key[de]" is skipped.
      if (options.size() < 2 || options[1] != '$') return;  // a translation
      key = trimmed(key.substr(0, bracket));
    }
    // The line is split at its first equals sign, so the value may contain more of them. It is
    // trimmed before decoding, which lets a leading space written as \s survive.
    fn(group, key, kconfigUnescape(trimmed(line.substr(eq + 1))));
  });
}

// A Qt settings value: quotes and Qt's escapes (\", \\, \n, \t, \r, \xHHHH, octal) decoded.
std::string qtUnescape(std::string_view v) {
  std::string out;
  uint32_t pendingHigh = 0;  // a UTF-16 high surrogate from \x waiting for its low half
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    // Bare quotes only delimit and are dropped wherever they stand; an escaped quote reaches the
    // default case below and is kept.
    if (c == '"') continue;
    if (c != '\\' || i + 1 == v.size()) {
      out += c;
      continue;
    }
    const char e = v[++i];
    if (e == 'x') {
      uint32_t cp = 0;
      size_t n = 0;
      // Takes up to four hex digits, and fewer if another character comes first.
      while (n < 4 && i + 1 < v.size() && hexDigit(v[i + 1]) >= 0)
        cp = cp * 16 + uint32_t(hexDigit(v[++i])), ++n;
      if (cp >= 0xD800 && cp < 0xDC00) {
        pendingHigh = cp;
        continue;
      }
      // Joins the halves of a surrogate pair. For \xd83d\xde00: 0x3d shifted left by 10 is 0xf400,
      // plus 0x200 and 0x10000 gives U+1F600.
      if (cp >= 0xDC00 && cp < 0xE000 && pendingHigh)
        cp = 0x10000 + ((pendingHigh - 0xD800) << 10) + (cp - 0xDC00);
      pendingHigh = 0;
      // A low half with no high half before it is dropped, as it has no UTF-8 form.
      if (!(cp >= 0xD800 && cp < 0xE000)) appendUtf8(out, cp);
      continue;
    }
    if (e >= '0' && e <= '7') {
      uint32_t cp = uint32_t(e - '0');
      // Up to two more octal digits after the first: \101 is 1*64 + 0*8 + 1 = 65, the letter A.
      for (int n = 0; n < 2 && i + 1 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '7'; ++n)
        cp = cp * 8 + uint32_t(v[++i] - '0');
      appendUtf8(out, cp);
      continue;
    }
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += e;
    }
  }
  return out;
}

// The raw value of `key` in `[section]` of a Qt settings file (names compared exactly, as Qt
// does); nullopt when absent.
std::optional<std::string_view> qtValue(std::string_view text, std::string_view section, std::string_view key,
                                        bool* sectionSeen) {
  // A view into `text`, still quoted and escaped: callers pass it through qtUnescape while the
  // text is alive. The first matching entry wins.
  std::optional<std::string_view> found;
  bool inSection = false;
  forEachLine(text, [&](std::string_view raw) {
    if (found) return;
    const std::string_view line = trimmed(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') return;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      inSection = close != std::string_view::npos && line.substr(1, close - 1) == section;
      // Set but never cleared here, so the caller starts it at false. It tells a section without
      // the key from a file without the section.
      if (inSection && sectionSeen) *sectionSeen = true;
      return;
    }
    if (!inSection) return;
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos && trimmed(line.substr(0, eq)) == key)
      found = trimmed(line.substr(eq + 1));
  });
  return found;
}

// ---- the profile -----------------------------------------------------------------------------

// Only an absolute path names a picture: the desktops write nothing else, and a relative one
// would be taken from wherever we run.
std::string profileOf(const std::string& path, const PictureOptions& o, const std::string& background) {
  // With no usable path the profile is still made, with the options and the background colour
  // alone.
  return profileFromPicture(o.none || path.empty() || path[0] != '/' ? std::string() : path, o, background);
}

// The pairs used below, as tile and style: 0 and 0 centres, 1 and 0 tiles, 0 and 1 stretches, 0
// and 6 fits the whole picture, 0 and 10 fills the screen and crops. `span` marks one picture
// across all monitors.
PictureOptions optionsOf(bool none, int tile, int style, bool span = false) {
  PictureOptions o;
  o.none = none;
  o.tile = tile;
  o.style = style;
  o.span = span;
  return o;
}

// pcmanfm's and pcmanfm-qt's mode names (and pcmanfm's older numbers, in the same order).
std::optional<PictureOptions> pcmanfmMode(std::string_view mode) {
  // An unknown mode falls through to nullopt, since the two callers differ in their default:
  // profileFromPcmanfm then shows no picture, profileFromPcmanfmQt stretches it.
  if (mode == "color" || mode == "0" || mode == "none") return optionsOf(true, 0, 0);
  if (mode == "stretch" || mode == "1") return optionsOf(false, 0, 1);
  if (mode == "screen" || mode == "6") return optionsOf(false, 0, 1, true);
  if (mode == "fit" || mode == "2") return optionsOf(false, 0, 6);
  if (mode == "center" || mode == "3") return optionsOf(false, 0, 0);
  if (mode == "tile" || mode == "4") return optionsOf(false, 1, 0);
  if (mode == "crop" || mode == "5" || mode == "zoom") return optionsOf(false, 0, 10);
  return std::nullopt;
}

}  // namespace

std::optional<XfconfProperties> parseXfconfXml(std::string_view text) {
  if (text.size() > kMaxDesktopFileBytes) return std::nullopt;
  // The parser context keeps a pointer to this, so it has to outlive the context, which is freed
  // before the properties are moved out.
  XfconfParse state;
  GMarkupParser parser{};
  parser.start_element = xfconfStart;
  parser.end_element = xfconfEnd;
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, GMarkupParseFlags(0), &state, nullptr);
  // end_parse catches a document that stops with elements still open, which the first call alone
  // accepts.
  const bool ok = g_markup_parse_context_parse(context, text.data(), gssize(text.size()), nullptr) &&
                  g_markup_parse_context_end_parse(context, nullptr);
  g_markup_parse_context_free(context);
  // Properties collected before an error are dropped with the state, so the caller gets a whole
  // file or nothing.
  if (!ok || state.tooBig) return std::nullopt;
  return std::move(state.properties);
}

std::optional<std::string> profileFromXfconf(const XfconfProperties& properties, const MonitorChoice& where) {
  auto text = [&](const std::string& name) -> const XfconfValue* {
    const auto it = properties.find(name);
    return it == properties.end() ? nullptr : &it->second;
  };
  int workspace = where.workspace;
  // A missing single-workspace-mode counts as on. The monitor's own workspace is then replaced by
  // the configured number, or by 0 if that is absent or not a number.
  const XfconfValue* single = text("/backdrop/single-workspace-mode");
  if (!single || isTrue(single->text)) {
    const XfconfValue* number = text("/backdrop/single-workspace-number");
    workspace = number ? intOf(number->text).value_or(0) : 0;
  }
  std::vector<std::string> monitors;
  // The connector name is tried before the index: "monitorHDMI-1" first, then "monitor0".
  if (!where.name.empty()) monitors.push_back(where.name);
  monitors.push_back(std::to_string(where.index));
  if (where.name.empty()) {
    // No display to name the monitor (an offscreen run): the first one the channel has.
    const std::string head = "/backdrop/screen0/monitor";
    const std::string tail = "/workspace" + std::to_string(workspace) + "/last-image";
    // The length must exceed head and tail together, so they cannot overlap and the part between
    // is not empty. "/backdrop/screen0/monitorHDMI-1/workspace0/last-image" yields "HDMI-1" for
    // workspace 0.
    for (const auto& [name, value] : properties)
      if (name.size() > head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
          name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
        monitors.push_back(name.substr(head.size(), name.size() - head.size() - tail.size()));
        break;
      }
  }
  for (const std::string& monitor : monitors) {
    const std::string prefix =
        "/backdrop/screen0/monitor" + monitor + "/workspace" + std::to_string(workspace) + "/";
    const XfconfValue* image = text(prefix + "last-image");
    const XfconfValue* style = text(prefix + "image-style");
    // Either property is enough to settle on this monitor; with a style but no image the profile
    // has a colour and no picture.
    if (!image && !style) continue;
    // xfdesktop's defaults: zoomed, and its own dark blue behind the picture.
    const int s = style ? intOf(style->text).value_or(5) : 5;
    std::string background = rgbText(0x15, 0x22, 0x33);
    // rgba1 holds channels from 0 to 1 and goes before color1. color1 is consulted only if rgba1
    // is absent or has fewer than three items; an rgba1 with unreadable numbers leaves the default
    // colour. A fourth item is not used.
    if (const XfconfValue* rgba = text(prefix + "rgba1"); rgba && rgba->items.size() >= 3) {
      const auto r = doubleOf(rgba->items[0]), g = doubleOf(rgba->items[1]), b = doubleOf(rgba->items[2]);
      if (r && g && b) background = rgbText(unitChannel(*r), unitChannel(*g), unitChannel(*b));
    } else if (const XfconfValue* color = text(prefix + "color1"); color && color->items.size() >= 3) {
      // These channels run to 65535: 32768 / 65535 * 255 is about 127.5 and rounds to 128.
      const auto r = doubleOf(color->items[0]), g = doubleOf(color->items[1]), b = doubleOf(color->items[2]);
      if (r && g && b)
        background = rgbText(unitChannel(*r / 65535), unitChannel(*g / 65535), unitChannel(*b / 65535));
    }
    PictureOptions o;
    switch (s) {
      case 0:
        o = optionsOf(true, 0, 0);
        break;
      case 2:
        o = optionsOf(false, 1, 0);
        break;
      case 3:
        o = optionsOf(false, 0, 1);
        break;
      case 4:
        o = optionsOf(false, 0, 6);
        break;
      case 5:
        o = optionsOf(false, 0, 10);
        break;
      case 6:
        o = optionsOf(false, 0, 10, true);
        break;
      default:
        o = optionsOf(false, 0, 0);
        break;  // 1 and unknown styles: centred
    }
    return profileOf(image ? image->text : std::string(), o, background);
  }
  return std::nullopt;
}

std::optional<std::string> profileFromPcmanfm(std::string_view keyFile, std::string_view group,
                                              int workspace) {
  if (keyFile.size() > kMaxDesktopFileBytes) return std::nullopt;
  GKeyFile* file = g_key_file_new();
  const std::string g(group);
  std::optional<std::string> result;
  // Copies the value and frees GLib's string at once, so no caller has to. An absent key gives
  // nullopt.
  auto get = [&](const char* key) -> std::optional<std::string> {
    gchar* v = g_key_file_get_string(file, g.c_str(), key, nullptr);
    if (!v) return std::nullopt;
    std::string out = v;
    g_free(v);
    return out;
  };
  if (g_key_file_load_from_data(file, keyFile.data(), keyFile.size(), G_KEY_FILE_NONE, nullptr) &&
      g_key_file_has_group(file, g.c_str())) {
    // A missing mode and an unknown one both end as no picture.
    const PictureOptions o = pcmanfmMode(std::string(trimmed(get("wallpaper_mode").value_or("color"))))
                                 .value_or(optionsOf(true, 0, 0));
    std::optional<std::string> picture;
    const auto common = get("wallpaper_common");
    // Without wallpaper_common the picture is shared by all workspaces; only a value that is
    // present and not true leads to the numbered keys.
    if (common && !isTrue(trimmed(*common))) {
      const int configured = intOf(get("wallpapers_configured").value_or("0")).value_or(0);
      if (configured > 0) {
        // The test above keeps the upper bound from falling below 0, which std::clamp does not
        // allow. With two configured, workspace 3 becomes 1 and reads "wallpaper1".
        const int i = std::clamp(workspace, 0, configured - 1);
        picture = get(("wallpaper" + std::to_string(i)).c_str());
      }
    }
    // Also reached when the numbered key is absent or none are configured.
    if (!picture) picture = get("wallpaper");
    result = profileOf(std::string(trimmed(picture.value_or(""))), o,
                       colorToProfile(get("desktop_bg").value_or("#000000")));
  }
  g_key_file_free(file);
  return result;
}

std::optional<std::string> profileFromPcmanfmQt(std::string_view settings) {
  if (settings.size() > kMaxDesktopFileBytes) return std::nullopt;
  bool seen = false;
  const auto wallpaper = qtValue(settings, "Desktop", "Wallpaper", &seen);
  // A [Desktop] section without a Wallpaper key still gives a profile, one without a picture; only
  // a missing section is nullopt.
  if (!seen) return std::nullopt;
  const auto mode = qtValue(settings, "Desktop", "WallpaperMode", nullptr);
  const auto color = qtValue(settings, "Desktop", "BgColor", nullptr);
  // pcmanfm-qt's own default mode is "stretch".
  const PictureOptions o =
      pcmanfmMode(mode ? qtUnescape(*mode) : std::string("stretch")).value_or(optionsOf(false, 0, 1));
  return profileOf(wallpaper ? qtUnescape(*wallpaper) : std::string(), o,
                   colorToProfile(color ? qtUnescape(*color) : std::string("#000000")));
}

std::optional<std::string> profileFromCommandLine(std::string_view cmdline, std::string_view program) {
  if (cmdline.size() > kMaxDesktopFileBytes) return std::nullopt;
  // The arguments are separated by NUL bytes. A NUL at the very end adds no empty argument.
  std::vector<std::string_view> args;
  size_t at = 0;
  while (at < cmdline.size()) {
    size_t end = cmdline.find('\0', at);
    if (end == std::string_view::npos) end = cmdline.size();
    args.push_back(cmdline.substr(at, end - at));
    at = end + 1;
  }
  if (args.empty()) return std::nullopt;
  std::string_view name = args[0];
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // The base name is compared whole, so "/usr/bin/pcmanfm-qt" does not pass for "pcmanfm".
  if (name != program) return std::nullopt;
  std::string profile = "default";
  // The last profile option wins. "--profile X", "--profile=X", "-p X" and "-pX" are understood,
  // and an option at the end with no value is ignored.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--") break;
    if ((a == "--profile" || a == "-p") && i + 1 < args.size()) {
      profile = std::string(args[++i]);
    } else if (a.substr(0, 10) == "--profile=") {
      profile = std::string(a.substr(10));
    } else if (a.size() > 2 && a.substr(0, 2) == "-p") {
      profile = std::string(a.substr(2));
    }
  }
  // A profile is one folder's name.
  if (profile.empty() || profile == "." || profile == ".." || profile.find('/') != std::string::npos)
    return std::nullopt;
  return profile;
}

std::optional<std::string> kconfigValue(std::string_view text, std::string_view group, std::string_view key) {
  if (text.size() > kMaxDesktopFileBytes) return std::nullopt;
  std::optional<std::string> found;
  forEachKconfigEntry(text, [&](const std::vector<std::string>& g, std::string_view k, std::string v) {
    // Matches top-level groups only: an entry under [main][sub] is not one of "main". The first
    // match wins.
    if (!found && g.size() == 1 && g[0] == group && k == key) found = std::move(v);
  });
  return found;
}

std::optional<std::string> profileFromPlasma(std::string_view appletsrc, int screen,
                                             std::string_view activity) {
  if (appletsrc.size() > kMaxDesktopFileBytes) return std::nullopt;
  struct Containment {
    std::string id;
    std::string lastScreen, activityId, plugin, wallpaperPlugin;
    std::map<std::string, std::map<std::string, std::string>> wallpaper;  // plugin -> General's keys
  };
  std::vector<Containment> containments;
  // Finds the containment or adds it, as its entries are spread over several groups. A later
  // addition may move the vector's elements, so the pointer is used only for the entry at hand.
  auto find = [&](const std::string& id) -> Containment* {
    for (Containment& c : containments)
      if (c.id == id) return &c;
    // At the limit a new id gets nullptr and its entries are skipped.
    if (containments.size() >= kMaxProperties) return nullptr;
    containments.push_back(Containment{id, {}, {}, {}, {}, {}});
    return &containments.back();
  };
  forEachKconfigEntry(appletsrc,
                      [&](const std::vector<std::string>& g, std::string_view key, std::string value) {
                        if (g.size() < 2 || g[0] != "Containments") return;
                        if (g.size() == 2) {
                          Containment* c = find(g[1]);
                          if (!c) return;
                          if (key == "lastScreen") c->lastScreen = value;
                          if (key == "activityId") c->activityId = value;
                          if (key == "plugin") c->plugin = value;
                          if (key == "wallpaperplugin") c->wallpaperPlugin = value;
                        } else if (g.size() == 5 && g[2] == "Wallpaper" && g[4] == "General") {
                          // [Containments][1][Wallpaper][org.kde.image][General] stores its keys
                          // under containment 1 and plugin "org.kde.image". A repeated key
                          // overwrites the earlier value.
                          if (Containment* c = find(g[1]))
                            c->wallpaper[g[3]][std::string(key)] = std::move(value);
                        }
                      });
  const Containment* best = nullptr;
  int bestScore = -1;
  for (const Containment& c : containments) {
    // Panels are containments too, and one with no wallpaper data cannot name a picture.
    if (c.plugin == "org.kde.panel" || (c.wallpaperPlugin.empty() && c.wallpaper.empty())) continue;
    // The screen outweighs the activity: a match of the screen alone scores 2, of the activity
    // alone 1, of both 3.
    const int score =
        (intOf(c.lastScreen) == screen ? 2 : 0) + (!activity.empty() && c.activityId == activity ? 1 : 0);
    // Strictly greater, so the first in the file wins a tie. Starting from -1 lets a containment
    // that matches nothing still be chosen over none.
    if (score > bestScore) {
      best = &c;
      bestScore = score;
    }
  }
  if (!best) return std::nullopt;
  const std::string plugin = best->wallpaperPlugin.empty() ? "org.kde.image" : best->wallpaperPlugin;
  // A containment may hold groups of several plugins; only the one in use is read, and without its
  // group there is no profile.
  const auto general = best->wallpaper.find(plugin);
  if (general == best->wallpaper.end()) return std::nullopt;
  auto key = [&](const char* name) -> std::optional<std::string> {
    const auto it = general->second.find(name);
    return it == general->second.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  std::string background;
  if (const auto color = key("Color")) {
    background = colorToProfile(*color);
    int r = 0, g = 0, b = 0;
    // Tried when colorToProfile gives nothing: "35,38,41" becomes "35 38 41". Channels outside 0
    // to 255 leave the background empty.
    if (background.empty() && std::sscanf(color->c_str(), "%d,%d,%d", &r, &g, &b) == 3 && r >= 0 && g >= 0 &&
        b >= 0 && r < 256 && g < 256 && b < 256)
      background = rgbText(r, g, b);
  }
  const auto image = key("Image");
  // Comes before the image test, since a plain colour needs no Image key.
  if (plugin == "org.kde.color") return profileOf({}, optionsOf(true, 0, 0), background);
  if (!image) return std::nullopt;             // Plasma's own default picture, which only it knows
  PictureOptions o = optionsOf(false, 0, 10);  // PreserveAspectCrop
  // A missing or unreadable FillMode counts as 2, which like unknown numbers keeps the crop set
  // above. The three tiling modes, 3 to 5, become one.
  switch (intOf(key("FillMode").value_or("2")).value_or(2)) {
    case 0:
      o = optionsOf(false, 0, 1);
      break;
    case 1:
      o = optionsOf(false, 0, 6);
      break;
    case 3:
    case 4:
    case 5:
      o = optionsOf(false, 1, 0);
      break;
    case 6:
      o = optionsOf(false, 0, 0);
      break;
    default:
      break;
  }
  // Image may be a URI, while profileOf accepts an absolute path only, so it is converted first.
  return profileOf(pathFromUri(*image), o, background);
}

}  // namespace platform::desktop
