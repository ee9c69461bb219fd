#include "platform/desktop/sway_config.h"

#include <glob.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "platform/desktop/desktop_files.h"
#include "platform/desktop/desktop_settings.h"
#include "platform/os/os.h"

namespace platform::desktop {

namespace {

constexpr int kMaxIncludeDepth = 16;
// Longer than any path (PATH_MAX), a word names no file.
constexpr size_t kMaxWordLength = 4096;
constexpr size_t kMaxFiles = 256;

struct Background {
  std::string path, mode, colour;
};

// One line's words: blanks separate them, quotes (single or double) group them.
std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word.push_back(c);
    } else if (c == '"' || c == '\'') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) out.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) out.push_back(word);
  return out;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

struct Reader {
  const SwayFiles& files;
  std::string output;
  std::map<std::string, std::string> variables;
  std::optional<Background> own, any;
  std::set<std::string> loaded;  // as sway, a file is read once

  // ~ and $HOME at the start, the config's variables anywhere (the longest name first).
  std::string expand(std::string word) const {
    if (word == "~" || word.rfind("~/", 0) == 0) word = files.home + word.substr(1);
    if (word.rfind("$HOME", 0) == 0 && (word.size() == 5 || word[5] == '/'))
      word = files.home + word.substr(5);
    for (size_t at = word.find('$'); at != std::string::npos; at = word.find('$', at + 1)) {
      size_t best = 0;
      std::string value;
      for (const auto& [name, v] : variables)
        if (name.size() > best && word.compare(at, name.size(), name) == 0) {
          best = name.size();
          value = v;
        }
      if (best) {
        word.replace(at, best, value);
        // Variables made of variables grow without end: a word no path can be long names nothing.
        if (word.size() > kMaxWordLength) return {};
        at += value.size() ? value.size() - 1 : 0;
      }
    }
    return word;
  }

  std::string absolute(const std::string& path, const std::string& folder) const {
    return path.empty() || path[0] == '/' ? path : folder + "/" + path;
  }

  void command(std::vector<std::string> w, const std::string& folder, int depth) {
    if (w.empty()) return;
    if (w[0] == "set" && w.size() >= 3 && w[1].size() > 1 && w[1][0] == '$') {
      std::string value = w[2];
      for (size_t i = 3; i < w.size() && value.size() <= kMaxWordLength; ++i) value += " " + w[i];
      variables[w[1]] = expand(value);
      return;
    }
    for (std::string& x : w) x = expand(x);
    if (w[0] == "include" && w.size() >= 2) {
      if (depth >= kMaxIncludeDepth) return;
      for (const std::string& path : files.glob(absolute(w[1], folder))) file(path, depth + 1);
      return;
    }
    if (w[0] != "output" || w.size() < 4 || (w[2] != "bg" && w[2] != "background")) return;
    Background b;
    if (w.size() >= 4 && w[3] == "solid_color") return;
    if (w.size() >= 4 && w[4 - 1][0] == '#' && (w.size() < 5 || w[4] == "solid_color")) {
      b.colour = w[3];
      b.mode = "solid_color";
    } else {
      b.path = absolute(w[3], folder);
      b.mode = w.size() >= 5 ? w[4] : "stretch";
      if (w.size() >= 6) b.colour = w[5];
    }
    if (w[1] == "*")
      any = b;
    else if (!output.empty() && w[1] == output)
      own = b;
  }

  void file(const std::string& path, int depth) {
    if (!loaded.insert(path).second || loaded.size() > kMaxFiles) return;
    const std::optional<std::string> text = files.read(path);
    if (!text || text->size() > kMaxDesktopFileBytes) return;
    const std::string folder = folderOf(path);
    std::vector<std::vector<std::string>> blocks;  // the words that open each block we are in
    std::string line;
    auto take = [&](std::string_view raw) {
      std::vector<std::string> w = words(raw);
      if (w.empty() || w[0][0] == '#') return;
      if (w.size() == 1 && w[0] == "}") {
        if (!blocks.empty()) blocks.pop_back();
        return;
      }
      std::vector<std::string> full;
      for (const auto& b : blocks) full.insert(full.end(), b.begin(), b.end());
      if (w.back() == "{") {
        w.pop_back();
        blocks.push_back(w);
        return;
      }
      full.insert(full.end(), w.begin(), w.end());
      command(full, folder, depth);
    };
    size_t at = 0;
    while (at <= text->size()) {
      size_t end = text->find('\n', at);
      if (end == std::string::npos) end = text->size();
      std::string_view piece(text->data() + at, end - at);
      if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      // A line ending in a backslash goes on in the next.
      if (!piece.empty() && piece.back() == '\\') {
        line.append(piece.substr(0, piece.size() - 1));
      } else {
        line.append(piece);
        take(line);
        line.clear();
      }
      at = end + 1;
    }
  }
};

// sway's mode names as the composition's styles.
PictureOptions optionsFor(const std::string& mode) {
  PictureOptions o;
  if (mode == "solid_color") {
    o.none = true;
  } else if (mode == "fill") {
    o.style = 10;
  } else if (mode == "fit") {
    o.style = 6;
  } else if (mode == "center") {
    o.style = 0;
  } else if (mode == "tile") {
    o.tile = 1;
  } else {
    o.style = 1;  // stretch, and what sway does not know
  }
  return o;
}

}  // namespace

std::optional<std::string> profileFromSwayConfig(const std::string& mainConfig, const std::string& output,
                                                 const SwayFiles& files) {
  Reader r{files, output, {}, std::nullopt, std::nullopt, {}};
  r.file(mainConfig, 0);
  const std::optional<Background>& b = r.own ? r.own : r.any;
  if (!b) return std::nullopt;
  const PictureOptions o = optionsFor(b->mode);
  const std::string colour = colorToProfile(b->colour.empty() ? std::string("#000000") : b->colour);
  return profileFromPicture(o.none || b->path.empty() || b->path[0] != '/' ? std::string() : b->path, o,
                            colour);
}

namespace {

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

}  // namespace

std::string swayConfigPath() {
  const std::string home = homeFolder();
  const std::string config = os::configHome();
  for (const std::string& path :
       {home + "/.sway/config", config + "/sway/config", home + "/.i3/config", config + "/i3/config",
        std::string("/etc/sway/config"), std::string("/etc/i3/config")})
    if (os::fileExists(path)) return path;
  return "";
}

std::optional<std::string> swayProfile(const std::string& output) {
  const std::string path = swayConfigPath();
  if (path.empty()) return std::nullopt;
  SwayFiles files;
  files.home = homeFolder();
  files.read = [](const std::string& p) -> std::optional<std::string> {
    std::vector<uint8_t> bytes;
    if (!os::readRegularFile(p, kMaxDesktopFileBytes, bytes)) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
  };
  files.glob = [](const std::string& pattern) {
    std::vector<std::string> out;
    glob_t g{};
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0)
      for (size_t i = 0; i < g.gl_pathc; ++i) out.push_back(g.gl_pathv[i]);
    globfree(&g);
    return out;
  };
  return profileFromSwayConfig(path, output, files);
}

}  // namespace platform::desktop
