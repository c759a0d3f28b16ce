#include "display_text.h"

#include "text/codepage.h"

namespace quillmoss {
namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

bool isEmbeddingOrOverride(char32_t c) { return c >= 0x202A && c <= 0x202E; }
bool isIsolateInitiator(char32_t c) { return c >= 0x2066 && c <= 0x2068; }
bool isBidiControl(char32_t c) { return isEmbeddingOrOverride(c) || isIsolateInitiator(c) || c == 0x2069; }

// The control inside an isolate of its own. An embedding or override ends
// with the isolate; an isolate initiator is closed first, then the isolate;
// a lone closing one closes the isolate itself.
void appendIsolated(QString& out, char16_t control) {
    out += QChar(kFirstStrongIsolate);
    out += QChar(control);
    if (control == kPopDirectionalIsolate) return;
    if (isIsolateInitiator(control)) out += QChar(kPopDirectionalIsolate);
    out += QChar(kPopDirectionalIsolate);
}

QString isolateControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (isBidiControl(c.unicode())) {
            appendIsolated(out, c.unicode());
        } else {
            out += c;
        }
    }
    return out;
}

// The character a numeric reference at `at` ("&#...") stands for, and its
// length with the ';' if there is one; 0 when it is none.
char32_t numericReference(const QString& html, qsizetype at, qsizetype* length) {
    qsizetype i = at + 2;
    const bool hex = i < html.size() && (html[i] == u'x' || html[i] == u'X');
    if (hex) ++i;
    const qsizetype digitsStart = i;
    char32_t value = 0;
    while (i < html.size() && i - digitsStart < 8) {
        const char16_t d = html[i].unicode();
        int digit = -1;
        if (d >= u'0' && d <= u'9') digit = d - u'0';
        else if (hex && d >= u'a' && d <= u'f') digit = d - u'a' + 10;
        else if (hex && d >= u'A' && d <= u'F') digit = d - u'A' + 10;
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        ++i;
    }
    if (i == digitsStart) return 0;
    if (i < html.size() && html[i] == u';') ++i;
    *length = i - at;
    return value;
}

}  // namespace

QString displayString(const Text& text) { return isolateControls(QString::fromStdU16String(gbkToUtf16(text))); }

QString displayHtml(const Text& html) {
    const QString plain = displayString(html);
    if (!plain.contains(QStringLiteral("&#"))) return plain;
    QString out;
    out.reserve(plain.size());
    for (qsizetype i = 0; i < plain.size();) {
        qsizetype length = 0;
        const char32_t c = plain[i] == u'&' && i + 1 < plain.size() && plain[i + 1] == u'#'
                               ? numericReference(plain, i, &length)
                               : 0;
        if (length > 0 && isBidiControl(c)) {
            appendIsolated(out, static_cast<char16_t>(c));
            i += length;
        } else {
            out += plain[i];
            ++i;
        }
    }
    return out;
}

}  // namespace quillmoss
