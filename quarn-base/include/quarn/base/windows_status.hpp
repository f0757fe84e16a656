#pragma once
// A Windows value format that the Windows backends of the platform
// components share: the status code (HRESULT) of a Win32 error number, as the
// system's HRESULT_FROM_WIN32 makes it.

#include <cstdint>

namespace quarn {

// Zero and every code that is already a status code (the sign bit set: a
// failure HRESULT) stay as they are; a positive error number goes into the
// Win32 facility. A failed call whose last error is 0 still counts as failed.
constexpr std::uint32_t hresult_from_win32(std::uint32_t error) {
  if (static_cast<std::int32_t>(error) <= 0) return error;
  return (error & 0xFFFFu) | 0x80070000u;
}

}  // namespace quarn
