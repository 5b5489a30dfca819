/*
 * Prints the notice to standard error as one "title: text" line and flushes it.
 */
#include <cstdio>

#include "platform/desktop/notice.h"

namespace quorvex::desktop {

void ShowNotice(const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace quorvex::desktop
