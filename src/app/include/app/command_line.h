// What the tool reads before any window exists: the command line, the
// environment and the settings file. None of it needs a display, so --help
// and --version answer over a plain terminal.
#pragma once

#include <optional>
#include <string>

namespace quillmoss {

// Parses the command line and makes the process-wide site choice from it, the
// environment and the settings file. Returns the exit status when the tool is
// to stop here: 0 after --help or --version, 2 after one line on stderr for a
// refused value or command line. nullopt means: go on and open the window.
// argv is left as it is; the options Qt's own application object takes
// (-style, -platform, ...) are accepted here and read there.
std::optional<int> applyCommandLine(int argc, char** argv);

// $XDG_CONFIG_HOME/quillmoss/quillmoss.conf (~/.config/... without the
// variable). The tool reads it and never writes it.
std::string settingsFilePath();

// `path` as messages show it to the user: "~/..." when it lies in `home`.
std::string shownPath(const std::string& path, const std::string& home);

}  // namespace quillmoss
