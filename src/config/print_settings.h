// --print-settings: the resolved settings, one KEY=value line each in the INI's
// names, then the run mode and the derived values.
#pragma once

#include <string>

struct Settings;

std::string formatSettings(const Settings& s, const std::string& runMode);
