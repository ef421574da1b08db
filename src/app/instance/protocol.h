#pragma once
// The fixed parts of the single-instance protocol: object names, the message
// tag, and the time limits every copy keeps.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace tallowmere::instance {

inline constexpr std::string_view kLog = "tallowmere_lib::single_instance";

// Appended to the guard's name prefix.
inline constexpr std::string_view kInstanceLockSuffix = "-sim";  // held by the first copy for its whole life
inline constexpr std::string_view kEndpointSuffix = "-siw";      // where the first copy listens
inline constexpr std::string_view kGateSuffix = "-sin";          // later copies queue here, one talks at a time

// A hand-over carries this tag; a message with another is answered and ignored.
inline constexpr std::uint32_t kHandOverTag = 1542;

struct Timing {
  std::chrono::milliseconds gate_wait{8000};
  std::chrono::milliseconds send_timeout{5000};
  std::chrono::milliseconds ack_wait{5000};
  std::chrono::milliseconds exit_wait{8000};  // for a terminated first copy to end
  std::chrono::milliseconds after_exit{50};   // then this pause
  std::chrono::milliseconds lock_wait{8000};  // for the instance lock after a take-over attempt
};

}  // namespace tallowmere::instance
