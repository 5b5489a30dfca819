#pragma once
// The Content-Security-Policy of the program's pages: scripts only from the program itself and the
// inline scripts of the page as the views made it, nothing from elsewhere, no plugins, no framing by
// other sites.

#include <string>
#include <string_view>

#include "platform/http/context.h"

namespace quorvex::http {

// The policy for an HTML page: script-src allows the program's own files, the hashes of the page's
// inline <script> elements and of its inline event handlers ('unsafe-hashes'), and 'unsafe-eval'.
// The hashes are taken from the page as it leaves the template engine, which writes record data as
// escaped text: a <script> element or an event handler of a page is always one of the views' own.
// 'unsafe-eval' is there for Alpine.js, whose standard build compiles the pages' x-data, x-on and
// x-bind expressions with new Function(); its CSP build would need every expression of every view
// rewritten as a registered component. The scripts that may build functions that way are still only
// the program's own.
std::string PagePolicy(std::string_view html);

// Sets Content-Security-Policy (PagePolicy of the body) on every text/html answer; installed inside the
// compression, so that it reads the page as written.
Handler ContentSecurityPolicy();

}  // namespace quorvex::http
