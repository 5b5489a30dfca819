/*
 * Shows the notice in an error box without an owner window; the call blocks until the user closes
 * it.
 */
#include <windows.h>

#include "platform/desktop/notice.h"
#include "platform/windows/wide.h"

namespace quorvex::desktop {

void ShowNotice(const std::string& title, const std::string& text) {
  MessageBoxW(nullptr, windows::Wide(text).c_str(), windows::Wide(title).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace quorvex::desktop
