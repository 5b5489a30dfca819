#pragma once
// The verification QR code printed on an invoice (libqrencode), drawn as one SVG path.

#include <string>
#include <string_view>

namespace quorvex::ksef {

struct QrDrawing {
  int size = 0;      // modules per side, the quiet zone of 4 included
  std::string path;  // SVG path data of the dark modules, one unit per module
};

// The QR code of text (byte mode, error correction M); throws std::runtime_error when it cannot be made.
QrDrawing DrawQr(std::string_view text);

}  // namespace quorvex::ksef
