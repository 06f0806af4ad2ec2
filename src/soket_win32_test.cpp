// The accept failures that only Windows and Wine report for a connection
// reset before it was accepted.
#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>

#include "soket.h"

namespace {

boost::system::error_code sistem(DWORD kod) {
  return {static_cast<int>(kod), boost::system::system_category()};
}

TEST(SoketKabulHatasiWin32, AcceptExFailuresOfOneConnectionAreTheConnections) {
  for (DWORD kod :
       std::initializer_list<DWORD>{ERROR_NETNAME_DELETED, ERROR_CONNECTION_ABORTED,
                                    ERROR_UNEXP_NET_ERR, WSAECONNRESET, WSAECONNABORTED})
    EXPECT_TRUE(soket::baglantininKabulHatasi(sistem(kod))) << kod;
  for (DWORD kod : std::initializer_list<DWORD>{WSAENOTSOCK, WSAEINVAL, ERROR_INVALID_HANDLE,
                                                ERROR_OPERATION_ABORTED})
    EXPECT_FALSE(soket::baglantininKabulHatasi(sistem(kod))) << kod;
}

}  // namespace
