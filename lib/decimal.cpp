#include "elvkit/decimal.hpp"

#include <cstdlib>
#include <string>

namespace elvkit::decimal {

double strtod_value(const char* begin, const char* end, Exponent form) {
  std::string text(begin, end);
  if (form == Exponent::letters || form == Exponent::fortran) {
    // strtod reads neither D nor a letterless exponent: written its way on the copy. After
    // the leading sign, a sign is an exponent's, and it follows a letter or none.
    for (std::size_t i = 1; i < text.size(); ++i) {
      char& c = text[i];
      if (c == 'D' || c == 'd') c = 'E';
      if ((c == '-' || c == '+') && text[i - 1] != 'E' && text[i - 1] != 'e') {
        text.insert(i, 1, 'E');
        break;
      }
    }
  }
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace elvkit::decimal
