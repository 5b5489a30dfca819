/*
 * Does exact decimal arithmetic on a big integer and a power of ten. Addition and comparison first
 * bring both operands to a common exponent, multiplication adds the exponents, and only Div and
 * Round drop digits, through one shared rounding helper. The integer lives in raw bytes inside
 * each Decimal, so the constructors build it, the destructor ends it and DecimalAccess is the way
 * to reach it. Results are made through DecimalAccess::Make, which marks them as set even when the
 * operands were not.
 */
#include "platform/money/decimal.h"

#include <fmt/format.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

namespace quorvex::money {

using Coefficient = boost::multiprecision::cpp_int;

// Reaches the coefficient kept in place inside a Decimal.
struct DecimalAccess {
  // The header reserves the bytes without knowing the type; if Boost's integer outgrows them, the
  // build stops here.
  static_assert(sizeof(Coefficient) <= sizeof(Decimal::coefficient_));
  static_assert(alignof(Coefficient) <= alignof(Decimal));

  // std::launder is needed to reach an object that placement new created inside a byte array.
  static Coefficient* At(std::byte* storage) { return std::launder(reinterpret_cast<Coefficient*>(storage)); }
  static Coefficient& Of(Decimal& d) { return *At(d.coefficient_); }
  static const Coefficient& Of(const Decimal& d) {
    return *std::launder(reinterpret_cast<const Coefficient*>(d.coefficient_));
  }
  static Decimal Make(Coefficient coefficient, int32_t exponent) {
    Decimal d(0, exponent);
    Of(d) = std::move(coefficient);
    return d;
  }
};

namespace {

const Coefficient& coefficientOf(const Decimal& d) { return DecimalAccess::Of(d); }
Decimal make(Coefficient coefficient, int32_t exponent) {
  return DecimalAccess::Make(std::move(coefficient), exponent);
}

// For n = 13 (binary 1101) the result collects 10^1, 10^4 and 10^8. n = 0 gives 1.
Coefficient pow10(uint32_t n) {
  Coefficient result = 1;
  // Square-and-multiply keeps large shifts cheap.
  Coefficient base = 10;
  while (n > 0) {
    if (n & 1) result *= base;
    base *= base;
    n >>= 1;
  }
  return result;
}

// numerator / denominator rounded to an integer, half away from zero.
Coefficient divRoundHalfAway(const Coefficient& numerator, const Coefficient& denominator) {
  Coefficient quotient, remainder;
  boost::multiprecision::divide_qr(numerator, denominator, quotient, remainder);
  // divide_qr cuts toward zero, so the remainder decides: -25 / 10 gives -2 remainder -5, and 5 ×
  // 2 >= 10 moves it to -3. The denominator must not be zero.
  if (remainder != 0 && abs(remainder) * 2 >= abs(denominator)) {
    // The direction comes from the operands, since the quotient may be 0 and have no sign: -5 / 10
    // must become -1.
    quotient += (numerator.sign() * denominator.sign() > 0) ? 1 : -1;
  }
  return quotient;
}

// Brings both operands to the smaller exponent.
void align(const Decimal& a, const Decimal& b, Coefficient& ca, Coefficient& cb, int32_t& exponent) {
  // Scaling up to the smaller exponent loses nothing: 1.5 and 0.25 become 150 and 25 with exponent
  // -2.
  exponent = std::min(a.exponent(), b.exponent());
  ca = coefficientOf(a) * pow10(static_cast<uint32_t>(a.exponent() - exponent));
  cb = coefficientOf(b) * pow10(static_cast<uint32_t>(b.exponent() - exponent));
}

}  // namespace

// Even an unset Decimal needs a live integer, because assignment and the destructor rely on one
// being there.
Decimal::Decimal() noexcept { new (coefficient_) Coefficient(); }

Decimal::Decimal(int64_t coefficient, int32_t exponent) : exponent_(exponent), set_(true) {
  new (coefficient_) Coefficient(coefficient);
}

Decimal::Decimal(const Decimal& other) : exponent_(other.exponent_), set_(other.set_) {
  new (coefficient_) Coefficient(coefficientOf(other));
}

// The source keeps its exponent and set flag but not a dependable coefficient; assign to it before
// reading it again.
Decimal::Decimal(Decimal&& other) noexcept : exponent_(other.exponent_), set_(other.set_) {
  new (coefficient_) Coefficient(std::move(DecimalAccess::Of(other)));
}

Decimal& Decimal::operator=(const Decimal& other) {
  // Copied first because it may allocate and throw; the exponent and flag are then still the old
  // ones.
  DecimalAccess::Of(*this) = coefficientOf(other);
  exponent_ = other.exponent_;
  set_ = other.set_;
  return *this;
}

Decimal& Decimal::operator=(Decimal&& other) noexcept {
  DecimalAccess::Of(*this) = std::move(DecimalAccess::Of(other));
  exponent_ = other.exponent_;
  set_ = other.set_;
  return *this;
}

// The compiler sees only bytes here and would not free the integer's memory by itself.
Decimal::~Decimal() { DecimalAccess::Of(*this).~Coefficient(); }

bool Decimal::IsZero() const { return coefficientOf(*this) == 0; }

int Decimal::Sign() const { return coefficientOf(*this).sign(); }

// The exponent is not applied: "12.50" read from text gives "1250".
std::string Decimal::CoefficientDigits() const {
  const Coefficient& c = coefficientOf(*this);
  return (c < 0 ? Coefficient(-c) : c).str();
}

// Digits from both sides of the point form one integer, and the exponent records where the point
// was: "-1.5e3" gives -15 and -1 + 3 = 2. Trailing zeros are kept, so "12.50" is 1250 with
// exponent -2.
Decimal Decimal::FromString(std::string_view text) {
  auto fail = [&] { return DecimalError(fmt::format("can't convert {} to decimal", text)); };
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string digits;
  size_t intDigits = 0, fracDigits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    digits += text[i++];
    ++intDigits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      digits += text[i++];
      ++fracDigits;
    }
  }
  if (intDigits + fracDigits == 0) throw fail();
  int64_t exponent = -static_cast<int64_t>(fracDigits);
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    int64_t e = 0;
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      e = e * 10 + (text[i++] - '0');
      // Tested after each digit, so `e` cannot overflow however long the text; 1000 still passes.
      if (e > 1000) throw fail();  // keeps hostile input from building huge numbers
    }
    if (i == start) throw fail();
    exponent += expNegative ? -e : e;
  }
  if (i != text.size()) throw fail();
  // cpp_int reads a leading 0 as an octal prefix.
  size_t firstSignificant = digits.find_first_not_of('0');
  Coefficient coefficient(firstSignificant == std::string::npos ? std::string("0")
                                                                : digits.substr(firstSignificant));
  if (negative) coefficient = -coefficient;
  return make(std::move(coefficient), static_cast<int32_t>(exponent));
}

