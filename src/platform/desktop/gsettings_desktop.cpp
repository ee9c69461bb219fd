// The desktop environment's background settings through GSettings. Only schemas that
// are installed are opened (looked up first: g_settings_new aborts on a missing one),
// and only keys of the expected type are read.
#include <gio/gio.h>

#include <string>

#include "platform/desktop/desktop_internal.h"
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

bool gsettingsProfile(SettingsSource which, std::string& profile) {
  for (const Schema* s : {&kGnome, &kCinnamon, &kMate})
    if (s->source == which) return readSchema(*s, profile);
  return false;
}

}  // namespace platform::desktop
