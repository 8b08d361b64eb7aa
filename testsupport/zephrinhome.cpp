/*
 * Writes the settings file on construction, adding a UTC time zone unless "TimeZone=" already
 * occurs somewhere.
 */
#include "testsupport/zephrinhome.h"

namespace testsupport {

ZephrinHome::ZephrinHome(const std::string& settings) {
    std::string text = settings;
    if (text.find("TimeZone=") == std::string::npos) text += "TimeZone=UTC\n";
    writeFile(settingsFile(), text);
}

}  // namespace testsupport