// to_chars may write "1e+20", which FromString reads too. Its shortest form fits the buffer
// easily, and infinities and NaN are stopped before it.
Decimal Decimal::FromFloat(float value) {
  if (!std::isfinite(value)) throw DecimalError(fmt::format("can't convert {} to decimal", value));
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return FromString(std::string_view(buffer, end - buffer));
}

Decimal Decimal::FromDouble(double value) {
  if (!std::isfinite(value)) throw DecimalError(fmt::format("can't convert {} to decimal", value));
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return FromString(std::string_view(buffer, end - buffer));
}

Decimal Decimal::operator+(const Decimal& other) const {
  Coefficient a, b;
  int32_t exponent;
  align(*this, other, a, b, exponent);
  return make(a + b, exponent);
}

Decimal Decimal::operator-(const Decimal& other) const { return *this + (-other); }

Decimal Decimal::operator-() const { return make(-coefficientOf(*this), exponent_); }

// Nothing is rounded, so digits grow: 1.5 × 0.25 is 15 × 25 = 375 with exponent -3.
Decimal Decimal::operator*(const Decimal& other) const {
  return make(coefficientOf(*this) * coefficientOf(other), exponent_ + other.exponent_);
}

Decimal Decimal::Div(const Decimal& divisor, int32_t places) const {
  if (coefficientOf(divisor) == 0) throw DecimalError("decimal division by zero");
  // result × 10^-places = (ca × 10^ea) / (cb × 10^eb), so the integer result is
  // ca × 10^(ea - eb + places) / cb.
  int64_t shift = static_cast<int64_t>(exponent_) - divisor.exponent_ + places;
  Coefficient numerator = coefficientOf(*this);
  Coefficient denominator = coefficientOf(divisor);
  // A negative shift enlarges the denominator instead, so both stay whole. For 0.125 / 1 to 2
  // places the shift is -1: 125 / 10 rounds to 13, giving 0.13.
  if (shift >= 0) {
    numerator *= pow10(static_cast<uint32_t>(shift));
  } else {
    denominator *= pow10(static_cast<uint32_t>(-shift));
  }
  return make(divRoundHalfAway(numerator, denominator), -places);
}

Decimal Decimal::Round(int32_t places) const {
  // Already coarse enough, so no zeros are added. Negative places round left of the point: 1250 at
  // -2 gives 13 with exponent 2, or 1300.
  if (exponent_ >= -places) return make(coefficientOf(*this), exponent_);
  Coefficient divisor = pow10(static_cast<uint32_t>(-places - exponent_));
  return make(divRoundHalfAway(coefficientOf(*this), divisor), -places);
}

int Decimal::Cmp(const Decimal& other) const {
  Coefficient a, b;
  int32_t exponent;
  align(*this, other, a, b, exponent);
  return a < b ? -1 : (a > b ? 1 : 0);
}

std::string Decimal::String() const {
  // Zero leaves early, since a positive exponent would otherwise print it as "000".
  if (coefficientOf(*this) == 0) return "0";
  Coefficient c = coefficientOf(*this);
  int32_t e = exponent_;
  // Stops at the point, so zeros of the whole part survive: 10000 with exponent -2 becomes 100.
  while (e < 0 && c % 10 == 0) {
    c /= 10;
    ++e;
  }
  bool negative = c < 0;
  std::string digits = (negative ? Coefficient(-c) : c).str();
  if (e >= 0) {
    digits.append(static_cast<size_t>(e), '0');
  } else {
    size_t fraction = static_cast<size_t>(-e);
    // Pads so that a digit stands before the point: 5 with exponent -3 becomes "0005", then
    // "0.005".
    if (digits.size() <= fraction) digits.insert(0, fraction - digits.size() + 1, '0');
    digits.insert(digits.size() - fraction, ".");
  }
  return negative ? "-" + digits : digits;
}

}  // namespace quorvex::money
