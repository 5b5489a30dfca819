#pragma once
// The kinds of trouble on the way to KSeF, as an invoice keeps them beside the technical text of its
// last error (Invoice::KsefProblem): the pages say each in the user's language and show the text
// itself only on request.

#include <string_view>

namespace quorvex::ksef::problem {

inline constexpr std::string_view kNoToken = "no_token";            // no KSeF token in the settings
inline constexpr std::string_view kEndpoint = "endpoint";           // the KSeF address is refused
inline constexpr std::string_view kTokenRefused = "token_refused";  // KSeF refused the token
inline constexpr std::string_view kUnreachable = "unreachable";     // no connection to KSeF
// No connection to KSeF for some minutes: the page offers to issue the invoice offline.
inline constexpr std::string_view kUnreachableLong = "unreachable_long";
inline constexpr std::string_view kServer = "server";    // KSeF answered with an error; tried again
inline constexpr std::string_view kRefused = "refused";  // KSeF (or the check before it) refused the invoice
inline constexpr std::string_view kDuplicate = "duplicate";  // KSeF had the invoice already
inline constexpr std::string_view kWaitingOriginal =
    "waiting_original";                          // a correction waits for its invoice
inline constexpr std::string_view kUpo = "upo";  // the UPO could not be fetched

}  // namespace quorvex::ksef::problem
