// The part of the socket interface every system shares: a failed call's
// system error code as the error code the front reports.
#include "soket.h"

#include <string>

#include "metin.h"

namespace soket {
namespace {

/// The failure a call reported without a reason (its system code was 0).
/// A category of its own: the system's category takes 0 for success, and
/// its text for 0 ("Success") would say so.
class NedenYokKategorisi final : public boost::system::error_category {
 public:
  const char* name() const noexcept override { return "neden-yok"; }
  std::string message(int) const override { return metin::nedenYok; }
};

}  // namespace

boost::system::error_code sistemHatasi(int kod) {
  static const NedenYokKategorisi nedenYok;
  if (kod == 0) return {1, nedenYok};
  return {kod, boost::system::system_category()};
}

}  // namespace soket
