// The checks of single profile values. Each throws a ProfileFault naming the
// value when it is refused, and returns the value in the form the profile
// holds it.
#pragma once

#include <string>

#include "profile_reader.h"
#include "text/text.h"

namespace quillmoss::profile {

// [a-z0-9][a-z0-9_-]{0,63}, and not the built-in profile's id.
std::string checkId(const StringValue& value);
// 1 to 100 characters, none of them a control character.
std::string checkDisplayName(const StringValue& value);
// What checkSiteAddress (http/url.h) accepts, in the form it accepts it.
Text checkAddress(const StringValue& value);
// A query template: starts with '/' or '?', no blank, control character or
// '#', and no '{' or '}' but those of the placeholders; `required` lists the
// placeholders it must contain.
Text checkQueryTemplate(const StringValue& value, std::initializer_list<std::string_view> required);
// The text-model form of a string matched against pages, composed (NFC) as
// pages are; every character is kept.
Text toGbk(const StringValue& value);
// Both refuse an empty value, then one the engine cannot compile. Markers
// patterns are compiled as the markers strategy runs them (case-blind), filter
// patterns case-sensitively.
Text checkMarkersPattern(const StringValue& value);
Text checkFilterPattern(const StringValue& value);
// What an expression must yield: the rows are nodes; a field's value is read
// from nodes or is a string (or number) an expression builds.
enum class XPathYield { nodes, text };

// An XPath 1.0 expression libxml2 compiles and whose result has the type
// `yield` wants; empty only when `mayBeEmpty`.
std::string checkXPath(const StringValue& value, bool mayBeEmpty, XPathYield yield = XPathYield::text);
// The same, for an expression evaluated from the document (the rows, the
// pager): the following, preceding and sibling axes are refused there,
// since from the many nodes of a page they cost libxml2 far more work than
// its operation limit counts.
std::string checkDocumentXPath(const StringValue& value, XPathYield yield);
// Empty, or an attribute name (letters, digits, '-', '_', '.', ':').
std::string checkAttributeName(const StringValue& value);

}  // namespace quillmoss::profile
