// The desktop environment's background settings through GSettings. Only schemas that
// are installed are opened (looked up first: g_settings_new aborts on a missing one),
// and only keys of the expected type are read.
#include <gio/gio.h>

#include <cstdlib>
#include <string>

#include "platform/desktop/desktop_settings.h"

namespace platform::desktop {

namespace {

struct Schema {
  SettingsSource source;
  const char* id;
  const char* pictureKey;  // a URI, or MATE's plain file name
  const char* optionsKey;
  const char* colorKey;
  const char* darkPictureKey;  // GNOME's picture for the dark style, or null
};

constexpr Schema kGnome{SettingsSource::Gnome, "org.gnome.desktop.background",
                        "picture-uri",         "picture-options",
                        "primary-color",       "picture-uri-dark"};
constexpr Schema kCinnamon{SettingsSource::Cinnamon,
                           "org.cinnamon.desktop.background",
                           "picture-uri",
                           "picture-options",
                           "primary-color",
                           nullptr};
constexpr Schema kMate{SettingsSource::Mate, "org.mate.background", "picture-filename",
                       "picture-options",    "primary-color",       nullptr};

bool desktopNamed(const char* name) {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  if (!current) return false;
  // A colon-separated list, e.g. "X-Cinnamon" or "MATE".
  const std::string list = std::string(":") + current + ":";
  std::string lowered;
  for (char c : list) lowered += char(g_ascii_tolower(c));
  return lowered.find(std::string(":") + name + ":") != std::string::npos ||
         lowered.find(std::string(":x-") + name + ":") != std::string::npos;
}

// The key's text: a string key as it is, an enum key by its nick; empty otherwise.
std::string readKey(GSettings* settings, GSettingsSchema* schema, const char* key) {
  if (!g_settings_schema_has_key(schema, key)) return {};
  GSettingsSchemaKey* k = g_settings_schema_get_key(schema, key);
  const bool isString = g_variant_type_equal(g_settings_schema_key_get_value_type(k), G_VARIANT_TYPE_STRING);
  g_settings_schema_key_unref(k);
  if (!isString) return {};
  gchar* value = g_settings_get_string(settings, key);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

// GNOME's interface style asks for dark pictures ("prefer-dark").
bool prefersDark() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return false;
  bool dark = false;
  if (g_settings_schema_has_key(schema, "color-scheme")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar* scheme = g_settings_get_string(settings, "color-scheme");
    dark = scheme && std::string(scheme) == "prefer-dark";
    g_free(scheme);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return dark;
}

bool readSchema(const Schema& s, std::string& profile) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, s.id, TRUE);
  if (!schema) return false;
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  std::string picture = readKey(settings, schema, s.pictureKey);
  if (s.darkPictureKey && prefersDark()) {
    const std::string dark = readKey(settings, schema, s.darkPictureKey);
    if (!dark.empty()) picture = dark;
  }
  const std::string options = readKey(settings, schema, s.optionsKey);
  const std::string color = readKey(settings, schema, s.colorKey);
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  profile = profileFromValues(picture, options, color);
  return true;
}

}  // namespace

std::string desktopEnvironmentProfile(SettingsSource* which) {
  const Schema* order[3] = {&kGnome, &kCinnamon, &kMate};
  if (desktopNamed("cinnamon")) {
    order[0] = &kCinnamon;
    order[1] = &kGnome;
  } else if (desktopNamed("mate")) {
    order[0] = &kMate;
    order[1] = &kGnome;
    order[2] = &kCinnamon;
  }
  for (const Schema* s : order) {
    std::string profile;
    if (readSchema(*s, profile)) {
      if (which) *which = s->source;
      return profile;
    }
  }
  if (which) *which = SettingsSource::None;
  return {};
}

}  // namespace platform::desktop
