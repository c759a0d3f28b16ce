/*
 * Checks a parsed TOML tree key by key for the profile loader, turning the first problem it meets
 * into a thrown ProfileFault that carries a source line, a dotted key path and a message. A
 * TableReader wraps one table together with its path. requiredTable, optionalTable and
 * optionalTableArray hand out child readers whose paths extend the parent's, so a fault deep in
 * the tree names its full path. Each reader holds only a reference to its table, so the parsed
 * tree must outlive every reader made from it. Strings come back as StringValue, carrying their
 * key and line so that later checks can fail against them too.
 */
#include "profile_reader.h"

#include <algorithm>
#include <utility>

namespace quillmoss::profile {
namespace {

// An empty path stands for the document itself, so a top-level key gets no leading dot; path
// "site.rows" with key "name" gives "site.rows.name".
std::string join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// For example, key "tags" with zeroBased 2 gives "tags[3]".
std::string indexed(const std::string& key, size_t zeroBased) {
    // Counted from 1, as an author counts the items of a list.
    return key + "[" + std::to_string(zeroBased + 1) + "]";
}

// Each name carries its article so that wrongType's message reads as a sentence.
const char* typeName(toml::node_type type) {
    switch (type) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::none: break;
    }
    return "nothing";
}

// For example, wanting a string but finding an integer gives "must be a string, not an integer".
[[noreturn]] void wrongType(const toml::node& node, std::string key, toml::node_type wanted) {
    throw ProfileFault{lineOf(node), std::move(key),
                       std::string("must be ") + typeName(wanted) + ", not " + typeName(node.type())};
}

// The checks run in order (type, then NUL, then length), and only the first failure is reported.
// The limit counts UTF-8 bytes, so 1024 bytes may hold fewer characters.
StringValue readString(const toml::node& node, std::string key, size_t maxBytes) {
    const auto* value = node.as_string();
    if (value == nullptr) wrongType(node, std::move(key), toml::node_type::string);
    StringValue out{value->get(), std::move(key), lineOf(node)};
    if (out.text.find('\0') != std::string::npos) fail(out, "holds a NUL character");
    if (out.text.size() > maxBytes) fail(out, "is longer than " + std::to_string(maxBytes) + " bytes");
    return out;
}

// Only the item count is checked here. Callers check each item's type under its own indexed key.
const toml::array& readArray(const toml::node& node, const std::string& key, size_t maxItems) {
    const auto* array = node.as_array();
    if (array == nullptr) wrongType(node, key, toml::node_type::array);
    if (array->size() > maxItems)
        throw ProfileFault{lineOf(node), key, "has more than " + std::to_string(maxItems) + " items"};
    return *array;
}

}  // namespace

int64_t lineOf(const toml::node& node) { return static_cast<int64_t>(node.source().begin.line); }

void fail(const StringValue& value, std::string problem) {
    throw ProfileFault{value.line, value.key, std::move(problem)};
}

TableReader::TableReader(const toml::table& table, std::string path) : table_(table), path_(std::move(path)) {}

void TableReader::allowOnly(std::initializer_list<std::string_view> allowed) const {
    for (auto&& [key, value] : table_) {
        if (std::find(allowed.begin(), allowed.end(), key.str()) != allowed.end()) continue;
        // The fault takes the line of the offending key rather than the table's, so the author is
        // pointed at the typo itself.
        throw ProfileFault{static_cast<int64_t>(key.source().begin.line), keyPath(key.str()), "unknown key"};
    }
}

std::string TableReader::keyPath(std::string_view key) const { return join(path_, key); }

// The key's own line is used when the key is present, and the table's line otherwise, so this
// works for absent keys too.
void TableReader::fail(std::string_view key, std::string problem) const {
    const toml::node* node = find(key);
    throw ProfileFault{node != nullptr ? lineOf(*node) : line(), keyPath(key), std::move(problem)};
}

const toml::node* TableReader::find(std::string_view key) const { return table_.get(key); }

const toml::node& TableReader::require(std::string_view key) const {
    const toml::node* node = find(key);
    // The line of the table that lacks the key.
    if (node == nullptr) throw ProfileFault{line(), keyPath(key), "is required"};
    return *node;
}

int64_t TableReader::requiredInteger(std::string_view key) const {
    const toml::node& node = require(key);
    const auto* value = node.as_integer();
    if (value == nullptr) wrongType(node, keyPath(key), toml::node_type::integer);
    return value->get();
}

StringValue TableReader::requiredString(std::string_view key, size_t maxBytes) const {
    return readString(require(key), keyPath(key), maxBytes);
}

// Only absence yields nullopt. A key that is present but has the wrong type or length still
// throws, so it is never silently ignored.
std::optional<StringValue> TableReader::optionalString(std::string_view key, size_t maxBytes) const {
    const toml::node* node = find(key);
    if (node == nullptr) return std::nullopt;
    return readString(*node, keyPath(key), maxBytes);
}

TableReader TableReader::requiredTable(std::string_view key) const {
    const toml::node& node = require(key);
    const auto* table = node.as_table();
    if (table == nullptr) wrongType(node, keyPath(key), toml::node_type::table);
    return TableReader(*table, keyPath(key));
}

// Presence is tested first so that an absent table gives nullopt, while a present non-table still
// throws through requiredTable.
std::optional<TableReader> TableReader::optionalTable(std::string_view key) const {
    if (find(key) == nullptr) return std::nullopt;
    return requiredTable(key);
}

std::vector<StringValue> TableReader::optionalStringArray(std::string_view key, size_t maxItems) const {
    std::vector<StringValue> items;
    const toml::node* node = find(key);
    if (node == nullptr) return items;
    const toml::array& array = readArray(*node, keyPath(key), maxItems);
    // Each item is held to kMaxStringBytes, whatever limit the caller uses for single strings.
    for (size_t i = 0; i < array.size(); ++i) items.push_back(readString(array[i], indexed(keyPath(key), i), kMaxStringBytes));
    return items;
}

// A fault in an item names it by position, such as "mirrors[2]" for the second table, and refers
// to that item's line.
std::vector<TableReader> TableReader::optionalTableArray(std::string_view key, size_t maxItems) const {
    std::vector<TableReader> items;
    const toml::node* node = find(key);
    if (node == nullptr) return items;
    const toml::array& array = readArray(*node, keyPath(key), maxItems);
    for (size_t i = 0; i < array.size(); ++i) {
        const std::string itemKey = indexed(keyPath(key), i);
        const auto* table = array[i].as_table();
        if (table == nullptr) wrongType(array[i], itemKey, toml::node_type::table);
        items.emplace_back(*table, itemKey);
    }
    return items;
}

}  // namespace quillmoss::profile
