#pragma once
// Exact decimal numbers for money: an arbitrary-precision integer coefficient and a base-10 exponent
// (value = coefficient × 10^exponent). Never floating point. A default-constructed Decimal is "never
// set", which validation tells apart from zero; in arithmetic it counts as zero.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex::money {

// Thrown for text that is not a decimal number and for division by zero.
class DecimalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Decimal {
 public:
  // The unset value.
  Decimal() noexcept;
  // coefficient × 10^exponent, set.
  Decimal(int64_t coefficient, int32_t exponent);
  Decimal(const Decimal& other);
  Decimal(Decimal&& other) noexcept;
  Decimal& operator=(const Decimal& other);
  Decimal& operator=(Decimal&& other) noexcept;
  ~Decimal();

  static Decimal Zero() { return Decimal(0, 0); }
  static Decimal FromInt(int64_t value) { return Decimal(value, 0); }

  // Reads "[+-]digits[.digits][e[+-]digits]" (digits may be left out on one side of the point).
  // Throws DecimalError naming the text for anything else, an empty text included.
  static Decimal FromString(std::string_view text);

  // The decimal with the shortest text that reads back as the same 32-bit float (0.1f gives 0.1).
  // Throws DecimalError for infinities and NaN.
  static Decimal FromFloat(float value);
  // The same for a 64-bit double (used for REAL values read from the database).
  static Decimal FromDouble(double value);

  // False only for a Decimal that was never given a value.
  bool IsSet() const { return set_; }
  bool IsZero() const;
  int Sign() const;

  // The decimal digits of the coefficient's magnitude ("0" for zero): the value is ±digits × 10^exponent().
  std::string CoefficientDigits() const;
  int32_t exponent() const { return exponent_; }

  Decimal operator+(const Decimal& other) const;
  Decimal operator-(const Decimal& other) const;
  Decimal operator*(const Decimal& other) const;
  Decimal operator-() const;
  Decimal& operator+=(const Decimal& other) { return *this = *this + other; }

  // this / divisor rounded to `places` decimal places, half away from zero.
  // Throws DecimalError("decimal division by zero").
  Decimal Div(const Decimal& divisor, int32_t places = 16) const;

  // Rounded to `places` decimal places, half away from zero (0.005 → 0.01, -0.005 → -0.01).
  Decimal Round(int32_t places) const;

  // Compares values (12.5 equals 12.50); unset compares as zero.
  int Cmp(const Decimal& other) const;
  bool operator==(const Decimal& other) const { return Cmp(other) == 0; }
  bool operator<(const Decimal& other) const { return Cmp(other) < 0; }

  // Plain notation, no exponent, trailing fractional zeros and a bare point removed: 12.50 → "12.5",
  // 100.00 → "100", zero (and unset) → "0".
  std::string String() const;

 private:
  friend struct DecimalAccess;

  // The coefficient: a boost::multiprecision::cpp_int built in place. Its type is named only in decimal.cpp,
  // so the many files that include this header do not compile Boost.Multiprecision (about 2.5 s each).
  alignas(16) std::byte coefficient_[32];
  int32_t exponent_ = 0;
  bool set_ = false;
};

}  // namespace quorvex::money
