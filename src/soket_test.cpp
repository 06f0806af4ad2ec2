// Which accept failures belong to one connection, in the system's portable
// names (soket_win32_test.cpp has the codes only Windows and Wine report),
// and the error code of a failed call.
#include "soket.h"

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

namespace {

namespace e = boost::asio::error;

TEST(SoketKabulHatasi, AConnectionResetOrAbortedIsTheConnectionsTheListenersOwnAreNot) {
  const struct {
    boost::system::error_code ec;
    bool baglantinin;
  } satirlar[] = {
      {e::connection_reset, true},
      {e::connection_aborted, true},
      // The listener itself: closed, not a socket, not listening.
      {e::bad_descriptor, false},
      {e::not_socket, false},
      {e::invalid_argument, false},
      {e::operation_aborted, false},
      // Shortages the front pauses for, not connection failures.
      {e::no_descriptors, false},
      {e::no_buffer_space, false},
      // Not a system error at all.
      {e::eof, false},
  };
  for (const auto& s : satirlar)
    EXPECT_EQ(soket::baglantininKabulHatasi(s.ec), s.baglantinin) << s.ec.message();
}

TEST(SistemHatasi, CodeZeroIsStillAFailureThatGivesNoReason) {
  // A call that failed and left its system code at 0 must not read as a
  // success to the caller, nor say "Success" in the log.
  const boost::system::error_code sifir = soket::sistemHatasi(0);
  EXPECT_TRUE(sifir.failed());
  EXPECT_NE(sifir.value(), 0);
  EXPECT_EQ(sifir.message(), "sistem bir neden bildirmedi");
  EXPECT_FALSE(soket::baglantininKabulHatasi(sifir));
  // Any other code is the system's own, as the callers compare it.
  for (int kod : {1, 5, 13, 10054})
    EXPECT_EQ(soket::sistemHatasi(kod),
              boost::system::error_code(kod, boost::system::system_category()))
        << kod;
}

}  // namespace
