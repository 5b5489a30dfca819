#pragma once
// The Polish tax identification number (NIP) in the form the KSeF documents require.

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::ksef {

// The ten digits of a NIP typed with spaces, dashes or a "PL" prefix ("PL 526-025-02-74" gives
// "5260250274"). Nothing when what is left is not ten digits of the accepted form: the first digit
// is not 0, and the second and third are not both 0 (so "0123456789" is refused).
std::optional<std::string> NormalizeNip(std::string_view text);

}  // namespace quorvex::ksef
