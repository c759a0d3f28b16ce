// Reading a profile's TOML tree key by key. A check that fails throws a
// ProfileFault; parseProfile catches it, so nothing here escapes the loader.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace quillmoss::profile {

// Strings in a profile are at most this long (in UTF-8 bytes), unless a key
// has its own rule.
inline constexpr size_t kMaxStringBytes = 1024;

// The first thing wrong with a profile: where, which key, what.
struct ProfileFault {
    int64_t line = 0;
    std::string key;
    std::string problem;
};

// A string as the file wrote it, with where it stands.
struct StringValue {
    std::string text;  // UTF-8, no NUL, at most the byte limit it was read with
    std::string key;   // dotted path
    int64_t line = 0;
};

int64_t lineOf(const toml::node& node);

// One table of the file and its dotted path ("" for the document itself).
class TableReader {
public:
    TableReader(const toml::table& table, std::string path);

    // Refuses the first key (in key order) that is not in `allowed`: a typo
    // must be an error, never a silent default.
    void allowOnly(std::initializer_list<std::string_view> allowed) const;

    std::string keyPath(std::string_view key) const;
    int64_t line() const { return lineOf(table_); }
    const std::string& path() const { return path_; }
    bool has(std::string_view key) const { return table_.contains(key); }

    int64_t requiredInteger(std::string_view key) const;
    StringValue requiredString(std::string_view key, size_t maxBytes = kMaxStringBytes) const;
    std::optional<StringValue> optionalString(std::string_view key, size_t maxBytes = kMaxStringBytes) const;
    TableReader requiredTable(std::string_view key) const;
    std::optional<TableReader> optionalTable(std::string_view key) const;
    // The array's items, each of which must be a string; at most maxItems.
    std::vector<StringValue> optionalStringArray(std::string_view key, size_t maxItems) const;
    // The array's items, each of which must be a table; at most maxItems.
    std::vector<TableReader> optionalTableArray(std::string_view key, size_t maxItems) const;

    [[noreturn]] void fail(std::string_view key, std::string problem) const;

private:
    const toml::node* find(std::string_view key) const;
    const toml::node& require(std::string_view key) const;

    const toml::table& table_;
    std::string path_;
};

[[noreturn]] void fail(const StringValue& value, std::string problem);

}  // namespace quillmoss::profile
