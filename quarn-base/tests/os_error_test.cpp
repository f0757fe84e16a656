#include "quarn/base/os_error.hpp"

#include <gtest/gtest.h>

#include "quarn/base/windows_status.hpp"

namespace quarn {
namespace {

TEST(OsError, TextsAndCodes) {
  EXPECT_EQ(format_error_code(0), "0x00000000");
  EXPECT_EQ(format_error_code(0x80070490), "0x80070490");
  EXPECT_EQ(OsError(os_codes::kAccessDenied, "Access is denied.\r\n").display(),
            "Access is denied. (0x80070005)");
  EXPECT_EQ(OsError(os_codes::kAccessDenied, " \r\n").display(), "0x80070005");
  EXPECT_EQ(OsError(os_codes::kAccessDenied).display(), "0x80070005");
  EXPECT_EQ(OsError::unexpected("the hook thread exited during start").display(),
            "the hook thread exited during start (0x8000FFFF)");
  EXPECT_EQ(os_failure("no voice").display(), "no voice (0x80004005)");
}

TEST(HresultFromWin32, PutsErrorNumbersInTheWin32FacilityAndLeavesStatusCodesAlone) {
  struct Case {
    std::uint32_t error;
    std::uint32_t status;
  };
  const Case cases[] = {
      {0, 0},                        // a failed call whose last error is 0
      {5, os_codes::kAccessDenied},  // ERROR_ACCESS_DENIED
      {1460, os_codes::kTimeout},    // ERROR_TIMEOUT
      {1168, os_codes::kNotFound},   // ERROR_NOT_FOUND
      {0x0001'0005, 0x80070005},     // only the low 16 bits are an error number
      {0x7FFF'FFFF, 0x8007FFFF},     // the largest positive value
      // Negative values are status codes already and stay as they are.
      {0x80004005, 0x80004005},    // E_FAIL
      {0x80070005, 0x80070005},    // already from a Win32 error
      {0x8000FFFF, 0x8000FFFF},    // E_UNEXPECTED
      {0xFFFF'FFFF, 0xFFFF'FFFF},  // -1
      {0x8000'0000, 0x8000'0000},  // the smallest negative value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hresult_from_win32(c.error), c.status) << format_error_code(c.error);
  }
  static_assert(hresult_from_win32(0x80004005) == 0x80004005);
}

}  // namespace
}  // namespace quarn
