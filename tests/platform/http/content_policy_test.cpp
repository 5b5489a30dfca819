// The pages' Content-Security-Policy: the inline scripts and event handlers of the page by hash, the
// program's own files, nothing else; text that only looks like a script gets no hash.
#include "platform/http/content_policy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/crypto/crypto.h"

namespace quorvex::http {
namespace {

// Builds a CSP hash source, which covers the exact text of a script: one changed blank or line
// break gives another hash.
std::string hashOf(const std::string& text) {
  return "'sha256-" + crypto::Base64(crypto::Sha256(text)) + "'";
}

// Cuts one directive out of the policy, up to its semicolon. When it is the last and has none, the
// count is larger than what remains and substr stops at the end; a policy without script-src makes
// substr throw, which fails the test.
std::string scriptSrc(const std::string& policy) {
  const auto start = policy.find("script-src ");
  return policy.substr(start, policy.find(';', start) - start);
}

TEST(PagePolicy, AllowsThePagesOwnInlineScriptsAndHandlersByHashAndNothingInline) {
  // The upper-case tag, the line breaks inside the script and the single-quoted handler must all
  // be recognised. The x-on:click attribute is no browser event handler, and the escaped script is
  // plain text.
  const std::string page =
      "<html><head><script>window.a = 1;</script><script src=\"/assets/x.js\"></script>"
      "<SCRIPT type=\"module\">\nimport('/assets/y.js');\n</SCRIPT></head>"
      "<body><form onsubmit=\"return false\"><button onclick='deleteLogo()' x-on:click=\"n++\">x</button>"
      "<p>&lt;script&gt;alert(1)&lt;/script&gt; onclick=\"alert(2)\"</p></form></body></html>";
  const std::string scripts = scriptSrc(PagePolicy(page));
  // The set orders the hashes by their text, not by their place in the page, so the policy has to
  // list them in that order too.
  const std::set<std::string> hashes = {hashOf("window.a = 1;"), hashOf("\nimport('/assets/y.js');\n"),
                                        hashOf("return false"), hashOf("deleteLogo()")};
  std::string expected = "script-src 'self' 'unsafe-eval' 'unsafe-hashes'";
  for (const auto& hash : hashes) expected += " " + hash;
  EXPECT_EQ(scripts, expected);
  EXPECT_EQ(scripts.find(hashOf("alert(1)")), std::string::npos);
  EXPECT_EQ(scripts.find(hashOf("alert(2)")), std::string::npos);
  EXPECT_EQ(scripts.find(hashOf("n++")), std::string::npos);
  EXPECT_EQ(scripts.find(hashOf("")), std::string::npos) << "the external script";
}

TEST(PagePolicy, APageWithoutInlineScriptsAllowsOnlyTheProgramsFiles) {
  const std::string policy = PagePolicy("<p>Faktura</p><script src=\"/assets/x.js\"></script>");
  // Without any hash to apply, 'unsafe-hashes' is gone from the list as well.
  EXPECT_EQ(scriptSrc(policy), "script-src 'self' 'unsafe-eval'");
  for (const char* directive : {"default-src 'self'", "object-src 'none'", "base-uri 'none'",
                                "frame-ancestors 'self'", "connect-src 'self'", "form-action 'self'"}) {
    EXPECT_NE(policy.find(directive), std::string::npos) << directive;
  }
}

}  // namespace
}  // namespace quorvex::http
