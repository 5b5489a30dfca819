#include "platform/storage/record_text.h"

#include <fmt/format.h>

namespace quorvex::storage::record_text_detail {

std::string FloatText(float value) { return fmt::format("{}", value); }
std::string FloatText(double value) { return fmt::format("{}", value); }

}  // namespace quorvex::storage::record_text_detail
