/*
 * Turns a built-in skin file from the Qt resources into a SkinDefinition and applies it as the
 * application's palette and style sheet over the Fusion style. attachSkin drives the path:
 * builtInSkin fetches the bytes, parseSkin refuses the whole skin at the first bad line, and
 * applySkin writes the result into QApplication. Parsing touches nothing global, so a refused skin
 * leaves the current look as it was. The number of the last skin applied is kept as a property on
 * the application object, where attachedSkin reads it back.
 */
#include "app/skin.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <array>
#include <cstdio>

#include "text/text.h"

namespace quillmoss {
namespace {

// The exact first line a skin must have once a trailing carriage return is dropped; parseSkin
// refuses any other first line.
constexpr std::string_view kMagicLine = ".SHE 1";

struct RoleName {
    std::string_view name;
    QPalette::ColorRole role;
};

// The role names a color line may use, each mapped to its palette role; a name not listed here
// refuses the skin, and this order is the one skinColorRoles reports.
constexpr std::array kRoles{
    RoleName{"window", QPalette::Window},
    RoleName{"window-text", QPalette::WindowText},
    RoleName{"base", QPalette::Base},
    RoleName{"alternate-base", QPalette::AlternateBase},
    RoleName{"text", QPalette::Text},
    RoleName{"button", QPalette::Button},
    RoleName{"button-text", QPalette::ButtonText},
    RoleName{"bright-text", QPalette::BrightText},
    RoleName{"highlight", QPalette::Highlight},
    RoleName{"highlighted-text", QPalette::HighlightedText},
    RoleName{"link", QPalette::Link},
    RoleName{"link-visited", QPalette::LinkVisited},
    RoleName{"light", QPalette::Light},
    RoleName{"midlight", QPalette::Midlight},
    RoleName{"mid", QPalette::Mid},
    RoleName{"dark", QPalette::Dark},
    RoleName{"shadow", QPalette::Shadow},
    RoleName{"tooltip-base", QPalette::ToolTipBase},
    RoleName{"tooltip-text", QPalette::ToolTipText},
    RoleName{"placeholder-text", QPalette::PlaceholderText},
};

// The skin is a look of the application (its palette and style sheet), so
// its number is kept on the application object, and goes with it.
const char* const kAttachedSkinProperty = "quillmossAttachedSkin";

// Only spaces and tabs are trimmed; parseSkin strips a carriage return itself before this runs.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Well-formed UTF-8 without control characters other than tab.
bool isCleanUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t') return false;
            if (c == 0x7F) return false;
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t code = 0;
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; code = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; code = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; code = c & 0x07; }
        else return false;
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            code = (code << 6) | (t & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, UTF-16 surrogates and values past the
        // Unicode range; two-byte overlongs are already kept out by the 0xC2 lower bound on the
        // lead byte.
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

// Only `text` is lowered, so `sought` must be passed in lower-case ASCII, as both callers here do.
bool containsIgnoringCase(std::string_view text, std::string_view sought) {
    if (sought.size() > text.size()) return false;
    for (size_t i = 0; i + sought.size() <= text.size(); ++i) {
        bool same = true;
        for (size_t k = 0; k < sought.size() && same; ++k) {
            same = lowerAscii(text[i + k]) == sought[k];
        }
        if (same) return true;
    }
    return false;
}

// Accepts exactly "#" and six hex digits of either case; for "#1A2b3C" the loop builds 0x1A2B3C.
std::optional<uint32_t> parseHexColor(std::string_view s) {
    if (s.size() != 7 || s[0] != '#') return std::nullopt;
    uint32_t value = 0;
    for (char c : s.substr(1)) {
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        else return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

const RoleName* findRole(std::string_view name) {
    for (const RoleName& r : kRoles) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

// Reads "[group:]role #rrggbb": the target ends at the first space, the group must be active,
// inactive or disabled, and an empty group means the color is set for every group.
std::optional<SkinColor> parseColor(std::string_view rest) {
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    std::string_view target = rest.substr(0, blank);
    const std::string_view value = trimBlanks(rest.substr(blank + 1));
    SkinColor color;
    if (const size_t colon = target.find(':'); colon != std::string_view::npos) {
        color.group = std::string(target.substr(0, colon));
        if (color.group != "active" && color.group != "inactive" && color.group != "disabled")
            return std::nullopt;
        target = target.substr(colon + 1);
    }
    if (findRole(target) == nullptr) return std::nullopt;
    const std::optional<uint32_t> rgb = parseHexColor(value);
    if (!rgb) return std::nullopt;
    color.role = std::string(target);
    color.rgb = *rgb;
    return color;
}

// Braces must balance; url() and @import would make Qt read files.
bool isSafeStyleSheet(std::string_view css) {
    // The check runs over the whole joined sheet, so a brace opened on one style line may close on
    // a later one; a "}" before its "{" fails at once.
    if (containsIgnoringCase(css, "url(") || containsIgnoringCase(css, "@import")) return false;
    int depth = 0;
    for (char c : css) {
        if (c == '{') ++depth;
        if (c == '}' && --depth < 0) return false;
    }
    return depth == 0;
}

void applySkin(const SkinDefinition& skin) {
    // The skins are drawn against Fusion, which follows the palette everywhere.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    // The palette starts from the style's standard one, not the current one, so colors of a skin
    // applied earlier do not carry over.
    QPalette palette = QApplication::style()->standardPalette();
    for (const SkinColor& color : skin.colors) {
        const QColor value(QRgb(color.rgb));
        // This lookup cannot come back null because parseColor admits only names found in kRoles;
        // colors built any other way must keep that rule.
        const QPalette::ColorRole role = findRole(color.role)->role;
        // An ungrouped color sets all groups, so a later ungrouped line overwrites an earlier
        // grouped one for the same role; lines take effect in file order.
        if (color.group.empty()) palette.setColor(role, value);
        else if (color.group == "active") palette.setColor(QPalette::Active, role, value);
        else if (color.group == "inactive") palette.setColor(QPalette::Inactive, role, value);
        else palette.setColor(QPalette::Disabled, role, value);
    }
    QApplication::setPalette(palette);
    qApp->setStyleSheet(QString::fromUtf8(skin.styleSheet.data(),
                                          static_cast<qsizetype>(skin.styleSheet.size())));
}

}  // namespace

// Process-wide because it is an immutable table, built once from kRoles.
const std::vector<std::string_view>& skinColorRoles() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        for (const RoleName& r : kRoles) v.push_back(r.name);
        return v;
    }();
    return names;
}

// The cheap prefix check turns away non-skin bytes before any line is split; after the first line,
// every line (comments too) must be clean UTF-8, and one unknown keyword, repeated or empty name,
// bad color or empty style line refuses the whole skin.
std::optional<SkinDefinition> parseSkin(std::string_view bytes) {
    if (bytes.substr(0, 4) != ".SHE") return std::nullopt;
    SkinDefinition skin;
    bool named = false;
    bool first = true;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // The last line need not end in a newline; with no newline left, the rest is the final
        // line and the loop ends after it.
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            if (line != kMagicLine) return std::nullopt;
            first = false;
            continue;
        }
        if (!isCleanUtf8(line)) return std::nullopt;
        line = trimBlanks(line);
        if (line.empty() || line.front() == '#') continue;
        // The keyword ends at the first space only, so a keyword followed by a tab reads as an
        // unknown keyword and the skin is refused.
        const size_t blank = line.find(' ');
        const std::string_view keyword = line.substr(0, blank);
        const std::string_view rest =
            blank == std::string_view::npos ? std::string_view() : trimBlanks(line.substr(blank + 1));
        if (keyword == "name") {
            if (named || rest.empty()) return std::nullopt;
            skin.name = std::string(rest);
            named = true;
        } else if (keyword == "color") {
            std::optional<SkinColor> color = parseColor(rest);
            if (!color) return std::nullopt;
            skin.colors.push_back(std::move(*color));
        } else if (keyword == "style") {
            if (rest.empty()) return std::nullopt;
            // Each style line keeps its own newline, so "style a {" and a later "style }" join
            // into one sheet that passes the brace check.
            skin.styleSheet.append(rest).push_back('\n');
        } else {
            return std::nullopt;
        }
    }
    if (first || !named || !isSafeStyleSheet(skin.styleSheet)) return std::nullopt;
    return skin;
}

// A number outside 1 to kSkinCount, or a resource that cannot be opened, gives an empty buffer,
// which parseSkin then refuses; number 7 reads ":/skins/07.she".
ByteBuffer builtInSkin(int32_t number) {
    if (number < 1 || number > kSkinCount) return {};
    char path[32];
    std::snprintf(path, sizeof path, ":/skins/%02d.she", static_cast<int>(number));
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return ByteBuffer(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

bool attachSkin(int32_t number) {
    const ByteBuffer skin = builtInSkin(number);
    const std::optional<SkinDefinition> definition = parseSkin(skin.view());
    if (!definition) return false;
    applySkin(*definition);
    // The number is stored only after the skin was applied, so a failed attach leaves the earlier
    // number in place.
    QCoreApplication::instance()->setProperty(kAttachedSkinProperty, number);
    return true;
}

int32_t attachedSkin() {
    const QCoreApplication* application = QCoreApplication::instance();
    // With no application, or before any successful attach, the property is invalid and toInt
    // gives 0.
    return application == nullptr ? 0 : application->property(kAttachedSkinProperty).toInt();
}

}  // namespace quillmoss
