/*
 * Encodes the bytes of the text with libqrencode and walks the modules row by row, turning each
 * dark one into a closed unit square of a single SVG path.
 */
#include "apps/quorvex/ksef/qr_code.h"

#include <qrencode.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quorvex::ksef {

QrDrawing DrawQr(std::string_view text) {
  const std::string data(text);
  // Version 0 lets the library choose the smallest symbol that holds the data.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char*>(data.data()), 0,
                        QR_ECLEVEL_M),
      QRcode_free);
  if (!code) throw std::runtime_error("the QR code cannot be made");
  constexpr int kQuiet = 4;
  QrDrawing drawing;
  drawing.size = code->width + 2 * kQuiet;
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      // The lowest bit of each module says whether it is dark.
      if (code->data[y * code->width + x] & 1) {
        // With the margin of 4, the module at x 0, y 0 becomes "M4 4h1v1h-1z".
        drawing.path += "M" + std::to_string(x + kQuiet) + " " + std::to_string(y + kQuiet) + "h1v1h-1z";
      }
    }
  }
  return drawing;
}

}  // namespace quorvex::ksef
