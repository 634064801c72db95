#pragma once

#include <QString>
#include <array>

namespace app {

// The four numbers of a file version: major, minor, release, build.
using FileVersion = std::array<unsigned short, 4>;

// The file version this program was built with (from its version information).
FileVersion programFileVersion();

// "major.minor.release.build" in decimal; empty when all four are 0.
QString versionText(const FileVersion &version);

// The window caption: the title, then " - v" and the version when there is one.
QString windowCaption(const QString &versionText);

} // namespace app
