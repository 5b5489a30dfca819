#pragma once
// The official FA(3) schema set built into the program (resources/ksef/schema), and the check of a
// document against it with libxml2, in the process and without any file or network access.

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::ksef {

// What libxml2 finds in `xml` against the FA(3) schema, one text per fault ("line 12: Element
// 'P_15': ..."), in the order found; empty when the document is valid. A text that is not
// well-formed XML gives its parse error. The schema is compiled on first use; throws
// std::runtime_error when the built-in schema itself cannot be compiled.
std::vector<std::string> SchemaErrors(std::string_view xml);

}  // namespace quorvex::ksef
