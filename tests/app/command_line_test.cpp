// How the command line's messages name the settings file to the user.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace quillmoss {
namespace {

TEST(ShownPath, AbbreviatesOnlyWhatLiesInTheHomeFolder) {
    const struct {
        const char* path;
        const char* home;
        const char* shown;
    } cases[] = {
        {"/home/ann/.config/quillmoss/quillmoss.conf", "/home/ann", "~/.config/quillmoss/quillmoss.conf"},
        // XDG_CONFIG_HOME elsewhere: the path as it is.
        {"/srv/conf/quillmoss/quillmoss.conf", "/home/ann", "/srv/conf/quillmoss/quillmoss.conf"},
        // A folder whose name only starts like the home folder's.
        {"/home/anna/quillmoss.conf", "/home/ann", "/home/anna/quillmoss.conf"},
        // A root home would turn every path into "~".
        {"/etc/quillmoss.conf", "/", "/etc/quillmoss.conf"},
        {"/home/ann/q.conf", "", "/home/ann/q.conf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(shownPath(c.path, c.home), c.shown);
    }
}

}  // namespace
}  // namespace quillmoss
