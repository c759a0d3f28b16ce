/*
 * Reads the command line before any window exists and either returns an exit status, after
 * handling help, version, site listing, a site check or a refusal, or returns nothing so the
 * program goes on. Each site setting is gathered from its option, its environment variable and its
 * settings-file key, and resolveRunChoices picks among them; the result is stored with
 * setRunChoices. Every refusal is printed to stderr as "quillmoss: problem" and gives status 2.
 * The order matters: list-sites is answered before the settings file is read, so it works even
 * when that file is broken, and a site check runs only after the choices have been set.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/site_profiles.h"
#include "search/site_check.h"
#include "session/run_choices.h"
#include "sites/profile_catalogue.h"
#include "text/charset.h"

#ifndef QUILLMOSS_VERSION
#error "QUILLMOSS_VERSION must carry the project version"
#endif

namespace quillmoss {
namespace {

// Used as the prefix of refusals, in the version line, and in place of the executable name in the
// help text.
constexpr char kProgram[] = "quillmoss";

// Options QGuiApplication reads itself. They are declared (hidden) so that
// refusing unknown options does not refuse them; QApplication still sees
// them, as argv is passed on unchanged.
const char* const kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "qwindowicon",  "qwindowtitle", "style",
                                       "stylesheet",      "session",      "display",       "name",
                                       "title",           "visual"};
// Declared apart from the value options, so that the parser does not take the next argument as
// their value.
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "cmap"};

// Given an explicit length, because a string_view need not end in a NUL.
QString latin1(std::string_view text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

QCommandLineOption siteOption(const ChoiceNames& names, const QString& description) {
    // "URL" is the value's name shown in the help text.
    return QCommandLineOption(latin1(names.option), description, QStringLiteral("URL"));
}

QString description() {
    return QStringLiteral(
               "Searches a torrent index site for a keyword and lists the results.\n\n"
               "The sites can also be chosen with the environment variables\n"
               "%1 and %2, or with the keys\n"
               "%3 and %4 of the settings file\n"
               "  %5\n"
               "The command line comes first, then the environment, then the file.\n"
               "See quillmoss(1).")
        .arg(latin1(kIndexSiteNames.variable), latin1(kCloudPlaySiteNames.variable), latin1(kIndexSiteNames.fileKey),
             latin1(kCloudPlaySiteNames.fileKey), QString::fromStdString(settingsFilePath()));
}

void addOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(description());
    // Makes single-dash words such as -platform parse as long options, the way Qt's own options
    // are written.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help and exits.")});
    parser.addOption({{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Shows the version and exits.")});
    parser.addOption(siteOption(kIndexSiteNames, QStringLiteral("Searches the index site at URL (http or https, a host, "
                                                                "optional port and path prefix).")));
    parser.addOption(siteOption(kCloudPlaySiteNames, QStringLiteral("Opens cloud-play pages on the service at URL.")));
    parser.addOption({latin1(kProfileNames.option),
                      QStringLiteral("Searches with the site profile ID (see --list-sites)."), QStringLiteral("ID")});
    parser.addOption({QStringLiteral("list-sites"),
                      QStringLiteral("Lists the site profiles found, whether each loaded, and exits.")});
    parser.addOption({QStringLiteral("check-site"),
                      QStringLiteral("Checks the site profile FILE against --page or --keyword and exits: 0 when it "
                                     "found at least one result with a name and a link."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("page"), QStringLiteral("With --check-site: a result page saved from the site."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("page-charset"),
                      QStringLiteral("With --check-site and --page: the charset the page was sent in (the charset of "
                                     "its Content-Type header), a label such as utf-8, gbk or latin1."),
                      QStringLiteral("LABEL")});
    parser.addOption({QStringLiteral("keyword"),
                      QStringLiteral("With --check-site: searches the live site for WORD."), QStringLiteral("WORD")});
    parser.addOption({QStringLiteral("all"), QStringLiteral("With --check-site: prints every result, not the first three.")});
    parser.addOption({QStringLiteral("json"),
                      QStringLiteral("With --check-site: prints the findings and every result as one JSON object.")});
    for (const char* name : kQtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

void printLine(std::FILE* stream, const QString& text) {
    // Encoded in the locale's 8-bit encoding, so that the terminal shows non-ASCII text as it
    // expects.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

int refuse(const QString& problem) {
    printLine(stderr, QLatin1String(kProgram) + QStringLiteral(": ") + problem);
    return 2;
}

std::optional<std::string> optionValue(const QCommandLineParser& parser, const ChoiceNames& names) {
    const QString name = latin1(names.option);
    // An unset option gives nullopt, so the environment and then the file get their turn.
    if (!parser.isSet(name)) return std::nullopt;
    return parser.value(name).toLocal8Bit().toStdString();  // the last one given wins
}

// As set, even when empty: firstGiven (session/run_choices.h) keeps the rule
// that an empty variable counts as unset.
std::optional<std::string> environmentValue(const ChoiceNames& names) {
    // The environment variable's name is copied into a std::string because getenv needs a
    // NUL-terminated name.
    const char* value = std::getenv(std::string(names.variable).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// INI splits an unquoted value at commas; the parts are put back together.
std::optional<std::string> fileValue(const QSettings& file, const ChoiceNames& names) {
    const QVariant value = file.value(latin1(names.fileKey));
    if (!value.isValid()) return std::nullopt;
    // For example, an unquoted value a,b comes back as the list of a and b and is joined again
    // into "a,b".
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(',')).toStdString();
    return value.toString().toStdString();
}

// Why the settings file cannot be read, before QSettings tries: it would wait
// forever on a FIFO, and call a file it may not open "not an INI file".
// Empty when it can be read or is not there.
QString settingsFileProblem(const std::string& path) {
    struct stat info {};
    // A missing file, or a path component that is not a directory, just means the file gives no
    // settings.
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return QStringLiteral("settings file %1 cannot be read: %2")
            .arg(QString::fromStdString(path), QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISREG(info.st_mode)) {
        const char* kind = S_ISDIR(info.st_mode)    ? "a directory"
                           : S_ISFIFO(info.st_mode) ? "a FIFO"
                           : S_ISSOCK(info.st_mode) ? "a socket"
                           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                            : "not a plain file";
        return QStringLiteral("settings file %1 is not a regular file (it is %2)")
            .arg(QString::fromStdString(path), QLatin1String(kind));
    }
    // O_NONBLOCK keeps this open from waiting if a FIFO has replaced the file since the stat; the
    // descriptor is closed at once, as only the permission to read is being tested.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return QStringLiteral("settings file %1 cannot be read: %2")
            .arg(QString::fromStdString(path), QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::close(fd);
    return {};
}

// The settings, or the exit status after the refusal has been printed.
std::optional<int> chooseSites(const QCommandLineParser& parser) {
    RunChoicesInput input;
    input.settingsFilePath = settingsFilePath();
    // Shown with "~" for the home directory in messages about the file.
    input.settingsFileShown = shownPath(input.settingsFilePath, QDir::homePath().toStdString());
    // Checked before QSettings opens the file, for the reasons given above settingsFileProblem.
    if (const QString problem = settingsFileProblem(input.settingsFilePath); !problem.isEmpty()) return refuse(problem);
    const QSettings file(QString::fromStdString(input.settingsFilePath), QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        return refuse(QStringLiteral("settings file %1 cannot be read as an INI file")
                          .arg(QString::fromStdString(input.settingsFilePath)));
    }
    // Each triple is ordered option, environment, file, matching the precedence the help text
    // describes.
    input.indexSite = {optionValue(parser, kIndexSiteNames), environmentValue(kIndexSiteNames),
                       fileValue(file, kIndexSiteNames)};
    input.cloudPlaySite = {optionValue(parser, kCloudPlaySiteNames), environmentValue(kCloudPlaySiteNames),
                           fileValue(file, kCloudPlaySiteNames)};
    input.profile = {optionValue(parser, kProfileNames), environmentValue(kProfileNames),
                     fileValue(file, kProfileNames)};
    const RunChoicesOutcome outcome = resolveRunChoices(input);
    if (!outcome.choices) return refuse(QString::fromStdString(outcome.refusal));
    setRunChoices(*outcome.choices);
    // A site check loads the profile file it names, so no startup profile is chosen for it.
    if (parser.isSet(QStringLiteral("check-site"))) return std::nullopt;
    const std::string refusal = chooseStartupProfile(*outcome.choices);
    if (!refusal.empty()) return refuse(QString::fromStdString(refusal));
    return std::nullopt;
}

std::string localText(const QString& text) { return text.toLocal8Bit().toStdString(); }

int checkSiteFile(const QCommandLineParser& parser) {
    SiteCheckRequest request;
    // File paths are converted to the local 8-bit encoding the file system expects, while the
    // keyword is converted to UTF-8.
    request.profileFile = localText(parser.value(QStringLiteral("check-site")));
    if (parser.isSet(QStringLiteral("page"))) request.savedPage = localText(parser.value(QStringLiteral("page")));
    if (parser.isSet(QStringLiteral("keyword"))) request.keyword = parser.value(QStringLiteral("keyword")).toStdString();
    request.everyResult = parser.isSet(QStringLiteral("all"));
    request.json = parser.isSet(QStringLiteral("json"));
    // Exactly one source is required: both --page and --keyword, or neither, is refused.
    if (request.savedPage.has_value() == request.keyword.has_value())
        return refuse(QStringLiteral("--check-site needs either --page FILE or --keyword WORD. See --help."));
    if (parser.isSet(QStringLiteral("page-charset"))) {
        const QString label = parser.value(QStringLiteral("page-charset"));
        if (!request.savedPage) return refuse(QStringLiteral("--page-charset goes with --page. See --help."));
        // The label is checked here, so a bad one is refused with status 2 before any page is
        // read.
        if (!charsetForLabel(label.toStdString()))
            return refuse(QStringLiteral("--page-charset: \"%1\" is not a label of the Encoding Standard. See --help.")
                              .arg(label));
        request.pageCharset = label.toStdString();
    }
    // checkSite writes its findings to stdout and its problems to stderr, and its return value
    // becomes the exit status.
    return checkSite(request, std::cout, std::cerr);
}

}  // namespace

std::string settingsFilePath() {
    // On Linux the generic config location is usually ~/.config, giving
    // ~/.config/quillmoss/quillmoss.conf.
    return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/quillmoss/quillmoss.conf"))
        .toStdString();
}

std::string shownPath(const std::string& path, const std::string& home) {
    // With home "/home/u": "/home/u/.config/q" gives "~/.config/q", while "/home/u2/q" stays as is
    // because the character after the prefix is not '/'. The path "/home/u" itself stays as is,
    // and so does any path when home is "/" or empty.
    if (home.empty() || home == "/" || !path.starts_with(home) || path.size() <= home.size() ||
        path[home.size()] != '/')
        return path;
    // The result keeps the slash after home, so "~" is followed by "/".
    return "~" + path.substr(home.size());
}

std::optional<int> applyCommandLine(int argc, char** argv) {
    QStringList arguments;
    // argv[0] is included because the parser skips the first argument as the program name.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    addOptions(parser);
    // Unknown options and options missing their value end up here.
    if (!parser.parse(arguments)) return refuse(parser.errorText() + QStringLiteral(" See --help."));
    if (parser.isSet(QStringLiteral("help"))) {
        // Without an application object the parser cannot know the program's name.
        QString help = parser.helpText();
        // Only the placeholder is replaced; the rest of Qt's help text is printed unchanged.
        help.replace(QStringLiteral("<executable_name>"), QLatin1String(kProgram));
        std::fputs(help.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        printLine(stdout, QLatin1String(kProgram) + QLatin1Char(' ') + QStringLiteral(QUILLMOSS_VERSION));
        return 0;
    }
    // The program takes no positional arguments, so the first one found is named in the refusal.
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument '%1'. See --help.").arg(parser.positionalArguments().first()));
    if (parser.isSet(QStringLiteral("list-sites"))) {
        // Answered before chooseSites, so listing needs neither a readable settings file nor valid
        // site choices.
        printSiteList(discoverProfiles(profileDirectories()), stdout);
        return 0;
    }
    // A refusal from the settings has already been printed, so its status is returned as it
    // stands.
    if (std::optional<int> refused = chooseSites(parser)) return refused;
    if (parser.isSet(QStringLiteral("check-site"))) return checkSiteFile(parser);
    // These options only shape a site check; given alone they are refused rather than ignored.
    if (parser.isSet(QStringLiteral("page")) || parser.isSet(QStringLiteral("keyword")) ||
        parser.isSet(QStringLiteral("all")) || parser.isSet(QStringLiteral("json")) ||
        parser.isSet(QStringLiteral("page-charset")))
        return refuse(QStringLiteral("--page, --page-charset and --keyword go with --check-site. See --help."));
    // Nothing was handled here, so the caller goes on to start the program.
    return std::nullopt;
}

}  // namespace quillmoss
