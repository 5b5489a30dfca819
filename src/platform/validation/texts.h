#pragma once
// The character and length rules that every text of every record keeps, whatever its own rules say:
// no control character (U+0000 to U+001F, U+007F, U+0080 to U+009F), but for tabs and line breaks in a
// field whose rules mark it "multiline"; no bidirectional embedding, override or isolate (U+202A to
// U+202E, U+2066 to U+2069), which would show the text in another order than it is stored and printed;
// and at most kDefaultTextLength characters, unless the field's rules give their own "max". Texts the
// record never exchanges (no JSON key) are the program's own and are not checked.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/storage/record.h"
#include "platform/validation/rules.h"
#include "platform/validation/validator.h"

namespace quorvex::validation {

// The longest one-line text (a name, a number) in characters: the common text type of the e-invoice
// schema.
inline constexpr std::size_t kDefaultTextLength = 256;

// Whether UTF-8 text holds only characters a record's text may hold (see above).
bool PrintableText(std::string_view text, bool multiline);

// Whether the rule text names the rule ("required,max=512" names "max").
bool NamesRule(std::string_view rules, std::string_view name);

// Adds a failure ("printable", or "max" with the default length) for each text of the record, and of
// the records in its lists, that breaks the rules above; paths as the rule engine writes them.
template <storage::DescribedRecord R>
void CheckTexts(const R& record, const std::string& prefix, std::vector<FieldError>& failures) {
  storage::ForEachField<R>([&](const auto& field) {
    if (field.info.json.empty()) return;
    const auto& value = record.*(field.member);
    using T = std::remove_cvref_t<decltype(value)>;
    const std::string path = prefix + "." + std::string(field.info.name);
    if constexpr (std::is_same_v<T, std::string>) {
      if (!PrintableText(value, NamesRule(field.info.rules, "multiline"))) {
        failures.push_back({path, std::string(field.info.name), "printable", ""});
      } else if (!NamesRule(field.info.rules, "max") && value.size() > kDefaultTextLength &&
                 CodePointCount(value) > kDefaultTextLength) {
        failures.push_back({path, std::string(field.info.name), "max", std::to_string(kDefaultTextLength)});
      }
    } else if constexpr (storage::IsList<T>::value) {
      if constexpr (storage::DescribedRecord<typename T::value_type>) {
        for (std::size_t i = 0; i < value.size(); ++i)
          CheckTexts(value[i], path + "[" + std::to_string(i) + "]", failures);
      }
    }
  });
}

}  // namespace quorvex::validation
